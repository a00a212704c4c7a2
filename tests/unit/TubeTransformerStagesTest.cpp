// The tube and transformer stages in every model mode, through the whole
// processor at 1x: the Standard curve against the document read here, and the
// LSTM stages with networks whose output is known in closed form (zero
// weights keep the hidden state at 0, so the dense layer gives its bias).

#include "ChainTestSupport.h"
#include "dsp/Declick.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Steady output of a constant input, after every ramp has settled: the 5 ms
// mix ramps and the de-click of a switch take well under 2048 samples at 1x.
std::array<double, 2> steadyOutput(QuillmereProcessor& processor, std::array<double, 2> x, int numChannels = 2)
{
    constexpr int steadyAfter = 2048;
    std::vector<std::vector<double>> input(static_cast<size_t>(numChannels), std::vector<double>(steadyAfter));
    for (int c = 0; c < numChannels; ++c)
        std::fill(input[static_cast<size_t>(c)].begin(), input[static_cast<size_t>(c)].end(), x[static_cast<size_t>(c)]);
    const auto out = processInHostBlocks(processor, input, blockSize);
    std::array<double, 2> last { 0.0, 0.0 };
    for (int c = 0; c < numChannels; ++c)
        last[static_cast<size_t>(c)] = out[static_cast<size_t>(c)].back();
    return last;
}

// Uniform noise in -0.5 .. 0.5, the same for the same seed.
template <typename Sample>
std::vector<std::vector<Sample>> noiseBlock(int numSamples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<Sample> sample(Sample(-0.5), Sample(0.5));
    auto noise = silence<Sample>(2, numSamples);
    for (auto& channel : noise)
        for (auto& v : channel)
            v = sample(random);
    return noise;
}

float stageAmount(float percent)
{
    const float d = percent / 100.0f;
    return 0.01f + 0.99f * d * d;
}

// Zero weights: every step outputs `bias`, whatever the input and state.
template <int H>
void makeConstant(LstmModel<H> (&models)[2], float bias)
{
    for (auto& model : models)
    {
        constructLstmModel(model);
        model.denseBias = bias;
    }
}

// Each network gets its own bias and norm, so the output tells which ran.
struct KnownNetworks
{
    bool tube64 = true, tube96 = true, trans64 = true, trans96 = true;
    bool residual = true;
    float transNormaliser = 1.5f;
};

constexpr float tubeBias[3] { 0.011f, 0.022f, 0.033f };
constexpr float tubeNorm[3] { 0.5f, 0.6f, 0.7f };
constexpr float biasA[3] { 0.044f, 0.055f, 0.066f };
constexpr float biasB[3] { 0.077f, 0.088f, 0.099f };
constexpr float normA[3] { 0.8f, 0.9f, 1.1f };
constexpr float normB[3] { 1.2f, 1.3f, 1.4f };

template <int H>
void useTube(TubeLstmSet<H>& set, int k, bool loaded, bool residual)
{
    makeConstant(set.models, tubeBias[k]);
    set.rest = {}; // the shipped document's rest table describes other weights
    set.norm = tubeNorm[k];
    set.residual = residual;
    set.loaded = loaded;
}

template <int H>
void useTrans(TransLstmPair<H>& pair, int k, bool loaded, bool residual)
{
    makeConstant(pair.modelsA, biasA[k]);
    makeConstant(pair.modelsB, biasB[k]);
    pair.restA = {};
    pair.restB = {};
    pair.normA = normA[k];
    pair.normB = normB[k];
    pair.residual = residual;
    pair.loaded = loaded;
}

// The networks under test are the built-in copy's, so the engine stays out.
void useKnownNetworks(QuillmereProcessor& p, const KnownNetworks& n)
{
    p.compatibleMode.store(true);
    useTube(p.models.tubeLstm32, 0, true, n.residual);
    useTube(p.models.tubeLstm64, 1, n.tube64, n.residual);
    useTube(p.models.tubeLstm96, 2, n.tube96, n.residual);
    useTrans(p.models.transLstm32, 0, true, n.residual);
    useTrans(p.models.transLstm64, 1, n.trans64, n.residual);
    useTrans(p.models.transLstm96, 2, n.trans96, n.residual);
    // A one-value vector is the normaliser at every drive.
    p.models.transNormVectorA = { n.transNormaliser };
    p.models.transNormVectorB = { n.transNormaliser };
    p.computeWarmedModelStates();
    // The Hybrid modes without their FiLM models: they fall back to an LSTM.
    for (bool* flag : { &p.models.film16.tubeLoaded, &p.models.film16.pairLoaded, &p.models.film24.tubeLoaded, &p.models.film24.pairLoaded,
                        &p.models.film8.tubeLoaded, &p.models.film8.pairLoaded })
        *flag = false;
}

constexpr float refGain = 1.2589254f; // refLevel 1, the default

// The neural stage in single precision: y = s·b (+ x when residual), s = r·norm.
float neuralWet(float x, float norm, float bias, bool residual)
{
    const float s = refGain * norm;
    float y = s * bias;
    if (residual)
        y += x;
    return std::abs(y) < 1.0e-15f ? 0.0f : y;
}

double mixed(double x, float g, double y)
{
    return x * (1.0 - static_cast<double>(g)) + static_cast<double>(g) * y;
}

// The steady outputs of the tube alone and of the transformer alone for the
// constant input x in one mode, at drive 40 and tolerance 70.
constexpr float stageDrive = 40.0f;
constexpr float stageTolerance = 70.0f;
const std::array<double, 2> stageInput { 0.2, -0.3 };

struct StageOutputs
{
    std::array<double, 2> tube;
    std::array<double, 2> trans;
};

StageOutputs runStagesApart(QuillmereProcessor& p, int mode, bool patternB)
{
    setPlain(p, ParamIds::modelMode, static_cast<float>(mode));
    setPlain(p, ParamIds::tubeDrive, stageDrive);
    setPlain(p, ParamIds::transTolerance, stageTolerance);
    setPlain(p, ParamIds::transPattern, patternB ? 1.0f : 0.0f);
    StageOutputs out;
    setPlain(p, ParamIds::transBypass, 1.0f);
    out.tube = steadyOutput(p, stageInput);
    setPlain(p, ParamIds::transBypass, 0.0f);
    setPlain(p, ParamIds::tubeBypass, 1.0f);
    out.trans = steadyOutput(p, stageInput);
    return out;
}

// Both stages against their expected wet values (the transformer's before the
// normaliser of 1.5).
void expectStageOutputs(const StageOutputs& out, const std::function<float(float)>& tubeWet,
                        const std::function<float(float)>& transWet)
{
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const double x = stageInput[ch];
        const auto xf = static_cast<float>(x);
        EXPECT_NEAR(out.tube[ch], mixed(x, stageAmount(stageDrive), tubeWet(xf)), 1e-7) << "tube, channel " << ch;
        EXPECT_NEAR(out.trans[ch], mixed(x, stageAmount(stageTolerance), transWet(xf) * 1.5f), 1e-7)
            << "transformer, channel " << ch;
    }
}
} // namespace

// x = 0.1 at drive 50 and reference level 1: the tube curve at drive 0.5 is
// read at position (0.0794328 + 1) / 2 · 2047 = 1104.7996 and the stage mix is
// 0.2575, so the output is 0.7425 · 0.1 + 0.2575 · 1.2589254 · curve(1104.7996).
TEST(TubeTransformerStages, StandardTubeWorkedExample)
{
    std::ifstream file(QUILLMERE_RESOURCES_DIR "/static_curves_tube_R.json");
    const auto document = nlohmann::json::parse(file);
    const nlohmann::json* curveAtHalf = nullptr;
    for (const auto& curve : document["curves"])
        if (curve["gain_norm"].get<double>() == 0.5)
            curveAtHalf = &curve["curve"];
    ASSERT_NE(curveAtHalf, nullptr);

    const float xs = static_cast<float>(0.1 * (1.0 / 1.2589254));
    EXPECT_NEAR(xs, 0.0794328f, 1e-7f);
    const float position = (xs + 1.0f) / 2.0f * 2047.0f;
    EXPECT_NEAR(position, 1104.7996f, 1e-3f);
    const auto i = static_cast<size_t>(position);
    const float t = position - static_cast<float>(i);
    const float lower = (*curveAtHalf)[i].get<float>();
    const float upper = (*curveAtHalf)[i + 1].get<float>();
    const double y = 1.2589254 * static_cast<double>(lower + t * (upper - lower));

    auto processor = makePrepared(sampleRate, blockSize, 0);
    quietChain(*processor);
    setPlain(*processor, ParamIds::transBypass, 1.0f);
    setPlain(*processor, ParamIds::tubeDrive, 50.0f);
    const auto out = steadyOutput(*processor, { 0.1, 0.1 });
    EXPECT_NEAR(stageAmount(50.0f), 0.2575f, 1e-7f);
    for (double value : out)
        EXPECT_NEAR(value, 0.7425 * 0.1 + 0.2575 * y, 2e-7);
}

// Which network runs: a mode's own model when it is loaded, else hidden 32;
// the tube and the transformer fall back independently, the Hybrid modes
// (without their FiLM models here) run hidden 32, and pattern B selects model
// B and its norm. The transformer output is scaled by the normaliser.
TEST(TubeTransformerStages, EachModeRunsItsNetworkOrFallsBack)
{
    struct Case
    {
        int mode;
        bool tube64, tube96, trans64, trans96, patternB;
        int tubeNet, transNet; // 0: hidden 32, 1: 64, 2: 96
    };
    const Case cases[] {
        { 2, true, true, true, true, false, 0, 0 },    { 3, true, true, true, true, false, 1, 1 },
        { 4, true, true, true, true, true, 2, 2 },     { 3, false, true, true, true, false, 0, 1 },
        { 3, true, true, false, true, true, 1, 0 },    { 4, true, false, true, true, false, 0, 2 },
        { 4, true, true, true, false, false, 2, 0 },   { 1, true, true, true, true, false, 0, 0 },
        { 5, true, true, true, true, true, 0, 0 },     { 6, true, true, true, true, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", pattern B " << c.patternB);
        auto processor = makePrepared(sampleRate, blockSize, 0);
        quietChain(*processor);
        useKnownNetworks(*processor, { c.tube64, c.tube96, c.trans64, c.trans96 });
        const auto out = runStagesApart(*processor, c.mode, c.patternB);

        const auto t = static_cast<size_t>(c.tubeNet);
        const auto k = static_cast<size_t>(c.transNet);
        expectStageOutputs(
            out, [&](float x) { return neuralWet(x, tubeNorm[t], tubeBias[t], true); },
            [&](float x) {
                return neuralWet(x, c.patternB ? normB[k] : normA[k], c.patternB ? biasB[k] : biasA[k], true);
            });
    }
}

// y = s·b without the residual input; the Standard transformer does not take
// the normaliser (identity curves pass the sample unchanged).
TEST(TubeTransformerStages, NonResidualOutputAndTheNormaliserOnlyOnNeuralOutputs)
{
    auto processor = makePrepared(sampleRate, blockSize, 0);
    quietChain(*processor);
    KnownNetworks networks;
    networks.residual = false;
    networks.transNormaliser = 2.0f;
    useKnownNetworks(*processor, networks);
    setPlain(*processor, ParamIds::tubeBypass, 1.0f);
    setPlain(*processor, ParamIds::transTolerance, 100.0f); // mix 1: the wet value alone

    setPlain(*processor, ParamIds::modelMode, 2.0f);
    const auto neural = steadyOutput(*processor, { 0.25, -0.5 });
    const float expected = 2.0f * neuralWet(0.0f, normA[0], biasA[0], false);
    EXPECT_NEAR(neural[0], expected, 1e-7);
    EXPECT_NEAR(neural[1], expected, 1e-7);

    processor->models.transTableA = {}; // no curves: the lookup passes its input
    setPlain(*processor, ParamIds::modelMode, 0.0f);
    const auto standard = steadyOutput(*processor, { 0.25, -0.5 });
    EXPECT_NEAR(standard[0], 0.25, 1e-7);
    EXPECT_NEAR(standard[1], -0.5, 1e-7);
}

// A neural output below 1e-15 in magnitude becomes exactly 0: silence in gives
// exact silence out, where s·b = 1e-16 would otherwise leak through.
TEST(TubeTransformerStages, TinyNeuralOutputsAreFlushedToZero)
{
    for (bool tube : { true, false })
    {
        auto processor = makePrepared(sampleRate, blockSize, 0);
        quietChain(*processor);
        KnownNetworks networks;
        networks.residual = false;
        useKnownNetworks(*processor, networks);
        const float tiny = 1.0e-16f / (refGain * (tube ? tubeNorm[0] : normA[0]));
        makeConstant(processor->models.tubeLstm32.models, tube ? tiny : 0.0f);
        makeConstant(processor->models.transLstm32.modelsA, tube ? 0.0f : tiny);
        setPlain(*processor, ParamIds::modelMode, 2.0f);
        setPlain(*processor, tube ? ParamIds::transBypass : ParamIds::tubeBypass, 1.0f);

        const auto out = steadyOutput(*processor, { 0.0, 0.0 });
        EXPECT_EQ(out[0], 0.0) << (tube ? "tube" : "transformer");
        EXPECT_EQ(out[1], 0.0) << (tube ? "tube" : "transformer");
    }
}

// The expansion term E·(0.047u − u·0.014u), u = x / s, goes to channel 0, or
// with mid/side to the side channel; a mono block with mid/side gets none.
TEST(TubeTransformerStages, ExpansionTermGoesToTheExpansionChannel)
{
    struct Case
    {
        const char* what;
        int channels;
        bool midSide;
    };
    const float drive = 60.0f;
    const float amount = 0.8f;
    const double left = 0.3;
    const double right = 0.1;
    const auto term = [&](double v) {
        const float u = static_cast<float>(v) / (refGain * tubeNorm[0]);
        return static_cast<double>(amount) * (0.047 * u - u * (0.014 * u));
    };

    for (const Case c : { Case { "stereo", 2, false }, Case { "stereo, mid/side", 2, true },
                          Case { "mono, mid/side", 1, true }, Case { "mono", 1, false } })
    {
        SCOPED_TRACE(c.what);
        auto processor = makePrepared(sampleRate, blockSize, 0, c.channels, c.channels);
        quietChain(*processor);
        KnownNetworks networks;
        useKnownNetworks(*processor, networks);
        makeConstant(processor->models.tubeLstm32.models, 0.0f); // y = x
        setPlain(*processor, ParamIds::modelMode, 2.0f);
        setPlain(*processor, ParamIds::transBypass, 1.0f);
        setPlain(*processor, ParamIds::tubeDrive, drive);
        setPlain(*processor, ParamIds::analogExpansion, amount * 100.0f);
        setPlain(*processor, ParamIds::analogExpansionMS, c.midSide ? 1.0f : 0.0f);

        const auto out = steadyOutput(*processor, { left, right }, c.channels);
        const double g = stageAmount(drive);
        std::array<double, 2> expected { left, right };
        if (c.midSide && c.channels == 2)
        {
            const double mid = 0.5 * (left + right);
            const double side = 0.5 * (left - right);
            const double sideOut = side + g * term(side);
            expected = { mid + sideOut, mid - sideOut };
        }
        else if (!c.midSide)
        {
            expected[0] = left + g * term(left);
        }
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR(out[static_cast<size_t>(ch)], expected[static_cast<size_t>(ch)], 1e-7) << "channel " << ch;
    }
}

// The warmed state is computed once and copied in: after any history, the
// networks hold exactly the bits of a reset and a fresh 512-step warm-up.
TEST(TubeTransformerStages, CopiedWarmUpEqualsAFreshWarmUp)
{
    auto processor = makePrepared(sampleRate, blockSize, 0); // shipped documents, warmed states computed
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);

    const auto check = [&](auto& model, const auto& applyWarmUp, const char* what) {
        using Model = std::remove_reference_t<decltype(model)>;
        auto fresh = std::make_unique<Model>(model);
        alignas(32) const float silence[8] {};
        resetAndWarmUpLstm(builtInWarmUpSteps, silence, *fresh);

        for (int n = 0; n < 300; ++n)
        {
            alignas(32) const float input[8] { sample(random), sample(random) };
            runLstmModel(model, input);
        }
        applyWarmUp();
        EXPECT_EQ(std::memcmp(&model, fresh.get(), sizeof(Model)), 0) << what;
    };
    const auto checkSet = [&](auto& set, const char* what) {
        ASSERT_TRUE(set.loaded) << what;
        check(set.models[1], [&] { set.warmUp(); }, what);
    };
    const auto checkPair = [&](auto& pair, const char* what) {
        ASSERT_TRUE(pair.loaded) << what;
        check(pair.modelsA[0], [&] { pair.warmUp(); }, what);
        check(pair.modelsB[1], [&] { pair.warmUp(); }, what);
    };
    checkSet(processor->models.tubeLstm32, "tube 32");
    checkSet(processor->models.tubeLstm64, "tube 64");
    checkSet(processor->models.tubeLstm96, "tube 96");
    checkPair(processor->models.transLstm32, "transformer 32");
    checkPair(processor->models.transLstm64, "transformer 64");
    checkPair(processor->models.transLstm96, "transformer 96");
}

// Through the chain: a mode change after audio leaves every network warmed, so
// the first silent sample of the new mode is one step from the warmed state.
TEST(TubeTransformerStages, ModeChangeStartsFromTheWarmedState)
{
    auto processor = makePrepared(sampleRate, blockSize, 0);
    processor->compatibleMode.store(true);
    quietChain(*processor);
    setPlain(*processor, ParamIds::modelMode, 2.0f);
    setPlain(*processor, ParamIds::tubeBypass, 1.0f);
    setPlain(*processor, ParamIds::tubeDrive, 30.0f);
    setPlain(*processor, ParamIds::transTolerance, 80.0f);
    const auto noise = noiseBlock<double>(4096, 3);
    processInHostBlocks(*processor, noise, blockSize);

    // One silent sample in "Professional+" with the tube switched off: the
    // transformer's input is {0, c}, the tube's networks are warmed but idle.
    // The switch first fades out over one de-click fade with the old mode.
    setPlain(*processor, ParamIds::modelMode, 3.0f);
    processInHostBlocks(*processor, silence<double>(2, Declick::fadeLengthFor(sampleRate)), blockSize);
    processInHostBlocks(*processor, silence<double>(2, 1), 1);

    const auto expectWarmedThenSteps = [](const LstmModel64& model, int steps, float conditioning,
                                          const char* what) {
        auto fresh = std::make_unique<LstmModel64>(model);
        alignas(32) const float zeros[8] {};
        resetAndWarmUpLstm(builtInWarmUpSteps, zeros, *fresh);
        alignas(32) const float input[8] { 0.0f, conditioning };
        for (int n = 0; n < steps; ++n)
            runLstmModel(*fresh, input);
        EXPECT_EQ(std::memcmp(&model, fresh.get(), sizeof(LstmModel64)), 0) << what;
    };
    for (int c = 0; c < 2; ++c)
    {
        expectWarmedThenSteps(processor->models.tubeLstm64.models[c], 0, 0.3f, "tube");
        expectWarmedThenSteps(processor->models.transLstm64.modelsA[c], 1, 0.8f, "transformer A");
        expectWarmedThenSteps(processor->models.transLstm64.modelsB[c], 0, 0.8f, "transformer B");
    }
}

namespace
{
// A head of zero weights gives its bias whatever the net computes.
template <int C, int L>
void useConstantHeads(FilmModelGroup<C, L>& group, float tubeHeadBias, float transBiasA, float transBiasB, float norm,
                      bool residual)
{
    group.tubeResidual = group.residualA = group.residualB = residual;
    for (FilmHead* head : { &group.tubeHead, &group.headA, &group.headB })
        head->weights.assign(static_cast<size_t>(C), 0.0f);
    group.tubeHead.bias = tubeHeadBias;
    group.headA.bias = transBiasA;
    group.headB.bias = transBiasB;
    group.tubeNorm = norm;
    group.normA = norm + 0.1f;
    group.normB = norm + 0.2f;
    group.tubeRest = {}; // the shipped documents' rest tables describe other heads
    group.restA = {};
    group.restB = {};
}
} // namespace

// Each Hybrid mode runs its own FiLM group (y = x + s·out for residual nets,
// s·out for plain ones, the transformer's times the normaliser); a group whose
// tube model is missing leaves the tube to the hidden-32 LSTM while its
// transformer pair still runs.
TEST(TubeTransformerStages, HybridModesRunTheirFilmGroup)
{
    struct Case
    {
        int mode;
        bool tubeFilmLoaded;
        bool patternB;
        float tubeBias, biasA, biasB, norm;
        bool residual;
    };
    const Case cases[] {
        { 1, true, false, 0.012f, 0.013f, 0.014f, 0.5f, true },  { 5, true, true, 0.021f, 0.022f, 0.023f, 0.6f, true },
        { 6, true, false, 0.031f, 0.032f, 0.033f, 0.7f, true },  { 6, true, true, 0.031f, 0.032f, 0.033f, 0.7f, true },
        { 1, false, false, 0.012f, 0.013f, 0.014f, 0.5f, true }, { 1, true, true, 0.012f, 0.013f, 0.014f, 0.5f, false },
        { 6, true, false, 0.031f, 0.032f, 0.033f, 0.7f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", tube FiLM " << c.tubeFilmLoaded
                                        << (c.residual ? ", residual" : ", plain"));
        auto processor = makePrepared(sampleRate, blockSize, 0);
        quietChain(*processor);
        auto& p = *processor;
        ASSERT_TRUE(p.models.film16.pairLoaded && p.models.film24.pairLoaded && p.models.film8.pairLoaded); // shipped documents
        useKnownNetworks(p, {});
        useConstantHeads(p.models.film16, c.tubeBias, c.biasA, c.biasB, c.norm, c.residual);
        useConstantHeads(p.models.film24, c.tubeBias, c.biasA, c.biasB, c.norm, c.residual);
        useConstantHeads(p.models.film8, c.tubeBias, c.biasA, c.biasB, c.norm, c.residual);
        for (auto* flag : { &p.models.film16.tubeLoaded, &p.models.film24.tubeLoaded, &p.models.film8.tubeLoaded })
            *flag = c.tubeFilmLoaded;
        for (auto* flag : { &p.models.film16.pairLoaded, &p.models.film24.pairLoaded, &p.models.film8.pairLoaded })
            *flag = true;
        const auto out = runStagesApart(p, c.mode, c.patternB);

        expectStageOutputs(
            out,
            [&](float x) {
                return c.tubeFilmLoaded ? neuralWet(x, c.norm, c.tubeBias, c.residual)
                                        : neuralWet(x, tubeNorm[0], tubeBias[0], true);
            },
            [&](float x) {
                return neuralWet(x, c.norm + (c.patternB ? 0.2f : 0.1f), c.patternB ? c.biasB : c.biasA, c.residual);
            });
    }
}

// Whether a net's history holds nothing but `silentSteps` pairs of (0, cond)
// since it was cleared: a copy of it and a copy cleared and stepped here give
// the same skip sums for a probe.
template <int C, int L>
bool historyIsClearSince(const FilmNet<C, L>& net, int silentSteps = 0, float conditioning = 0.0f)
{
    auto probed = std::make_unique<FilmNet<C, L>>(net);
    auto cleared = std::make_unique<FilmNet<C, L>>(net);
    resetFilmHistory(*cleared);
    std::vector<float> scratch(static_cast<size_t>(C));
    for (int i = 0; i < silentSteps; ++i)
    {
        const float pair[2] { 0.0f, conditioning };
        filmConvStack(*cleared, pair, scratch.data(), 1);
    }
    std::vector<float> pairs;
    for (int i = 0; i < 64; ++i)
        pairs.insert(pairs.end(), { 0.3f * std::sin(0.2f * static_cast<float>(i)), 0.5f });
    std::vector<float> a(64 * C), b(64 * C);
    filmConvStack(*probed, pairs.data(), a.data(), 64);
    filmConvStack(*cleared, pairs.data(), b.data(), 64);
    return a == b;
}

// The FiLM histories run on the built-in copy even when the engine holds the
// LSTMs, and they start again whenever the chain does: after leaving the main
// bypass, after a factor change and after a mode change.
TEST(TubeTransformerStages, FilmHistoriesStartAgainWithTheChain)
{
    const auto noise = noiseBlock<double>(3000, 11);

    const std::pair<const char*, float> events[] { { ParamIds::bypass, 1.0f }, { ParamIds::oversample, 2.0f },
                                                   { ParamIds::modelMode, 2.0f } };
    for (const auto& [id, value] : events)
    {
        SCOPED_TRACE(id);
        // The edge of a factor change is a silent sub-block that runs no stage;
        // a mode change takes effect with the next sample, which the
        // transformer's nets then hold: at 1x, with the tube off and every line
        // flushed by silence, that sample reaches them as 0. Leaving the bypass
        // resets the chain and runs it from there on (the output crosses over
        // from the bypassed input), so the nets hold the two silent samples
        // since, at 2x four steps.
        const bool modeChange = std::strcmp(id, ParamIds::modelMode) == 0;
        const bool bypassEdge = std::strcmp(id, ParamIds::bypass) == 0;
        const int transformerSteps = modeChange ? 2 : bypassEdge ? 4 : 0;
        const int tubeSteps = bypassEdge ? 4 : 0;
        auto processor = makePrepared(sampleRate, blockSize, modeChange ? 0 : 1);
        quietChain(*processor);
        setPlain(*processor, ParamIds::modelMode, 6.0f);
        setPlain(*processor, ParamIds::tubeBypass, modeChange ? 1.0f : 0.0f);
        setPlain(*processor, ParamIds::transTolerance, 40.0f);
        processInHostBlocks(*processor, noise, blockSize);
        processInHostBlocks(*processor, silence<double>(2, settleSamples), blockSize);
        auto& group = processor->models.film8;
        ASSERT_FALSE(historyIsClearSince(group.netsA[1])) << "the noise ran";

        const float before = processor->getValueTreeState().getRawParameterValue(id)->load();
        // Each switch first fades out with the settings it had, over one
        // de-click fade; the change itself takes effect in the sample after
        // it. A mode change back arrives while that de-click is silent, so it
        // takes effect at once: the mode is back for both samples, which the
        // nets then hold. A factor change back fades out (at the new factor)
        // and switches again.
        const int fade = Declick::fadeLengthFor(sampleRate);
        setPlain(*processor, id, value);
        processInHostBlocks(*processor, silence<double>(2, fade + 1), 1);
        setPlain(*processor, id, before);
        const bool factorChange = std::strcmp(id, ParamIds::oversample) == 0;
        processInHostBlocks(*processor, silence<double>(2, factorChange ? fade + 1 : 2), 1);

        for (const auto* net : { &group.netsA[0], &group.netsA[1] })
            EXPECT_TRUE(historyIsClearSince(*net, transformerSteps, 0.4f));
        if (!modeChange)
        {
            for (const auto* net : { &group.tubeNets[0], &group.tubeNets[1] })
                EXPECT_TRUE(historyIsClearSince(*net, tubeSteps, 0.5f));
        }
    }
}

// A render is reproducible: two instances with the same settings give the
// same bits for the same audio in every mode, whichever copy runs the models.
TEST(TubeTransformerStages, EveryModeRendersReproducibly)
{
    const auto noise = noiseBlock<float>(4000, 5);

    for (int mode = 0; mode <= 6; ++mode)
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        std::vector<std::vector<float>> renders[2];
        for (auto& render : renders)
        {
            auto processor = makePrepared(sampleRate, blockSize, 1);
            setPlain(*processor, ParamIds::modelMode, static_cast<float>(mode));
            render = processInHostBlocks(*processor, noise, blockSize);
        }
        EXPECT_TRUE(renders[0] == renders[1]);
    }
}
