/*
 * Tests of what the processor answers a host and how it is built: the engine choice from the
 * host's path and CPU registers, fixed host answers and bus layouts, settings at construction, the
 * cached parameter pointers, the engine in use on this machine, the tail length, and creation
 * through the plugin factory. The fixture gives each test a fresh processor, and the static engine
 * forcing is switched off only around one construction and then put back.
 */
#include "engine/ModelEngine.h"
#include "processor/EngineSelection.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>

// Declared here so the last test can create instances as a host does, through the plugin's
// factory.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// The cases show a path counts when it contains "studio one" anywhere, in any case; a hyphen or a
// cut-off name does not match, and an empty path is no such host.
TEST(EngineSelection, CompatibleModeHostsByExecutablePath)
{
    struct Case
    {
        const char* path;
        bool compatible;
    };
    const Case cases[] = {
        { "C:\\Program Files\\PreSonus\\Studio One 6\\Studio One.exe", true },
        { "/opt/Studio One/studioone", true },
        { "/usr/bin/reaper", false },
        { "/opt/Bitwig Studio/bitwig-studio", false },
        // Case is ignored, as in the framework's own host detection.
        { "/opt/studio one/x", true },
        { "C:\\PROGRAM FILES\\PRESONUS\\STUDIO ONE 5\\STUDIO ONE.EXE", true },
        { "/opt/Studio-One/x", false },
        { "/opt/Studio On", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCompatibleModeHost(c.path), c.compatible) << c.path;
}

TEST(EngineSelection, CompatibleHostSkipsTheProcessorQuery)
{
    // The later expectations show this register set selects the avx512 build; lowering xcr0 to
    // 0x07 makes the same machine select avx2.
    CpuFeatureRegisters avx512Machine { 0x16, 1u << 27, (1u << 16) | (1u << 30), 0xE7 };
    // Inside the compatible host, compatible mode is set however capable the processor is.
    const auto inStudioOne = selectEngine("/x/Studio One/y", avx512Machine);
    EXPECT_TRUE(inStudioOne.compatibleMode);

    const auto elsewhere = selectEngine("/usr/bin/reaper", avx512Machine);
    EXPECT_FALSE(elsewhere.compatibleMode);
    EXPECT_EQ(elsewhere.build, EngineBuild::avx512);

    avx512Machine.xcr0 = 0x07;
    EXPECT_EQ(selectEngine("/usr/bin/reaper", avx512Machine).build, EngineBuild::avx2);
}

class ProcessorLifecycleTest : public ::testing::Test
{
protected:
    // Held by unique_ptr so a test could destroy the instance before its own end.
    std::unique_ptr<QuillmereProcessor> processor = std::make_unique<QuillmereProcessor>();
};

TEST_F(ProcessorLifecycleTest, FixedAnswersToTheHost)
{
    auto& p = *processor;
    EXPECT_EQ(p.getName(), "VRM-770 Quillmere");
    EXPECT_TRUE(p.supportsDoublePrecisionProcessing());
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_EQ(p.getLatencySamples(), 0);

    auto* bypass = p.getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    // The host's bypass parameter must be the tree's "bypass" parameter itself, not a second
    // object.
    EXPECT_EQ(bypass, p.getValueTreeState().getParameter("bypass"));

    EXPECT_EQ(p.getBusCount(true), 1);
    EXPECT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);
}

TEST_F(ProcessorLifecycleTest, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::createLCR(), Set::stereo(), false },
        { Set::stereo(), Set::quadraphonic(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        // One input and one output bus; of the cases, only mono to mono, mono to stereo and stereo
        // to stereo are accepted.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor->checkBusesLayoutSupported(layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // A layout without a main bus at all reads as disabled.
    juce::AudioProcessor::BusesLayout empty;
    EXPECT_FALSE(processor->checkBusesLayoutSupported(empty));
}

TEST_F(ProcessorLifecycleTest, SettingsStartAtTheirConstructionValues)
{
    auto& p = *processor;
    EXPECT_EQ(p.editorScale.load(), 100);
    EXPECT_EQ(p.refLevel.load(), 1);
    EXPECT_EQ(p.bounceModel.load(), 0);
    EXPECT_TRUE(p.useOpenGL.load());
    for (auto* flag : { &p.row2Expanded, &p.helpMode, &p.proPlusEnabled, &p.editWhileBypassed, &p.showValues,
                        &p.clipBiasMode, &p.bounceAutoOS, &p.muteExpansion, &p.muteLfo, &p.muteHyst, &p.muteBloom,
                        &p.muteClipCh, &p.muteClipSym, &p.presetListChanged, &p.editorRefreshPending,
                        &p.isLoadingState, &p.abSlotBActive })
        EXPECT_FALSE(flag->load());
    EXPECT_FALSE(p.updateAvailable.load());
    EXPECT_EQ(p.cpuLoad.load(), 0.0f);
    EXPECT_TRUE(p.latestVersion.isEmpty());
    EXPECT_TRUE(p.updateUrl.isEmpty());
    EXPECT_FALSE(p.abSlotA.isValid());
    EXPECT_FALSE(p.abSlotB.isValid());
    // The alive token starts true and is only cleared when the instance is destroyed, as the last
    // test checks.
    EXPECT_TRUE(p.processorAlive->load());
}

TEST_F(ProcessorLifecycleTest, CachedParameterPointersAreTheTreesValues)
{
    for (int i = 0; i < cachedParameterCount; ++i)
    {
        const auto which = static_cast<CachedParam>(i);
        // The cached pointer must be the same address the tree hands out, so reads through it see
        // every change without copying.
        auto* cached = processor->getRawParameterValue(which);
        ASSERT_NE(cached, nullptr) << cachedParameterIds[i];
        EXPECT_EQ(cached, processor->getValueTreeState().getRawParameterValue(cachedParameterIds[i]));
    }

    // Writing through the parameter object is seen through the cached pointer.
    auto* trim = processor->getValueTreeState().getParameter("inputTrim");
    // The parameter takes a normalised value, so plain 6 is converted first; readParameter gives
    // the plain value back through the cached pointer.
    trim->setValueNotifyingHost(trim->convertTo0to1(6.0f));
    EXPECT_FLOAT_EQ(processor->readParameter(CachedParam::inputTrim), 6.0f);
}

TEST_F(ProcessorLifecycleTest, EngineChoiceOnThisHost)
{
    // The test program is no compatible-mode host: the processor makes the
    // engine of the build its processor can run (the suite may run with a
    // path forced, so this instance is made with the forcing off).
    const auto previous = QuillmereProcessor::forceEngineForTesting(QuillmereProcessor::ForcedEngine::none);
    auto unforced = std::make_unique<QuillmereProcessor>();
    // Put back at once so later tests run with whatever forcing the suite set; the choice was
    // already made during construction.
    QuillmereProcessor::forceEngineForTesting(previous);

    // The expected build comes from this machine's own registers; an engine is in use, and its ops
    // are non-empty, only when that build can run here.
    const auto build = chooseEngineBuild(readCpuFeatureRegisters());
    EXPECT_FALSE(unforced->compatibleMode.load());
    EXPECT_EQ(unforced->getSelectedEngineBuild(), build);
    EXPECT_EQ(unforced->isModelEngineInUse(), engineBuildRunsHere(build));
    EXPECT_EQ(isEmpty(unforced->getModelEngineOps()), !engineBuildRunsHere(build));
    unforced->releaseModelEngine();
    EXPECT_FALSE(unforced->isModelEngineInUse());
    unforced->releaseModelEngine(); // harmless without an engine
}

TEST_F(ProcessorLifecycleTest, TailLength)
{
    // Before the host gives a sample rate.
    EXPECT_DOUBLE_EQ(processor->getTailLengthSeconds(), 0.01);

    // With a rate but no oversampler (after releaseResources).
    processor->setRateAndBufferSizeDetails(48000.0, 512);
    processor->releaseResources();
    // With a rate known but no oversampler the tail is half the 0.01 seconds reported before any
    // rate is given.
    EXPECT_DOUBLE_EQ(processor->getTailLengthSeconds(), 0.005);
}

TEST(ProcessorCreation, AlignedAndAliveTokenOutlivesTheInstance)
{
    std::shared_ptr<std::atomic<bool>> token;
    // Four instances, since one could land on a 32-byte boundary by chance.
    for (int i = 0; i < 4; ++i)
    {
        std::unique_ptr<juce::AudioProcessor> instance(createPluginFilter());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(instance.get()) % 32, 0u);

        auto* quillmere = dynamic_cast<QuillmereProcessor*>(instance.get());
        ASSERT_NE(quillmere, nullptr);
        // The copy shares ownership of the token, so it survives the instance it came from.
        token = quillmere->processorAlive;
        EXPECT_TRUE(token->load());
    }
    // The last instance is gone; its token says so to whoever still holds it.
    EXPECT_FALSE(token->load());
}
