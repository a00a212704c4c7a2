// The built-in copy's two builds of the LSTM forward passes: the AVX2 one
// against the AVX2 ModelEngine, the baseline one against the baseline family
// it has always run, bit for bit, single channels and pairs alike.

#include "engine/BuiltInLstm.h"
#include "engine/ModelEngine.h"
#include "LstmTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Reads one generated document into shared weights, then builds three models from those same
// weights, so the single entry and both pair channels start from identical states.
template <int H>
struct Models
{
    explicit Models(const nlohmann::json& document)
    {
        float norm = 0.0f;
        bool residual = false;
        // The norm and residual flag are read only to satisfy readLstmDocument and are not used by
        // these tests.
        EXPECT_TRUE(readLstmDocument(document, H, w, d, norm, residual));
        for (auto* m : { &a, &b, &c })
        {
            constructLstmModel(*m);
            EXPECT_TRUE(setLstmModelWeights(*m, w, d));
        }
    }

    LstmWeights w;
    DenseWeights d;
    // All three models must be built and given weights before any step, because every comparison
    // assumes that they start equal.
    LstmModel<H> a, b, c; // a: single entry, b and c: the two channels of the pair entry
};

// Returns count steps as interleaved pairs: a signal sample in [-2, 2) and a conditioning value in
// [0, 1). For example, count 6000 gives 12000 floats. A fixed seed makes every run see the same
// inputs.
std::vector<float> randomInputs(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    std::uniform_real_distribution<float> conditioning(0.0f, 1.0f);
    std::vector<float> values(2 * static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
    {
        values[2 * n] = sample(random);
        values[2 * n + 1] = conditioning(random);
    }
    return values;
}

// Compares raw bytes, not values, so results equal in value but not in bits, such as 0.0 and -0.0,
// count as different. This is what "bit for bit" means here.
bool sameBits(const std::vector<float>& x, const std::vector<float>& y)
{
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
}

// Outputs of channel 0 and channel 1 interleaved, for the signals s0 and s1.
template <int H>
void runCopy(BuiltInLstmBuild build, Models<H>& models, const std::vector<float>& s0, const std::vector<float>& s1,
             std::vector<float>& single, std::vector<float>& pair)
{
    // Entries are chosen by build and hidden size; every call below goes through this table.
    const auto entries = builtInLstmEntries(build, H);
    for (std::size_t n = 0; n < s0.size() / 2; ++n)
    {
        // The input buffers are eight floats wide, but only the first two are filled; the rest are
        // zero.
        const float x0[8] = { s0[2 * n], s0[2 * n + 1] };
        const float x1[8] = { s1[2 * n], s1[2 * n + 1] };
        // The single model and the pair step together on the same time index, and the pair's
        // outputs are appended as channel 0 and then channel 1, matching the engine's order.
        single.push_back(entries.run(&models.a, x0));
        float y[2];
        entries.runPair(&models.b, &models.c, x0, x1, y);
        pair.push_back(y[0]);
        pair.push_back(y[1]);
    }
}

template <int H>
void expectAvx2CopyEqualsAvx2Engine()
{
    const auto document = lstm_test::makeDocument(H, 2, 500u + H);
    Models<H> models(document);
    ModelEngineOps ops {};
    fillModelEngineOpsAvx2(ops);
    ModelEngine* e = ops.create();
    // H of 96 or 64 picks that size's entry point; any other H falls through to the 32 entry.
    auto set = H == 96 ? ops.setTubeLstm96 : H == 64 ? ops.setTubeLstm64 : ops.setTubeLstm32;
    auto run = H == 96 ? ops.runTubeLstm96 : H == 64 ? ops.runTubeLstm64 : ops.runTubeLstm32;
    ASSERT_TRUE(set(e, models.w, models.d, 1.0f, false));

    const auto s0 = randomInputs(6000, 1u);
    const auto s1 = randomInputs(6000, 2u);
    std::vector<float> engineSingle, enginePair;
    for (std::size_t n = 0; n < s0.size() / 2; ++n)
    {
        const float x0[8] = { s0[2 * n], s0[2 * n + 1] };
        engineSingle.push_back(run(e, 0, x0));
    }
    // From zero states again: the engine's two channel instances, one after
    // the other.
    ops.resetAll(e);
    for (std::size_t n = 0; n < s0.size() / 2; ++n)
    {
        const float x0[8] = { s0[2 * n], s0[2 * n + 1] };
        const float x1[8] = { s1[2 * n], s1[2 * n + 1] };
        // The engine's two channels are stepped alternately, so its output order matches the
        // interleaving in runCopy.
        enginePair.push_back(run(e, 0, x0));
        enginePair.push_back(run(e, 1, x1));
    }
    ops.destroy(e);

    std::vector<float> copySingle, copyPair;
    runCopy(BuiltInLstmBuild::avx2, models, s0, s1, copySingle, copyPair);
    EXPECT_TRUE(sameBits(copySingle, engineSingle)) << "hidden " << H;
    EXPECT_TRUE(sameBits(copyPair, enginePair)) << "hidden " << H;
}

template <int H>
void expectBaselineCopyUnchanged()
{
    const auto document = lstm_test::makeDocument(H, 2, 700u + H);
    Models<H> models(document);
    // The baseline family called directly, on copies of the loaded model.
    auto single = std::make_unique<LstmModel<H>>(models.a);
    // Each heap copy is taken from models.a before anything runs, so it holds the loaded state.
    // Each copy then advances its own state independently.
    auto first = std::make_unique<LstmModel<H>>(models.a);
    auto second = std::make_unique<LstmModel<H>>(models.a);
    const auto s0 = randomInputs(3000, 3u);
    const auto s1 = randomInputs(3000, 4u);
    std::vector<float> directSingle, directPair;
    for (std::size_t n = 0; n < s0.size() / 2; ++n)
    {
        const float x0[8] = { s0[2 * n], s0[2 * n + 1] };
        const float x1[8] = { s1[2 * n], s1[2 * n + 1] };
        directSingle.push_back(runLstmModel(*single, x0));
        directPair.push_back(runLstmModel(*first, x0));
        directPair.push_back(runLstmModel(*second, x1));
    }

    std::vector<float> copySingle, copyPair;
    // runCopy drives models.a, b and c, which still hold their loaded states because only the
    // copies were stepped above.
    runCopy(BuiltInLstmBuild::baseline, models, s0, s1, copySingle, copyPair);
    EXPECT_TRUE(sameBits(copySingle, directSingle)) << "hidden " << H;
    EXPECT_TRUE(sameBits(copyPair, directPair)) << "hidden " << H;
}

template <int H>
void expectWarmUpEqualsSteps(BuiltInLstmBuild build)
{
    Models<H> models(lstm_test::makeDocument(H, 2, 900u + H));
    const float input[8] = { 0.25f, 0.5f };
    // warmUp runs 300 steps on model a, and model b takes the same 300 steps by hand. Then the
    // whole objects are compared byte by byte, so every stored value must match exactly. Even for
    // the AVX2 build, the reference is the baseline runLstmModel.
    builtInLstmEntries(build, H).warmUp(300, input, &models.a);
    for (int s = 0; s < 300; ++s)
        runLstmModel(models.b, input);
    EXPECT_EQ(std::memcmp(static_cast<const void*>(&models.a), static_cast<const void*>(&models.b), sizeof models.a), 0)
        << "hidden " << H;
}
} // namespace

TEST(BuiltInLstm, ChoosesAvx2WhereverTheAvx2EngineRuns)
{
    const bool avx2 = engineBuildRunsHere(EngineBuild::avx2);
    // The built-in copy follows the engine's decision: AVX2 exactly where the AVX2 engine build
    // runs, and baseline otherwise.
    EXPECT_EQ(chooseBuiltInLstmBuild(), avx2 ? BuiltInLstmBuild::avx2 : BuiltInLstmBuild::baseline);
    EXPECT_TRUE(builtInLstmBuildRunsHere(BuiltInLstmBuild::baseline));
    EXPECT_EQ(builtInLstmBuildRunsHere(BuiltInLstmBuild::avx2), avx2);
}

TEST(BuiltInLstm, EveryEntryIsSetAndTheBuildsDiffer)
{
    for (int H : { 32, 64, 96 })
    {
        const auto baseline = builtInLstmEntries(BuiltInLstmBuild::baseline, H);
        const auto avx2 = builtInLstmEntries(BuiltInLstmBuild::avx2, H);
        for (const auto& e : { baseline, avx2 })
        {
            EXPECT_NE(e.run, nullptr);
            EXPECT_NE(e.runPair, nullptr);
            EXPECT_NE(e.warmUp, nullptr);
        }
        // The builds must differ in run and runPair; warmUp pointers are only checked for being
        // set.
        EXPECT_NE(baseline.run, avx2.run);
        EXPECT_NE(baseline.runPair, avx2.runPair);
    }
    // Any hidden size other than 64 and 96 selects 32.
    EXPECT_EQ(builtInLstmEntries(BuiltInLstmBuild::avx2, 48).run, builtInLstmEntries(BuiltInLstmBuild::avx2, 32).run);
}

TEST(BuiltInLstm, Avx2CopyEqualsTheAvx2EngineBitForBit)
{
    // A processor without AVX2 skips this test instead of failing it.
    if (!builtInLstmBuildRunsHere(BuiltInLstmBuild::avx2))
        GTEST_SKIP() << "this processor cannot run the AVX2 build";
    expectAvx2CopyEqualsAvx2Engine<32>();
    expectAvx2CopyEqualsAvx2Engine<64>();
    expectAvx2CopyEqualsAvx2Engine<96>();
}

TEST(BuiltInLstm, BaselineCopyComputesWhatTheBaselineFamilyDoes)
{
    expectBaselineCopyUnchanged<32>();
    expectBaselineCopyUnchanged<64>();
    expectBaselineCopyUnchanged<96>();
}

TEST(BuiltInLstm, WarmUpEntryEqualsTheStepsRunByHand)
{
    for (auto build : { BuiltInLstmBuild::baseline, BuiltInLstmBuild::avx2 })
    {
        // A build that cannot run here is skipped, so on such machines only the baseline warm-up
        // is checked.
        if (!builtInLstmBuildRunsHere(build))
            continue;
        expectWarmUpEqualsSteps<32>(build);
        expectWarmUpEqualsSteps<64>(build);
        expectWarmUpEqualsSteps<96>(build);
    }
}
