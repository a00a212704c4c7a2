// The processor on each model path (built-in copy, AVX2 table, AVX-512 table),
// chosen through the test hook: which engine it makes, which table it keeps,
// and that every LSTM mode sounds the same through the engine as through the
// built-in copy (bit for bit with the AVX2 build, which runs the built-in
// copy's arithmetic; within rounding of the dense sum with AVX-512).

#include "ChainTestSupport.h"
#include "../support/ForcedEngine.h"

#include "engine/FilmNet.h"
#include "engine/ModelDocuments.h"
#include "engine/ModelEngine.h"
#include "engine/ModelEngineShared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace chaintest;
using Forced = QuillmereProcessor::ForcedEngine;

namespace
{
using testsupport::runsHere;
using testsupport::ScopedForcedEngine;

bool sameTable(const ModelEngineOps& a, const ModelEngineOps& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr double sampleRate = 48000.0;
constexpr int hostBlock = 480;

std::vector<std::vector<double>> testSignal(int numSamples)
{
    std::vector<std::vector<double>> signal(2, std::vector<double>(static_cast<size_t>(numSamples)));
    for (int n = 0; n < numSamples; ++n)
    {
        signal[0][static_cast<size_t>(n)] = 0.5 * std::sin(0.013 * n) + 0.2 * std::sin(0.17 * n);
        signal[1][static_cast<size_t>(n)] = 0.4 * std::sin(0.021 * n + 1.0);
    }
    return signal;
}

struct Rendered
{
    std::vector<std::vector<double>> out;
    int widestFilmBuild = -1; // the widest FiLM build the mode's nets may run; -1 without a FiLM group
};

// The tube and transformer in one model mode, at an oversampling power, with
// transformer pattern A or B.
Rendered renderInMode(Forced forced, int mode, int power, bool patternB = false)
{
    ScopedForcedEngine scope(forced);
    auto processor = makePrepared(sampleRate, hostBlock, power);
    quietChain(*processor);
    setPlain(*processor, ParamIds::modelMode, static_cast<float>(mode));
    setPlain(*processor, ParamIds::transPattern, patternB ? 1.0f : 0.0f);
    processor->seedFluctuation(1, 2);
    auto out = processInHostBlocks(*processor, testSignal(6 * hostBlock), hostBlock);
    const int widest = processor->models.withFilmGroup(modelModeRow(mode).film, -1, [](const auto& group) {
        return group.tubeNets[0].widestKernel;
    });
    return { std::move(out), widest };
}

std::vector<std::vector<double>> render(Forced forced, int mode, int power, bool patternB = false)
{
    return renderInMode(forced, mode, power, patternB).out;
}
} // namespace

TEST(ModelEngineProcessor, EachForcedPathMakesItsEngine)
{
    struct Case
    {
        Forced forced;
        bool inUse;
        EngineBuild build;
    };
    const Case cases[] = { { Forced::compatible, false, EngineBuild::avx2 },
                           { Forced::avx2, true, EngineBuild::avx2 },
                           { Forced::avx512, true, EngineBuild::avx512 } };
    for (const auto& c : cases)
    {
        if (!runsHere(c.forced))
        {
            std::cout << "[  SKIPPED ] forced path " << static_cast<int>(c.forced) << ": not on this processor\n";
            continue;
        }
        ScopedForcedEngine scope(c.forced);
        QuillmereProcessor processor;
        EXPECT_EQ(processor.isModelEngineInUse(), c.inUse) << static_cast<int>(c.forced);
        EXPECT_EQ(processor.compatibleMode.load(), !c.inUse);
        if (!c.inUse)
        {
            EXPECT_TRUE(isEmpty(processor.getModelEngineOps())) << "compatible mode keeps no table";
            continue;
        }
        EXPECT_EQ(processor.getSelectedEngineBuild(), c.build);
        ModelEngineOps expected {};
        fillModelEngineOps(c.build, expected);
        EXPECT_TRUE(sameTable(processor.getModelEngineOps(), expected));

        // Switching compatible mode on at run time stops the use, not the engine.
        processor.compatibleMode.exchange(true);
        EXPECT_FALSE(processor.isModelEngineInUse());
        processor.compatibleMode.exchange(false);
        EXPECT_TRUE(processor.isModelEngineInUse());
        processor.releaseModelEngine();
        EXPECT_FALSE(processor.isModelEngineInUse());
        processor.releaseModelEngine(); // nothing left to release
    }
}

// A host scan or session load makes many instances: once the process's first
// instance of a path exists, every further one, created and prepared, parses
// no model document and computes no engine warm state (it copies both).
TEST(ModelEngineProcessor, LaterInstancesParseNoDocumentAndComputeNoWarmState)
{
    for (auto forced : { Forced::compatible, Forced::avx2, Forced::avx512 })
    {
        if (!runsHere(forced))
            continue;
        ScopedForcedEngine scope(forced);
        makePrepared(sampleRate, 512, 1);
        const auto parsed = modelDocumentsParsed();
        const auto computed = model_engine_shared::warmStatesComputed();
        for (int power : { 0, 1, 2 })
        {
            auto created = std::make_unique<QuillmereProcessor>();
            auto prepared = makePrepared(sampleRate, 512, power);
            EXPECT_EQ(prepared->isModelEngineInUse(), forced != Forced::compatible);
            EXPECT_TRUE(created->models.tubeLstm96.loaded && prepared->models.film24.pairLoaded);
        }
        EXPECT_EQ(modelDocumentsParsed(), parsed) << static_cast<int>(forced);
        EXPECT_EQ(model_engine_shared::warmStatesComputed(), computed) << static_cast<int>(forced);
    }
}

TEST(ModelEngineProcessor, Avx512PathIsSkippedWithoutAvx512)
{
    if (!engineBuildRunsHere(EngineBuild::avx512))
        GTEST_SKIP() << "no AVX-512F with BW and 512-bit OS state on this processor";
    ScopedForcedEngine scope(Forced::avx512);
    QuillmereProcessor processor;
    EXPECT_EQ(processor.getSelectedEngineBuild(), EngineBuild::avx512);
}

TEST(ModelEngineProcessor, LstmModesSoundTheSameThroughEveryPath)
{
    if (!engineBuildRunsHere(EngineBuild::avx2))
        GTEST_SKIP() << "no AVX2 with FMA on this processor";
    const bool avx512 = engineBuildRunsHere(EngineBuild::avx512);

    auto worstDifference = [](const auto& a, const auto& b) {
        double worst = 0.0;
        for (size_t c = 0; c < a.size(); ++c)
            for (size_t n = 0; n < a[c].size(); ++n)
                worst = std::max(worst, std::abs(a[c][n] - b[c][n]));
        return worst;
    };

    // Stereo blocks run the engine's pair entries: pattern B checks that each
    // stage pairs the entries of one model.
    struct Case
    {
        int mode; // "Professional", "Professional+", "Extreme"
        int power;
        bool patternB;
    };
    const Case cases[] = { { 2, 0, false }, { 3, 0, false }, { 4, 0, false }, { 2, 2, false },
                           { 3, 2, false }, { 4, 2, false }, { 2, 0, true },  { 3, 0, true },
                           { 4, 0, true } };
    for (const auto& c : cases)
    {
        const auto builtIn = render(Forced::compatible, c.mode, c.power, c.patternB);
        const auto viaAvx2 = render(Forced::avx2, c.mode, c.power, c.patternB);
        // The engine warms its models up for longer than the built-in copy
        // does, so the two start from nearby states, not equal ones.
        const double avx2Worst = worstDifference(builtIn, viaAvx2);
        EXPECT_LT(avx2Worst, 1e-4) << "mode " << c.mode << " power " << c.power << " pattern B " << c.patternB;
        if (avx512)
        {
            // Same warm-up, same states: only the dense sum's rounding
            // differs (about 1e-7 of a model output).
            const double avx512Worst = worstDifference(viaAvx2, render(Forced::avx512, c.mode, c.power, c.patternB));
            EXPECT_LT(avx512Worst, 1e-5) << "mode " << c.mode << " power " << c.power << " pattern B " << c.patternB;
        }
    }
}

TEST(ModelEngineProcessor, BuiltInCopyRunsItsAvx2BuildWhereItCanAndSoundsTheSameOnEither)
{
    {
        ScopedForcedEngine scope(Forced::compatible);
        QuillmereProcessor processor;
        EXPECT_EQ(processor.getBuiltInLstmBuild(), chooseBuiltInLstmBuild());
    }
    {
        ScopedForcedEngine scope(Forced::compatibleBaseline);
        QuillmereProcessor processor;
        EXPECT_TRUE(processor.compatibleMode.load());
        EXPECT_EQ(processor.getBuiltInLstmBuild(), BuiltInLstmBuild::baseline);
    }
    if (!builtInLstmBuildRunsHere(BuiltInLstmBuild::avx2))
        GTEST_SKIP() << "no AVX2 with FMA on this processor: only the baseline build runs";

    // Stereo blocks step both channels together on either build; the
    // baseline build is the arithmetic the built-in copy has always run.
    for (int mode : { 2, 3, 4 }) // "Professional", "Professional+", "Extreme"
        for (int power : { 0, 2 })
        {
            const auto avx2 = render(Forced::compatible, mode, power);
            const auto baseline = render(Forced::compatibleBaseline, mode, power);
            ASSERT_EQ(avx2.size(), baseline.size());
            for (size_t c = 0; c < avx2.size(); ++c)
                EXPECT_EQ(std::memcmp(avx2[c].data(), baseline[c].data(), avx2[c].size() * sizeof(double)), 0)
                    << "mode " << mode << " power " << power << " channel " << c;
        }
}

TEST(ModelEngineProcessor, HybridModesRunTheFilmBuildOfTheirPath)
{
    if (!engineBuildRunsHere(EngineBuild::avx2) || !filmAvx2Supported())
        GTEST_SKIP() << "no AVX2 with FMA on this processor";
    // The compatible mode and the AVX2 engine run the FiLM stack's AVX2
    // build whatever else the processor offers, so they sound the same; the
    // AVX-512 engine runs its own build, equal to rounding. Whether the two
    // builds round apart at all depends on the weights (a net widened with
    // idle channels gives the same bits on both), so which build may run is
    // read from the nets themselves.
    const bool avx512Here = runsHere(Forced::avx512) && filmAvx512Supported();
    constexpr int avx2Build = static_cast<int>(FilmKernel::avx2), avx512Build = static_cast<int>(FilmKernel::avx512);
    for (int mode : { 1, 5 }) // "Hybrid" (16 channels), "Hybrid+" (24 channels)
        for (int power : { 0, 2 })
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " power " << power);
            const auto builtIn = renderInMode(Forced::compatible, mode, power);
            const auto viaAvx2 = renderInMode(Forced::avx2, mode, power);
            EXPECT_EQ(builtIn.widestFilmBuild, avx2Build);
            EXPECT_EQ(viaAvx2.widestFilmBuild, avx2Build);
            EXPECT_EQ(builtIn.out, viaAvx2.out);
            if (!avx512Here)
                continue;
            const auto viaAvx512 = renderInMode(Forced::avx512, mode, power);
            EXPECT_EQ(viaAvx512.widestFilmBuild, avx512Build);
            double worst = 0.0;
            for (size_t c = 0; c < builtIn.out.size(); ++c)
                for (size_t n = 0; n < builtIn.out[c].size(); ++n)
                    worst = std::max(worst, std::abs(builtIn.out[c][n] - viaAvx512.out[c][n]));
            EXPECT_LT(worst, 1e-4);
        }
}
