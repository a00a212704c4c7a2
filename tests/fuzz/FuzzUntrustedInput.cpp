// One fuzz target over everything the plug-in reads from outside: a host's
// state blob, a preset file, and the update check's version document. The
// first byte picks the reader, the rest is its input.
//
// Built with clang and -DQUILLMERE_FUZZ=ON this is a libFuzzer target; any
// other build links FuzzReplay.cpp, which runs the corpus and a bounded
// number of mutations of it, so CI keeps the target compiling and replays the
// inputs that once hung or split a value.

#include "ReaderAgreement.h"

#include "processor/HostState.h"
#include "processor/PluginProcessor.h"
#include "processor/UpdateRules.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace
{
// One instance for the whole run: creating one reads the model documents.
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
std::unique_ptr<QuillmereProcessor> instance;

QuillmereProcessor& processor()
{
    if (instance == nullptr)
    {
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        instance = std::make_unique<QuillmereProcessor>();
    }
    return *instance;
}

// Whatever was loaded, no parameter may leave its range or be non-finite.
void checkParameters(QuillmereProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float value = parameter->getValue();
        if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
            std::abort();
    }
}

// A state that loaded must save as something that loads to the same values.
void checkStateRoundTrip(QuillmereProcessor& p)
{
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::MemoryBlock again;
    p.getStateInformation(again);
    if (saved != again)
        std::abort();
}

const juce::File& presetFile()
{
    static const juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                       .getNonexistentChildFile("quillmere-fuzz", ".qvps", false);
    return file;
}
} // namespace

extern "C" void QuillmereFuzzTearDown();

// The first instance reads every model document, which takes seconds under
// the sanitizers: done before the first input, so it never counts as a slow one.
// libFuzzer ends its run with exit(), which would destroy the framework's own
// statics (made after the unique_ptrs above) before the instance and the
// framework: the tear-down is registered after them, so it runs first.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    processor();
    presetFile();
    std::atexit(QuillmereFuzzTearDown);
    return 0;
}

// The replay driver ends with this (and the exit runs it once more, to no
// effect), so that a sanitizer's leak check and the framework's leak detector
// see every object released.
extern "C" void QuillmereFuzzTearDown()
{
    instance.reset();
    framework.reset();
    presetFile().deleteFile();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto* input = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    switch (data[0] % 4)
    {
        case 0:
            fuzzing::checkReaderAgreesWithTheCheck(checkUntrustedXml(input, length),
                                                   parseUntrustedXml(input, length).get());
            break;
        case 1:
        {
            auto& p = processor();
            p.setStateInformation(input, static_cast<int>(length));
            checkParameters(p);
            checkStateRoundTrip(p);
            break;
        }
        case 2:
        {
            auto& p = processor();
            if (!presetFile().replaceWithData(input, length))
                std::abort();
            p.loadPresetFile(presetFile());
            checkParameters(p);
            checkStateRoundTrip(p);
            break;
        }
        default:
        {
            const auto offer = UpdateRules::readVersionDocument(std::string_view(input, length), "1.2.0",
                                                                "maker.example");
            if (offer && (!UpdateRules::isPlainVersion(offer->version)
                          || UpdateRules::compareVersions(offer->version, "1.2.0") <= 0))
                std::abort();
            break;
        }
    }
    return 0;
}
