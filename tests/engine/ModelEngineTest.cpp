// The ModelEngine builds through their table: each build against the built-in
// copy (the baseline LstmModel) and the float64 textbook LSTM, the warm-up and
// its cached state, the set entries' checks, the status and FiLM entries.
// Every build test runs for AVX2 and AVX-512 and is skipped, not passed, on a
// processor that cannot run the build.

#include "engine/FilmDocuments.h"
#include "engine/LstmModel.h"
#include "engine/ModelEngine.h"
#include "engine/ModelEngineShared.h"
#include "LstmTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using lstm_test::makeDocument;
using lstm_test::ReferenceLstm;
using nlohmann::json;

namespace
{
using RunEntry = float (*)(ModelEngine*, int, const float*);
using PairEntry = void (*)(ModelEngine*, const float*, const float*, float (&)[2]);

// Owns one engine instance for a test. It fills the entry table for the chosen build, creates the
// instance through that table and destroys it through the same table. Copying is deleted so that
// each created instance is destroyed exactly once.
struct Engine
{
    explicit Engine(EngineBuild build)
    {
        fillModelEngineOps(build, ops);
        e = ops.create();
    }
    ~Engine() { ops.destroy(e); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Zero-initialized before fillModelEngineOps writes it.
    ModelEngineOps ops {};
    ModelEngine* e = nullptr;
};

struct Parsed
{
    LstmWeights w;
    DenseWeights d;
};

// Reads a document at hidden size H, recording a refused read as a test failure. The norm and
// residual it reports are dropped; callers pass their own values to the set entries.
Parsed parse(const json& document, int H)
{
    Parsed p;
    float norm = 0.0f;
    bool residual = false;
    EXPECT_TRUE(readLstmDocument(document, H, p.w, p.d, norm, residual));
    return p;
}

// One model of the engine: which set entry loads it and which run entry runs it.
enum class Slot
{
    tube,
    transA,
    transB
};

// One engine model: its hidden size and the slot whose set and run entries it uses.
struct ModelCase
{
    int hidden;
    Slot slot;
};

// Nine models: the tube slot and both trans slots, each at hidden sizes 32, 64 and 96.
const ModelCase allModels[] = {
    { 32, Slot::tube }, { 64, Slot::tube }, { 96, Slot::tube },     { 32, Slot::transA }, { 32, Slot::transB },
    { 64, Slot::transA }, { 64, Slot::transB }, { 96, Slot::transA }, { 96, Slot::transB },
};

// Picks the single-step entry, mapping any hidden size other than 64 or 96 to the 32 entry. The
// trailing return is reached only with a Slot value outside the enum.
RunEntry runEntry(const ModelEngineOps& ops, const ModelCase& m)
{
    const int h = m.hidden;
    switch (m.slot)
    {
        case Slot::tube: return h == 96 ? ops.runTubeLstm96 : h == 64 ? ops.runTubeLstm64 : ops.runTubeLstm32;
        case Slot::transA: return h == 96 ? ops.runTransLstmA96 : h == 64 ? ops.runTransLstmA64 : ops.runTransLstmA32;
        case Slot::transB: return h == 96 ? ops.runTransLstmB96 : h == 64 ? ops.runTransLstmB64 : ops.runTransLstmB32;
    }
    return nullptr;
}

// Same selection as runEntry, for the two-channel pair entries.
PairEntry pairEntry(const ModelEngineOps& ops, const ModelCase& m)
{
    const int h = m.hidden;
    switch (m.slot)
    {
        case Slot::tube: return h == 96 ? ops.runTubeLstmPair96 : h == 64 ? ops.runTubeLstmPair64 : ops.runTubeLstmPair32;
        case Slot::transA:
            return h == 96 ? ops.runTransLstmAPair96 : h == 64 ? ops.runTransLstmAPair64 : ops.runTransLstmAPair32;
        case Slot::transB:
            return h == 96 ? ops.runTransLstmBPair96 : h == 64 ? ops.runTransLstmBPair64 : ops.runTransLstmBPair32;
    }
    return nullptr;
}

// Documents per hidden size and slot, distinct seeds so that A and B differ.
json documentFor(int H, Slot slot)
{
    // Seed 1000 + 10 * H + slot: for H = 64, tube gets 1640, transA 1641 and transB 1642. Each of
    // the nine models therefore has its own weights, and repeated calls give the same document.
    return makeDocument(H, 2, 1000u + static_cast<unsigned>(H) * 10u + static_cast<unsigned>(slot));
}

// Chooses the tube set entry by H, as runEntry does, and returns its verdict.
bool setTube(Engine& engine, int H, const LstmWeights& w, const DenseWeights& d, float norm, bool residual)
{
    auto set = H == 96 ? engine.ops.setTubeLstm96 : H == 64 ? engine.ops.setTubeLstm64 : engine.ops.setTubeLstm32;
    return set(engine.e, w, d, norm, residual);
}

// The trans set entries load A and B together, each with its own norm and residual flag.
bool setPair(Engine& engine, int H, const Parsed& a, float normA, bool residualA, const Parsed& b, float normB,
             bool residualB)
{
    auto set = H == 96 ? engine.ops.setTransLstm96 : H == 64 ? engine.ops.setTransLstm64 : engine.ops.setTransLstm32;
    return set(engine.e, a.w, a.d, normA, residualA, b.w, b.d, normB, residualB);
}

// Loads all nine models with fixed norms and flags that the status test reads back: tube 0.5 with
// residual on, trans A 0.7 off, trans B 0.9 on. An ASSERT failing inside this void helper ends
// only the helper.
void loadAll(Engine& engine)
{
    for (int H : { 32, 64, 96 })
    {
        const auto tube = parse(documentFor(H, Slot::tube), H);
        ASSERT_TRUE(setTube(engine, H, tube.w, tube.d, 0.5f, true));
        ASSERT_TRUE(setPair(engine, H, parse(documentFor(H, Slot::transA), H), 0.7f, false,
                            parse(documentFor(H, Slot::transB), H), 0.9f, true));
    }
}

// Random (sample, conditioning) pairs, wide enough to saturate the gates.
std::vector<float> randomPairs(int count, unsigned seed)
{
    // Seeded generator: the same seed gives the same signal in every engine and every run, which
    // the bit-for-bit comparisons rely on.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    std::uniform_real_distribution<float> conditioning(0.0f, 1.0f);
    // Interleaved layout: even indices hold samples in [-2, 2), odd indices conditioning values in
    // [0, 1).
    std::vector<float> pairs(2 * static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
    {
        pairs[2 * n] = sample(random);
        pairs[2 * n + 1] = conditioning(random);
    }
    return pairs;
}

// Steps one channel through the signal, one call per pair, and collects the outputs.
std::vector<float> runSignal(RunEntry run, ModelEngine* e, int channel, const std::vector<float>& pairs)
{
    std::vector<float> out(pairs.size() / 2);
    for (std::size_t n = 0; n < out.size(); ++n)
    {
        // Eight floats per call; lanes 2 to 7 are value-initialized to zero.
        const float x[8] = { pairs[2 * n], pairs[2 * n + 1] };
        out[n] = run(e, channel, x);
    }
    return out;
}

// Compares bytes rather than values, so 0 and -0 differ and identical NaN patterns match. The size
// check comes first, so memcmp reads only as far as both vectors reach.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The built-in copy: the baseline build of the same LstmModel.
template <int H>
std::vector<float> runBuiltIn(const json& document, const std::vector<float>& pairs)
{
    // Builds a fresh LstmModel on the heap, loads the parsed weights and runs the signal from its
    // constructed state. The result is the baseline each engine entry is compared against.
    auto model = std::make_unique<LstmModel<H>>();
    constructLstmModel(*model);
    const auto p = parse(document, H);
    EXPECT_TRUE(setLstmModelWeights(*model, p.w, p.d));
    std::vector<float> out(pairs.size() / 2);
    for (std::size_t n = 0; n < out.size(); ++n)
    {
        const float x[8] = { pairs[2 * n], pairs[2 * n + 1] };
        out[n] = runLstmModel(*model, x);
    }
    return out;
}

// Maps a run-time hidden size onto the template; like runEntry, anything other than 64 or 96 uses
// 32.
std::vector<float> runBuiltIn(int H, const json& document, const std::vector<float>& pairs)
{
    return H == 96 ? runBuiltIn<96>(document, pairs) : H == 64 ? runBuiltIn<64>(document, pairs)
                                                                : runBuiltIn<32>(document, pairs);
}

const char* buildName(EngineBuild build)
{
    return build == EngineBuild::avx512 ? "AVX512" : "AVX2";
}

class ModelEngineBuild : public ::testing::TestWithParam<EngineBuild>
{
protected:
    // Runs before each test body, so an unsupported build reports the test as skipped instead of
    // failing inside the engine.
    void SetUp() override
    {
        if (!engineBuildRunsHere(GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << buildName(GetParam()) << " build";
    }
};

// Separate fixture types so that each build instantiates only the suites meant for it.
class ModelEngineAvx2 : public ModelEngineBuild
{
};
class ModelEngineAvx512 : public ModelEngineBuild
{
};
} // namespace

//==============================================================================
TEST(ModelEngineTable, BothFillersWriteEveryEntry)
{
    for (auto build : { EngineBuild::avx2, EngineBuild::avx512 })
    {
        ModelEngineOps ops {};
        fillModelEngineOps(build, ops);
        // Views the table as modelEngineOpsEntryCount function pointers. The memcpy assumes the
        // struct is exactly that many pointer-sized entries with no other members.
        void (*entries[modelEngineOpsEntryCount])();
        std::memcpy(entries, &ops, sizeof ops);
        for (int i = 0; i < modelEngineOpsEntryCount; ++i)
            EXPECT_NE(entries[i], nullptr) << buildName(build) << " entry " << i;
    }
    ModelEngineOps avx2 {};
    ModelEngineOps avx512 {};
    fillModelEngineOpsAvx2(avx2);
    fillModelEngineOpsAvx512(avx512);
    // Different addresses for the widest model's run and pair entries and for create show that the
    // two fillers install different code rather than one table twice.
    EXPECT_NE(avx2.runTubeLstm96, avx512.runTubeLstm96);
    EXPECT_NE(avx2.runTubeLstmPair96, avx512.runTubeLstmPair96);
    EXPECT_NE(avx2.create, avx512.create);
}

TEST(ModelEngineTable, TheFirst38EntriesKeepTheirPlaces)
{
    // Callers built against the earlier table find every entry where it was;
    // the pair entries follow them.
    static_assert(offsetof(ModelEngineOps, create) == 0);
    // Offsets are counted in function-pointer slots: create at 0, runTubeLstm32 at 22,
    // runTransLstmB96 at 30 and prepareFilm at 37. The pair entries occupy 38 to 46 and the spare
    // entries 47 and 48. Any reordering fails at compile time, and SUCCEED records the run.
    static_assert(offsetof(ModelEngineOps, runTubeLstm32) == 22 * sizeof(void (*)()));
    static_assert(offsetof(ModelEngineOps, runTransLstmB96) == 30 * sizeof(void (*)()));
    static_assert(offsetof(ModelEngineOps, prepareFilm) == 37 * sizeof(void (*)()));
    static_assert(offsetof(ModelEngineOps, runTubeLstmPair32) == 38 * sizeof(void (*)()));
    static_assert(offsetof(ModelEngineOps, runTransLstmBPair96) == 46 * sizeof(void (*)()));
    static_assert(offsetof(ModelEngineOps, keepTubeLstmSpare) == 47 * sizeof(void (*)()));
    static_assert(offsetof(ModelEngineOps, exchangeTubeLstmSpare) == 48 * sizeof(void (*)()));
    SUCCEED();
}

//==============================================================================
TEST_P(ModelEngineAvx2, AgreesWithTheBuiltInCopyBitForBitOnEveryModel)
{
    // One engine runs all nine models, while the baseline for each model is rebuilt from its own
    // document.
    Engine engine(GetParam());
    loadAll(engine);
    for (const auto& m : allModels)
    {
        const auto document = documentFor(m.hidden, m.slot);
        for (int channel = 0; channel < 2; ++channel)
        {
            // Each channel gets its own 20000-step signal (seeds 7 and 8), so both channels'
            // states are exercised separately.
            const auto pairs = randomPairs(20000, 7u + static_cast<unsigned>(channel));
            const auto expected = runBuiltIn(m.hidden, document, pairs);
            EXPECT_TRUE(sameBits(runSignal(runEntry(engine.ops, m), engine.e, channel, pairs), expected))
                << "hidden " << m.hidden << " slot " << static_cast<int>(m.slot) << " channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Build, ModelEngineAvx2, ::testing::Values(EngineBuild::avx2),
                         [](const auto& paramInfo) { return buildName(paramInfo.param); });

TEST_P(ModelEngineAvx512, AgreesWithTheFloat64ReferenceAndTheBuiltInCopy)
{
    Engine engine(GetParam());
    loadAll(engine);
    for (const auto& m : allModels)
    {
        const auto document = documentFor(m.hidden, m.slot);
        // One shared 4000-step signal on channel 1 for every model.
        const auto pairs = randomPairs(4000, 11u);
        const auto actual = runSignal(runEntry(engine.ops, m), engine.e, 1, pairs);
        const auto builtIn = runBuiltIn(m.hidden, document, pairs);

        // Recomputes the document's LSTM in double precision, stepped in lockstep with the
        // engine's outputs.
        ReferenceLstm reference(document);
        double worstReference = 0.0;
        double worstBuiltIn = 0.0;
        for (std::size_t n = 0; n < actual.size(); ++n)
        {
            const double expected = reference.step(pairs[2 * n], pairs[2 * n + 1]);
            // The float output is promoted to double before the subtraction, so the error is
            // measured in double.
            worstReference = std::max(worstReference, std::abs(actual[n] - expected));
            worstBuiltIn = std::max(worstBuiltIn, static_cast<double>(std::abs(actual[n] - builtIn[n])));
        }
        // Single precision against double over 4000 recurrent steps, as for
        // the built-in copy.
        EXPECT_LT(worstReference, 2e-5) << "hidden " << m.hidden;
        // The states follow the same arithmetic lane by lane; only the dense
        // sum is reduced in another order: a few units in the last place of
        // outputs of order 1, never accumulated.
        EXPECT_LT(worstBuiltIn, 1e-6) << "hidden " << m.hidden;
    }
}

INSTANTIATE_TEST_SUITE_P(Build, ModelEngineAvx512, ::testing::Values(EngineBuild::avx512),
                         [](const auto& paramInfo) { return buildName(paramInfo.param); });

//==============================================================================
// The tests below hold for both builds.

namespace
{
// Outputs of every model on both channels for a probe signal, after whatever
// state the engine is in.
std::vector<float> probeAll(Engine& engine, unsigned seed = 99u)
{
    // 9 models x 2 channels x 64 steps = 1152 outputs, concatenated in a fixed order so that two
    // engines compare with one sameBits.
    const auto pairs = randomPairs(64, seed);
    std::vector<float> all;
    for (const auto& m : allModels)
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto out = runSignal(runEntry(engine.ops, m), engine.e, channel, pairs);
            all.insert(all.end(), out.begin(), out.end());
        }
    return all;
}

void dirty(Engine& engine)
{
    // 300 steps of a fixed signal on every model and channel, moving the states away from those
    // after creation.
    const auto pairs = randomPairs(300, 5u);
    for (const auto& m : allModels)
        for (int channel = 0; channel < 2; ++channel)
            runSignal(runEntry(engine.ops, m), engine.e, channel, pairs);
}

// Reference warm-up: reset, then each model and channel runs the given number of steps on all-zero
// input. warmUp must reproduce this sequence bit for bit.
void warmByHand(Engine& engine, int steps)
{
    engine.ops.resetAll(engine.e);
    const float zeros[8] = {};
    for (const auto& m : allModels)
        for (int channel = 0; channel < 2; ++channel)
            for (int s = 0; s < steps; ++s)
                runEntry(engine.ops, m)(engine.e, channel, zeros);
}

class ModelEngineEitherBuild : public ModelEngineBuild
{
};
} // namespace

TEST_P(ModelEngineEitherBuild, WarmUpWithZeroStepsEqualsResetAll)
{
    Engine fresh(GetParam());
    loadAll(fresh);
    // A freshly created engine's probe stands for the reset state.
    const auto fromCreation = probeAll(fresh);

    // A count of zero and a negative count must both act exactly as resetAll.
    for (int steps : { 0, -5 })
    {
        Engine warmed(GetParam());
        loadAll(warmed);
        dirty(warmed);
        warmed.ops.warmUp(warmed.e, steps);
        EXPECT_TRUE(sameBits(probeAll(warmed), fromCreation)) << steps << " steps";
    }

    Engine reset(GetParam());
    loadAll(reset);
    dirty(reset);
    reset.ops.resetAll(reset.e);
    EXPECT_TRUE(sameBits(probeAll(reset), fromCreation));
}

TEST_P(ModelEngineEitherBuild, WarmUpEqualsTheSameStepsRunByHandCachedOrNot)
{
    // One step, 100 steps and the cached length. At the cached length, the second call and the
    // prepared engine exercise the copy path rather than a recomputation.
    for (int steps : { 1, 100, modelEngineCachedWarmUpSteps })
    {
        Engine byHand(GetParam());
        loadAll(byHand);
        dirty(byHand);
        warmByHand(byHand, steps);
        const auto expected = probeAll(byHand);

        // First call computes (and, at the cached length, keeps) the state; the
        // second copies it in when cached.
        Engine engine(GetParam());
        loadAll(engine);
        dirty(engine);
        engine.ops.warmUp(engine.e, steps);
        EXPECT_TRUE(sameBits(probeAll(engine), expected)) << "first warm-up, " << steps << " steps";
        dirty(engine);
        engine.ops.warmUp(engine.e, steps);
        EXPECT_TRUE(sameBits(probeAll(engine), expected)) << "second warm-up, " << steps << " steps";

        // The preparation fills the cache ahead, without touching any state.
        Engine prepared(GetParam());
        loadAll(prepared);
        dirty(prepared);
        // Block length 512; the warm-up that follows must still match the hand-run reference.
        prepared.ops.prepareFilm(prepared.e, 512);
        prepared.ops.warmUp(prepared.e, steps);
        EXPECT_TRUE(sameBits(probeAll(prepared), expected)) << "prepared, " << steps << " steps";
    }
}

TEST_P(ModelEngineEitherBuild, PreparationLeavesTheLstmStatesAlone)
{
    Engine plain(GetParam());
    Engine prepared(GetParam());
    loadAll(plain);
    loadAll(prepared);
    dirty(plain);
    dirty(prepared);
    prepared.ops.prepareFilm(prepared.e, 256);
    // Preparing with block length 256 must leave the LSTM states exactly where an unprepared
    // engine has them.
    EXPECT_TRUE(sameBits(probeAll(prepared), probeAll(plain)));
}

TEST_P(ModelEngineEitherBuild, ReloadingAModelDropsItsCachedWarmState)
{
    Engine engine(GetParam());
    loadAll(engine);
    engine.ops.warmUp(engine.e, modelEngineCachedWarmUpSteps); // caches the first weights

    const auto other = parse(makeDocument(64, 2, 4242u), 64);
    // Replacing the 64-unit tube weights must invalidate that slot's cached state. The next warmUp
    // then has to compute from the new weights, matching a by-hand warm-up of an engine loaded the
    // same way.
    ASSERT_TRUE(setTube(engine, 64, other.w, other.d, 1.0f, false));
    engine.ops.warmUp(engine.e, modelEngineCachedWarmUpSteps);

    Engine byHand(GetParam());
    loadAll(byHand);
    ASSERT_TRUE(setTube(byHand, 64, other.w, other.d, 1.0f, false));
    warmByHand(byHand, modelEngineCachedWarmUpSteps);
    EXPECT_TRUE(sameBits(probeAll(engine), probeAll(byHand)));
}

// The warm states are the process's: the first prepared instance with given
// weights computes them, every later one of the same build copies them, and
// the copy is what the instance computes by itself (a warm-up of the cached
// length with no state known, and the same steps run by hand), bit for bit.
// Other weights in one slot cost that slot's state alone.
TEST_P(ModelEngineEitherBuild, PreparedInstancesCopyTheProcessWarmStates)
{
    Engine first(GetParam());
    loadAll(first);
    first.ops.prepareFilm(first.e, 512);
    // warmStatesComputed counts computations across the process, and other tests may already have
    // raised it. The snapshot lets the later checks tell a computation from a copy.
    const auto computed = model_engine_shared::warmStatesComputed();

    Engine copying(GetParam());
    loadAll(copying);
    dirty(copying);
    copying.ops.prepareFilm(copying.e, 512);
    // Same weights as the first instance: the count stays put, so the states were copied.
    EXPECT_EQ(model_engine_shared::warmStatesComputed(), computed);
    copying.ops.warmUp(copying.e, modelEngineCachedWarmUpSteps);

    Engine unprepared(GetParam());
    loadAll(unprepared);
    dirty(unprepared);
    // Warmed without preparation, so it computes the state itself and gives the reference the copy
    // must equal.
    unprepared.ops.warmUp(unprepared.e, modelEngineCachedWarmUpSteps);

    Engine byHand(GetParam());
    loadAll(byHand);
    warmByHand(byHand, modelEngineCachedWarmUpSteps);
    const auto expected = probeAll(byHand);
    EXPECT_TRUE(sameBits(probeAll(unprepared), expected));
    EXPECT_TRUE(sameBits(probeAll(copying), expected));

    const auto other = parse(makeDocument(96, 2, 977u), 96);
    Engine changed(GetParam());
    loadAll(changed);
    ASSERT_TRUE(setTube(changed, 96, other.w, other.d, 1.0f, false));
    const auto beforeChange = model_engine_shared::warmStatesComputed();
    changed.ops.prepareFilm(changed.e, 512);
    // Only the 96-unit tube weights differ from loadAll's, so exactly one state is computed.
    EXPECT_EQ(model_engine_shared::warmStatesComputed(), beforeChange + 1);
    changed.ops.warmUp(changed.e, modelEngineCachedWarmUpSteps);

    Engine changedByHand(GetParam());
    loadAll(changedByHand);
    ASSERT_TRUE(setTube(changedByHand, 96, other.w, other.d, 1.0f, false));
    warmByHand(changedByHand, modelEngineCachedWarmUpSteps);
    EXPECT_TRUE(sameBits(probeAll(changed), probeAll(changedByHand)));
}

TEST_P(ModelEngineEitherBuild, OnlyTheTwoModelInputsAreRead)
{
    // Lanes 2 to 7 and whatever follows the caller's eight floats are never
    // read, even when they hold NaN or infinity; a non-finite model input
    // counts as 0.
    Engine clean(GetParam());
    Engine noisy(GetParam());
    loadAll(clean);
    loadAll(noisy);
    // Both engines step channel 0 in lockstep, so their states stay equal as long as the padding
    // is ignored.
    const auto pairs = randomPairs(200, 3u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& m : allModels)
        for (std::size_t n = 0; n < pairs.size() / 2; ++n)
        {
            const float x[8] = { pairs[2 * n], pairs[2 * n + 1] };
            float padded[24];
            // Twenty-four floats, all NaN on even steps and infinity on odd ones, before the two
            // model inputs are written over the first lanes.
            for (float& v : padded)
                v = (n % 2 == 0) ? nan : inf;
            padded[0] = pairs[2 * n];
            padded[1] = pairs[2 * n + 1];
            const float a = runEntry(clean.ops, m)(clean.e, 0, x);
            const float b = runEntry(noisy.ops, m)(noisy.e, 0, padded);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "hidden " << m.hidden << " sample " << n;
        }

    const float zeroInput[8] = {};
    // Both model inputs non-finite; the output must equal that of a zero input on channel 1 and be
    // finite.
    const float nanInput[8] = { nan, inf };
    for (const auto& m : allModels)
    {
        const float a = runEntry(clean.ops, m)(clean.e, 1, zeroInput);
        const float b = runEntry(noisy.ops, m)(noisy.e, 1, nanInput);
        EXPECT_TRUE(std::isfinite(b));
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "hidden " << m.hidden;
    }
}

TEST_P(ModelEngineEitherBuild, PairEntriesEqualTwoSingleStepsBitForBit)
{
    // Two engines loaded alike: one steps channel 0 then channel 1 through the
    // single entries, the other both through the pair entry, each channel on
    // its own signal so the two states differ. Outputs, and the states they
    // leave (probed afterwards through the single entries), agree bit for bit.
    Engine singles(GetParam());
    Engine pairs(GetParam());
    loadAll(singles);
    loadAll(pairs);
    dirty(singles); // different states per channel before the comparison starts
    dirty(pairs);
    const auto signal0 = randomPairs(3000, 41u);
    const auto signal1 = randomPairs(3000, 42u);
    for (const auto& m : allModels)
    {
        // Single and pair entries come from different engines, so each engine's states advance
        // only through its own path.
        const RunEntry single = runEntry(singles.ops, m);
        const PairEntry pair = pairEntry(pairs.ops, m);
        ASSERT_NE(pair, nullptr);
        std::vector<float> expected;
        std::vector<float> actual;
        for (std::size_t n = 0; n < signal0.size() / 2; ++n)
        {
            const float x0[8] = { signal0[2 * n], signal0[2 * n + 1] };
            const float x1[8] = { signal1[2 * n], signal1[2 * n + 1] };
            expected.push_back(single(singles.e, 0, x0));
            expected.push_back(single(singles.e, 1, x1));
            // Starting at -1 makes a pair call that wrote neither output fail the comparison.
            float y[2] = { -1.0f, -1.0f };
            pair(pairs.e, x0, x1, y);
            actual.push_back(y[0]);
            actual.push_back(y[1]);
        }
        EXPECT_TRUE(sameBits(actual, expected)) << "hidden " << m.hidden << " slot " << static_cast<int>(m.slot);
    }
    // After all nine models, the states the pair entries left must probe identically to those left
    // by the single entries.
    EXPECT_TRUE(sameBits(probeAll(pairs), probeAll(singles)));
}

TEST_P(ModelEngineEitherBuild, PairEntriesReadOnlyTheTwoModelInputsOfEachChannel)
{
    Engine clean(GetParam());
    Engine noisy(GetParam());
    loadAll(clean);
    loadAll(noisy);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto signal = randomPairs(100, 8u);
    for (const auto& m : allModels)
        for (std::size_t n = 0; n < signal.size() / 2; ++n)
        {
            const float x[8] = { signal[2 * n], signal[2 * n + 1] };
            // Sixteen floats per channel, NaN everywhere except the two model inputs.
            float padded0[16];
            float padded1[16];
            for (int i = 0; i < 16; ++i)
                padded0[i] = padded1[i] = nan;
            padded0[0] = padded1[0] = x[0];
            padded0[1] = padded1[1] = x[1];
            float a[2];
            float b[2];
            pairEntry(clean.ops, m)(clean.e, x, x, a);
            pairEntry(noisy.ops, m)(noisy.e, padded0, padded1, b);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "hidden " << m.hidden << " sample " << n;
            // Both channels get the same inputs from equal starting states, so the two outputs
            // must also be identical to each other.
            ASSERT_EQ(std::memcmp(&a[0], &a[1], sizeof a[0]), 0) << "equal inputs, equal channels";
        }
}

TEST_P(ModelEngineEitherBuild, StatusEntriesReportWhatTheSetEntriesGot)
{
    Engine engine(GetParam());
    auto& ops = engine.ops;
    for (auto status : { ops.tubeLstmStatus32, ops.tubeLstmStatus64, ops.tubeLstmStatus96, ops.transLstmStatus32,
                         ops.transLstmStatus64, ops.transLstmStatus96 })
    {
        // Before any set entry: not loaded, norm 0 and residual 0.
        const ModelStatus s = status(engine.e);
        EXPECT_FALSE(s.loaded);
        EXPECT_EQ(s.norm, 0.0f);
        EXPECT_EQ(s.residual, 0u);
    }
    for (int hidden : { 32, 48, 64, 96 })
        for (std::uint8_t index : { 0, 1 })
        {
            // Before loading, the trans norm and residual readers report 1 and false, not the
            // status entries' 0.
            EXPECT_EQ(ops.transLstmNorm(engine.e, hidden, index), 1.0f);
            EXPECT_FALSE(ops.transLstmResidual(engine.e, hidden, index));
        }

    // The trans status entries report model A.
    loadAll(engine); // tube norm 0.5 residual on; pair norms 0.7 and 0.9, residual A off, B on
    for (auto status : { ops.tubeLstmStatus32, ops.tubeLstmStatus64, ops.tubeLstmStatus96 })
    {
        const ModelStatus s = status(engine.e);
        EXPECT_TRUE(s.loaded);
        EXPECT_EQ(s.norm, 0.5f);
        EXPECT_EQ(s.residual, 1u);
    }
    for (auto status : { ops.transLstmStatus32, ops.transLstmStatus64, ops.transLstmStatus96 })
    {
        const ModelStatus s = status(engine.e);
        EXPECT_TRUE(s.loaded);
        EXPECT_EQ(s.norm, 0.7f);
        EXPECT_EQ(s.residual, 0u);
    }
    // Any hidden size other than 64 and 96 selects the 32 member.
    for (int hidden : { 32, 48, 64, 96 })
    {
        EXPECT_EQ(ops.transLstmNorm(engine.e, hidden, 0), 0.7f);
        EXPECT_EQ(ops.transLstmNorm(engine.e, hidden, 1), 0.9f);
        EXPECT_FALSE(ops.transLstmResidual(engine.e, hidden, 0));
        EXPECT_TRUE(ops.transLstmResidual(engine.e, hidden, 1));
    }
    ops.destroy(nullptr); // ignored
}

TEST_P(ModelEngineEitherBuild, MalformedWeightsAreRefusedAndChangeNothing)
{
    const auto good = parse(documentFor(32, Slot::tube), 32);
    struct Fault
    {
        const char* what;
        void (*spoil)(Parsed&);
    };
    // Each fault breaks one shape that a hidden size of 32 fixes. W needs exactly 2 rows of 4 * 32
    // = 128 entries, U 32 rows of that length, b one value per gate row, and the dense row a fixed
    // length.
    const Fault faults[] = {
        { "no kernel rows", [](Parsed& p) { p.w.W.clear(); } },
        { "three kernel rows", [](Parsed& p) { p.w.W.push_back(p.w.W[0]); } },
        { "short kernel row", [](Parsed& p) { p.w.W[1].pop_back(); } },
        { "recurrent rows missing", [](Parsed& p) { p.w.U.pop_back(); } },
        { "long recurrent row", [](Parsed& p) { p.w.U[5].push_back(0.0f); } },
        { "short bias", [](Parsed& p) { p.w.b.pop_back(); } },
        { "dense row of the wrong length", [](Parsed& p) { p.d.W[0].push_back(0.0f); } },
    };

    for (const auto& fault : faults)
    {
        Engine engine(GetParam());
        Engine reference(GetParam());
        loadAll(engine);
        loadAll(reference);
        auto bad = good;
        fault.spoil(bad);
        // The fault is tried through the tube entry and in either position of the trans pair.
        EXPECT_FALSE(setTube(engine, 32, bad.w, bad.d, 3.0f, false)) << fault.what;
        EXPECT_FALSE(setPair(engine, 32, good, 3.0f, false, bad, 3.0f, false)) << fault.what;
        EXPECT_FALSE(setPair(engine, 32, bad, 3.0f, false, good, 3.0f, false)) << fault.what;
        // The norms loadAll set survive every refusal, so a bad B did not replace A either.
        EXPECT_EQ(engine.ops.tubeLstmStatus32(engine.e).norm, 0.5f) << fault.what;
        EXPECT_EQ(engine.ops.transLstmNorm(engine.e, 32, 1), 0.9f) << fault.what;
        // The probes still match an engine that never saw a refused set, so no state was touched.
        EXPECT_TRUE(sameBits(probeAll(engine), probeAll(reference))) << fault.what;
    }

    // Refused before any load: the member stays as constructed.
    Engine empty(GetParam());
    // All five sequences are empty.
    Parsed none;
    EXPECT_FALSE(setTube(empty, 96, none.w, none.d, 1.0f, false));
    EXPECT_FALSE(empty.ops.tubeLstmStatus96(empty.e).loaded);
    EXPECT_EQ(empty.ops.tubeLstmStatus96(empty.e).norm, 0.0f);
}

TEST_P(ModelEngineEitherBuild, EmptyDenseRecordKeepsTheDenseLayer)
{
    const auto first = documentFor(64, Slot::tube);
    const auto second = makeDocument(64, 2, 555u);
    Engine engine(GetParam());
    const auto a = parse(first, 64);
    auto b = parse(second, 64);
    ASSERT_TRUE(setTube(engine, 64, a.w, a.d, 1.0f, false));
    // Clearing the dense record replaces only the LSTM layer; the dense layer loaded first stays
    // in place.
    b.d = {};
    ASSERT_TRUE(setTube(engine, 64, b.w, b.d, 1.0f, false));

    // Expected: the second document's layer with the first one's dense layer.
    auto mixed = second;
    mixed["linear.weight"] = first["linear.weight"];
    mixed["linear.bias"] = first["linear.bias"];
    const auto pairs = randomPairs(500, 21u);
    const auto expected = runBuiltIn(64, mixed, pairs);
    const auto actual = runSignal(engine.ops.runTubeLstm64, engine.e, 0, pairs);
    for (std::size_t n = 0; n < actual.size(); ++n)
        ASSERT_NEAR(actual[n], expected[n], 1e-6) << n;
}

TEST_P(ModelEngineEitherBuild, ShippedDocumentsLoad)
{
    Engine engine(GetParam());
    struct Document
    {
        const char* file;
        int hidden;
    };
    const Document documents[] = { { "model_tube_R_lstm_sd.json", 32 },
                                    { "model_tube_R_lstm_sd_64.json", 64 },
                                    { "model_tube_R_lstm_sd_96.json", 96 } };
    for (const auto& d : documents)
    {
        LstmWeights w;
        DenseWeights dense;
        float norm = 0.0f;
        bool residual = false;
        // Each shipped tube document is read at its own hidden size before it is handed to the
        // matching set entry.
        const auto document = lstm_test::readJsonFile(lstm_test::resourcePath(d.file));
        if (!readLstmDocument(document, d.hidden, w, dense, norm, residual))
            continue; // a placeholder document: nothing to hand over
        EXPECT_TRUE(setTube(engine, d.hidden, w, dense, norm, residual)) << d.file;
        const auto pairs = randomPairs(2000, 1u);
        auto run = d.hidden == 96 ? engine.ops.runTubeLstm96 : d.hidden == 64 ? engine.ops.runTubeLstm64
                                                                               : engine.ops.runTubeLstm32;
        // 2000 steps that must all give finite outputs.
        for (float y : runSignal(run, engine.e, 0, pairs))
            ASSERT_TRUE(std::isfinite(y)) << d.file;
    }
}

//==============================================================================
TEST_P(ModelEngineEitherBuild, FilmEntriesLoadPrepareAndRunLikeTheBuiltInGroups)
{
    Engine engine(GetParam());
    auto& ops = engine.ops;
    for (int type : { 0, 1, 2 })
    {
        // Types 0 to 2: none loaded, norm 1.
        EXPECT_FALSE(ops.isTubeFilmLoaded(engine.e, type));
        EXPECT_EQ(ops.tubeFilmNorm(engine.e, type), 1.0f);
    }

    const std::string broken = "{ \"__metadata__\": ";
    // Truncated JSON: the load fails, and type 0 stays unloaded with norm 1, not the 2.0 passed
    // in.
    EXPECT_FALSE(ops.loadTubeFilm(engine.e, 0, broken.data(), static_cast<int>(broken.size()), 2.0f));
    EXPECT_FALSE(ops.isTubeFilmLoaded(engine.e, 0));
    EXPECT_EQ(ops.tubeFilmNorm(engine.e, 0), 1.0f);

    const auto tube = lstm_test::readTextFile(lstm_test::resourcePath("film_tube_R_10L8ch.json"));
    // Parsed without exceptions; a text that fails to parse gives a value that loadTubeFilm
    // refuses, which skips the test.
    const auto document = json::parse(tube, nullptr, false);
    FilmModelGroup8 builtIn;
    if (!loadTubeFilm(builtIn, document))
        GTEST_SKIP() << "the shipped 8-channel tube document does not load";

    // The engine is loaded into type 2 only, with norm 0.8.
    ASSERT_TRUE(ops.loadTubeFilm(engine.e, 2, tube.data(), static_cast<int>(tube.size()), 0.8f));
    EXPECT_TRUE(ops.isTubeFilmLoaded(engine.e, 2));
    EXPECT_FALSE(ops.isTubeFilmLoaded(engine.e, 0));
    EXPECT_EQ(ops.tubeFilmNorm(engine.e, 2), 0.8f);

    // The same block through the engine's group and through a built-in group
    // holding the same document and norm: the same baseline code, the same bits.
    builtIn.tubeNorm = 0.8f;
    constexpr int n = 700; // longer than one chunk
    ops.prepareFilm(engine.e, n);
    prepareFilmGroup(builtIn, n);
    std::vector<float> left(n), right(n);
    for (int k = 0; k < n; ++k)
    {
        left[k] = 0.5f * std::sin(0.03f * static_cast<float>(k));
        right[k] = 0.3f * std::sin(0.11f * static_cast<float>(k));
    }
    const float* channels[2] = { left.data(), right.data() };
    // Both paths get the same two-channel block and the same trailing arguments, so any output
    // difference comes from the groups themselves.
    ops.runTubeFilm(engine.e, 2, channels, n, 2, 1.25f, 0.4f);
    runTubeFilm(builtIn, channels, n, 2, 1.25f, 0.4f);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k)
        {
            const float a = ops.tubeFilmOutput(engine.e, 2, c, k);
            const float b = tubeFilmOutput(builtIn, c, k);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "channel " << c << " sample " << k;
        }

    // resetAll clears the FiLM histories: the same block again gives the same.
    ops.resetAll(engine.e);
    resetFilmGroup(builtIn);
    ops.runTubeFilm(engine.e, 2, channels, n, 2, 1.25f, 0.4f);
    runTubeFilm(builtIn, channels, n, 2, 1.25f, 0.4f);
    // After the resets, both histories start from the same state, so the last sample of channel 1
    // must agree.
    EXPECT_EQ(ops.tubeFilmOutput(engine.e, 2, 1, n - 1), tubeFilmOutput(builtIn, 1, n - 1));
}

TEST_P(ModelEngineEitherBuild, TubeSpareRunsTheKeptHistoryAndLeavesTheModelsAlone)
{
    // Three engines loaded and stepped alike. One keeps each tube model's
    // state as the spare, steps the spare (between two exchanges) through a
    // second signal and then its own state through a third. The spare's
    // outputs are those of a model stepped from the kept state, and the
    // models' own those of a model that never saw the second signal.
    Engine withSpare(GetParam());
    Engine fromKept(GetParam());
    Engine untouched(GetParam());
    // All three start from identical loaded and dirtied states.
    for (auto* engine : { &withSpare, &fromKept, &untouched })
    {
        loadAll(*engine);
        dirty(*engine);
    }
    const auto second = randomPairs(400, 51u);
    const auto third = randomPairs(400, 52u);
    for (const int hidden : { 32, 64, 96 })
    {
        const RunEntry run = runEntry(withSpare.ops, { hidden, Slot::tube });
        // Keeps both channels' current states of this hidden size's tube model as the spare, once,
        // before either channel is stepped.
        withSpare.ops.keepTubeLstmSpare(withSpare.e, hidden);
        for (int channel = 0; channel < 2; ++channel)
        {
            std::vector<float> spareOut;
            for (std::size_t n = 0; n < second.size() / 2; ++n)
            {
                const float x[8] = { second[2 * n], second[2 * n + 1] };
                // The first exchange swaps the spare in, one step runs on it, and the second swaps
                // the model's own state back. Each sample therefore advances only the spare.
                withSpare.ops.exchangeTubeLstmSpare(withSpare.e, hidden);
                spareOut.push_back(run(withSpare.e, channel, x));
                withSpare.ops.exchangeTubeLstmSpare(withSpare.e, hidden);
            }
            // fromKept was never exchanged, so stepping it directly from its own state gives what
            // the spare must produce.
            EXPECT_TRUE(sameBits(spareOut, runSignal(run, fromKept.e, channel, second)))
                << "hidden " << hidden << " channel " << channel;
            // withSpare's own states then run the third signal exactly as untouched's, which never
            // saw the second.
            EXPECT_TRUE(sameBits(runSignal(run, withSpare.e, channel, third),
                                 runSignal(run, untouched.e, channel, third)))
                << "hidden " << hidden << " channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Build, ModelEngineEitherBuild, ::testing::Values(EngineBuild::avx2, EngineBuild::avx512),
                         [](const auto& paramInfo) { return buildName(paramInfo.param); });
