/*
 * Tests that the LSTM model for hidden sizes 32, 64 and 96 matches a double-precision reference
 * cell, golden outputs of trained documents and a closed form, and that reset, warm-up, input
 * sanitising, weight setters, the AVX2 build and the stereo pair all give the same bits as plain
 * forward passes. A document goes through readLstmDocument and setLstmModelWeights into a model,
 * and each step packs a sample and a conditioning value into lanes 0 and 1 of an eight-float
 * input. Every model carries recurrent h and c between steps, so tests that compare two models
 * build both from one document and feed them identical sequences from the start.
 */
#include "engine/LstmModel.h"
#include "IsaBuilds.h"
#include "LstmTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

using lstm_test::makeDocument;
using lstm_test::ReferenceLstm;
using nlohmann::json;

namespace
{
template <int H>
std::unique_ptr<LstmModel<H>> modelFrom(const json& document)
{
    // Allocated on the heap and initialised by constructLstmModel before any weights are set.
    auto model = std::make_unique<LstmModel<H>>();
    constructLstmModel(*model);
    LstmWeights w;
    DenseWeights d;
    float norm = 0.0f;
    bool residual = false;
    // The norm factor and residual flag are read but not used here; EXPECT_TRUE records a failed
    // read or set but still returns the model, so later checks run on whatever was loaded.
    EXPECT_TRUE(readLstmDocument(document, H, w, d, norm, residual));
    EXPECT_TRUE(setLstmModelWeights(*model, w, d));
    return model;
}

// One overload per hidden size, so step<H> reaches the matching non-template entry point by
// overload resolution.
float run(LstmModel<32>& m, const float* x) { return runLstmModel32(m, x); }
float run(LstmModel<64>& m, const float* x) { return runLstmModel64(m, x); }
float run(LstmModel<96>& m, const float* x) { return runLstmModel96(m, x); }

template <int H>
float step(LstmModel<H>& m, float sample, float conditioning)
{
    // Aggregate initialisation zeroes lanes 2 to 7; the model reads only the first two.
    const float x[8] = { sample, conditioning };
    return run(m, x);
}

// A test signal that sweeps the gates through their saturated and linear parts.
float testSample(int n)
{
    // Peak amplitude stays under 1.9; the two sines repeat about every 126 and 20 samples, so 400
    // steps cover several cycles of each.
    return 1.5f * std::sin(0.05f * static_cast<float>(n)) + 0.4f * std::sin(0.31f * static_cast<float>(n) + 1.0f);
}

template <int H>
void expectMatchesReference(unsigned seed)
{
    const auto document = makeDocument(H, 2, seed);
    auto model = modelFrom<H>(document);
    ReferenceLstm reference(document);

    double worst = 0.0;
    for (int n = 0; n < 400; ++n)
    {
        const float sample = testSample(n);
        // Conditioning ramps from 0 to 1 over 50 steps and restarts: n = 49 gives 1.0, n = 50
        // gives 0.0.
        const float conditioning = static_cast<float>(n % 50) / 49.0f;
        const double expected = reference.step(sample, conditioning);
        const float actual = step(*model, sample, conditioning);
        // The float output is promoted to double for the difference with the reference.
        worst = std::max(worst, std::abs(actual - expected));
    }
    // Single precision against double over 400 recurrent steps.
    EXPECT_LT(worst, 2e-5) << "hidden size " << H;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

TEST(LstmModel, MatchesTextbookLstmAtEveryHiddenSize)
{
    expectMatchesReference<32>(1);
    expectMatchesReference<64>(2);
    expectMatchesReference<96>(3);
}

// Trained networks' outputs, computed by the training framework itself from
// the shipped documents (tools/models), sample by sample from a zero state.
TEST(LstmModel, MatchesTheTrainingFrameworkOnShippedDocuments)
{
    struct Case
    {
        const char* golden;
        const char* document;
        int hidden;
    };
    const Case cases[] = {
        { "golden_model_tube_R_lstm_sd.json", "model_tube_R_lstm_sd.json", 32 },
        { "golden_default_model.json", "default_model.json", 32 },
        { "golden_model_trans_A_lstm_sd_64.json", "model_trans_A_lstm_sd_64.json", 64 },
        { "golden_model_trans_B_lstm_sd_96.json", "model_trans_B_lstm_sd_96.json", 96 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.golden);
        const auto golden = lstm_test::readJsonFile(lstm_test::dataPath(c.golden));
        const auto document = lstm_test::readJsonFile(lstm_test::resourcePath(c.document));
        ASSERT_FALSE(golden.is_null());
        ASSERT_EQ(golden.at("hidden_size").get<int>(), c.hidden);

        const auto input = golden.at("input").get<std::vector<float>>();
        const auto expected = golden.at("output").get<std::vector<float>>();
        // Golden files with a null conditioning entry run with conditioning 0 at every sample.
        std::vector<float> conditioning(input.size(), 0.0f);
        if (!golden.at("conditioning").is_null())
            conditioning = golden.at("conditioning").get<std::vector<float>>();
        ASSERT_EQ(expected.size(), input.size());

        std::vector<float> actual;
        if (c.hidden == 32)
        {
            auto m = modelFrom<32>(document);
            for (std::size_t n = 0; n < input.size(); ++n)
                actual.push_back(step(*m, input[n], conditioning[n]));
        }
        else if (c.hidden == 64)
        {
            auto m = modelFrom<64>(document);
            for (std::size_t n = 0; n < input.size(); ++n)
                actual.push_back(step(*m, input[n], conditioning[n]));
        }
        else
        {
            auto m = modelFrom<96>(document);
            for (std::size_t n = 0; n < input.size(); ++n)
                actual.push_back(step(*m, input[n], conditioning[n]));
        }

        std::size_t mismatches = 0;
        for (std::size_t n = 0; n < input.size(); ++n)
            if (!(std::abs(actual[n] - expected[n]) <= 1e-5 + 1e-4 * std::abs(expected[n])))
                ++mismatches;
        EXPECT_EQ(mismatches, 0u) << "first sample: " << actual[0] << " against " << expected[0];
    }
}

// With zero input and recurrent weights every gate is constant: i, f, o the
// sigmoids of their biases, g the tanh of its bias. Then c(n) = i·g·(1 - f^n)
// / (1 - f) and h(n) = o·tanh(c(n)). Distinct biases per gate block catch a
// block placed in the wrong gate.
TEST(LstmModel, ZeroWeightsFollowTheClosedForm)
{
    constexpr int H = 32;
    json document = makeDocument(H, 2, 7);
    for (auto& row : document["lstm.weight_ih_l0"])
        for (auto& v : row)
            v = 0.0;
    for (auto& row : document["lstm.weight_hh_l0"])
        for (auto& v : row)
            v = 0.0;
    // r / H picks the gate block and r % H the unit: with H = 32, r = 40 is forget-gate unit 8
    // with bias 1.7 + 0.08 = 1.78.
    const double blockBias[4] = { 0.8, 1.7, -0.6, 0.3 }; // input, forget, cell candidate, output
    for (int r = 0; r < 4 * H; ++r)
    {
        const double spread = 0.01 * (r % H);
        document["lstm.bias_ih_l0"][r] = blockBias[r / H] + spread;
        // Zero recurrent-side biases leave bias_ih as the whole gate bias, as the closed form
        // below assumes.
        document["lstm.bias_hh_l0"][r] = 0.0;
    }
    auto model = modelFrom<H>(document);

    const auto weights = document["linear.weight"][0].get<std::vector<double>>();
    const double bias = document["linear.bias"][0].get<double>();
    auto sigmoid = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };

    for (int n = 1; n <= 300; ++n)
    {
        // Steps start at n = 1 because after the first step c = i·g, which the formula gives for n
        // = 1.
        const float actual = step(*model, testSample(n), 0.5f); // inputs carry no weight
        double expected = bias;
        for (int j = 0; j < H; ++j)
        {
            const double spread = 0.01 * j;
            const double i = sigmoid(blockBias[0] + spread), f = sigmoid(blockBias[1] + spread);
            const double g = std::tanh(blockBias[2] + spread), o = sigmoid(blockBias[3] + spread);
            // Sum of the geometric series from c(n) = f·c(n-1) + i·g with c(0) = 0.
            const double c = i * g * (1.0 - std::pow(f, n)) / (1.0 - f);
            expected += weights[j] * o * std::tanh(c);
        }
        ASSERT_NEAR(actual, expected, 2e-6 * (1.0 + std::abs(expected))) << "step " << n;
    }
}

// A model only constructed, with no weights set, outputs zero; setting denseBias then shows the
// output is that bias alone and fills every output lane.
TEST(LstmModel, UnloadedModelOutputsZeroAndDenseBiasAlone)
{
    auto model = std::make_unique<LstmModel<64>>();
    constructLstmModel64(*model);
    EXPECT_EQ(step(*model, 0.7f, 0.2f), 0.0f);
    EXPECT_EQ(step(*model, -3.0f, 1.0f), 0.0f);

    model->denseBias = 0.25f;
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(step(*model, testSample(n), 0.5f), 0.25f);
    for (float lane : model->output)
        EXPECT_EQ(lane, 0.25f);
}

TEST(LstmModel, ResetReproducesTheSameOutputsBitForBit)
{
    auto model = modelFrom<96>(makeDocument(96, 2, 11));
    std::vector<float> first;
    for (int n = 0; n < 100; ++n)
        first.push_back(step(*model, testSample(n), 0.3f));

    // Only the layer state is reset; identical outputs afterwards show that is all the step
    // carries over.
    resetLstmState96(model->layer);
    for (int n = 0; n < 100; ++n)
        ASSERT_TRUE(sameBits(step(*model, testSample(n), 0.3f), first[n])) << n;
}

TEST(LstmModel, WarmUpEqualsTheSameNumberOfForwardPasses)
{
    const auto document = makeDocument(64, 2, 12);
    auto warmed = modelFrom<64>(document);
    auto stepped = modelFrom<64>(document);
    const float zero[8] = {};

    // Compares warm-up against 512 explicit zero-input passes byte for byte in h, c and the output
    // lanes.
    warmUpLstm64(512, zero, *warmed);
    for (int n = 0; n < 512; ++n)
        runLstmModel64(*stepped, zero);

    EXPECT_EQ(std::memcmp(warmed->layer.h, stepped->layer.h, sizeof warmed->layer.h), 0);
    EXPECT_EQ(std::memcmp(warmed->layer.c, stepped->layer.c, sizeof warmed->layer.c), 0);
    EXPECT_EQ(std::memcmp(warmed->output, stepped->output, sizeof warmed->output), 0);
}

TEST(LstmModel, InputLanesBeyondTheTwoModelInputsAreIgnored)
{
    const auto document = makeDocument(32, 2, 13);
    auto clean = modelFrom<32>(document);
    auto noisy = modelFrom<32>(document);
    for (int n = 0; n < 50; ++n)
    {
        const float x[8] = { testSample(n), 0.4f };
        // The junk lanes include a NaN and 1e30, so any use of lanes 2 to 7 would show in the
        // output bits.
        const float withJunk[8] = { testSample(n), 0.4f, 5.0f, -7.0f, 1e30f, std::nanf(""), 3.0f, 0.5f };
        ASSERT_TRUE(sameBits(runLstmModel32(*clean, x), runLstmModel32(*noisy, withJunk))) << n;
    }
}

// A non-finite sample must not leave the recurrent state NaN: it is taken as 0.
TEST(LstmModel, NonFiniteInputIsTakenAsZero)
{
    const auto document = makeDocument(32, 2, 14);
    auto model = modelFrom<32>(document);
    auto reference = modelFrom<32>(document);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (int n = 0; n < 30; ++n)
    {
        // Bad samples fall on n = 1, 5, 9, ... and cycle through bad[n % 3]: n = 1 gives infinity,
        // n = 5 minus infinity, n = 9 NaN. Bad conditioning falls on n = 3, 10, 17.
        const float sample = n % 4 == 1 ? bad[n % 3] : testSample(n);
        const float conditioning = n % 7 == 3 ? bad[n % 3] : 0.6f;
        const float y = step(*model, sample, conditioning);
        // The reference model gets the same inputs with non-finite values replaced by 0, so equal
        // bits show the replacement is exactly zero.
        const float expected = step(*reference, std::isfinite(sample) ? sample : 0.0f,
                                    std::isfinite(conditioning) ? conditioning : 0.0f);
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_TRUE(sameBits(y, expected)) << n;
    }
}

// The document without the conditioning input gets a zero second row: the
// conditioning value then has no effect.
TEST(LstmModel, OneInputDocumentIgnoresTheConditioningValue)
{
    // With one input each weight_ih row has a single entry, and the reference cell reads only
    // x[0].
    const auto document = makeDocument(32, 1, 15);
    auto a = modelFrom<32>(document);
    auto b = modelFrom<32>(document);
    ReferenceLstm reference(document);
    for (int n = 0; n < 100; ++n)
    {
        const float ya = step(*a, testSample(n), 0.0f);
        const float yb = step(*b, testSample(n), 0.9f);
        ASSERT_TRUE(sameBits(ya, yb)) << n;
        ASSERT_NEAR(ya, reference.step(testSample(n), 0.0), 2e-5) << n;
    }
}

TEST(LstmModel, SettersRefuseWrongShapesAndLeaveTheModelAlone)
{
    auto model = std::make_unique<LstmModel<32>>();
    constructLstmModel32(*model);
    // Each argument breaks one shape rule for H = 32: three input rows, rows of 127 instead of
    // 128, 64 recurrent rows of 256, a bias of 127, two dense rows.
    const FloatRows threeInputs(3, std::vector<float>(128, 1.0f));
    const FloatRows shortRows(2, std::vector<float>(127, 1.0f));
    const FloatRows recurrent64(64, std::vector<float>(256, 1.0f));
    const FloatRows denseTwoRows(2, std::vector<float>(32, 1.0f));

    EXPECT_FALSE(setLstmInputWeights32(model->layer, threeInputs));
    EXPECT_FALSE(setLstmInputWeights32(model->layer, shortRows));
    EXPECT_FALSE(setLstmInputWeights32(model->layer, {}));
    EXPECT_FALSE(setLstmRecurrentWeights32(model->layer, recurrent64));
    EXPECT_FALSE(setLstmBias32(model->layer, std::vector<float>(127, 1.0f)));
    EXPECT_FALSE(setDenseWeights32(*model, denseTwoRows));
    // Zero output after every refusal shows no setter left partial weights in the model.
    EXPECT_EQ(step(*model, 0.5f, 0.5f), 0.0f);
}

// Gate blocks of the document land in the right gate arrays: row j of block
// b of the input weights becomes column j of that gate.
TEST(LstmModel, SettersPlaceGateBlocksFromTheDocumentOrder)
{
    constexpr int H = 32;
    LstmWeights w;
    w.W.assign(2, std::vector<float>(4 * H));
    w.U.assign(H, std::vector<float>(4 * H));
    w.b.assign(4 * H, 0.0f);
    // Each value encodes its source as 1000·row + column, all exactly representable in float:
    // Wf[1][j] must hold 1000 + H + j, row 1, column j of the forget block.
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 4 * H; ++col)
            w.W[r][col] = static_cast<float>(1000 * r + col);
    for (int k = 0; k < H; ++k)
        for (int col = 0; col < 4 * H; ++col)
            w.U[k][col] = static_cast<float>(1000 * k + col);
    for (int col = 0; col < 4 * H; ++col)
        w.b[col] = static_cast<float>(col);

    auto model = std::make_unique<LstmModel<H>>();
    ASSERT_TRUE(setLstmInputWeights32(model->layer, w.W));
    ASSERT_TRUE(setLstmRecurrentWeights32(model->layer, w.U));
    ASSERT_TRUE(setLstmBias32(model->layer, w.b));
    const auto& l = model->layer;
    for (int j = 0; j < H; ++j)
    {
        EXPECT_EQ(l.Wi[1][j], 1000 + j);
        EXPECT_EQ(l.Wf[1][j], 1000 + H + j);
        EXPECT_EQ(l.Wc[1][j], 1000 + 2 * H + j);
        EXPECT_EQ(l.Wo[1][j], 1000 + 3 * H + j);
        EXPECT_EQ(l.Ui[5][j], 5000 + j);
        EXPECT_EQ(l.Uf[5][j], 5000 + H + j);
        EXPECT_EQ(l.Uc[5][j], 5000 + 2 * H + j);
        EXPECT_EQ(l.Uo[5][j], 5000 + 3 * H + j);
        EXPECT_EQ(l.bi[j], j);
        EXPECT_EQ(l.bf[j], H + j);
        EXPECT_EQ(l.bc[j], 2 * H + j);
        EXPECT_EQ(l.bo[j], 3 * H + j);
    }
}

TEST(LstmModel, ArraysAreAlignedToTheBatchWidth)
{
    auto model = std::make_unique<LstmModel<96>>();
    // 32 bytes is one batch of eight floats.
    const auto aligned = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 32 == 0; };
    EXPECT_TRUE(aligned(model->input));
    EXPECT_TRUE(aligned(model->denseWeights));
    EXPECT_TRUE(aligned(model->layer.h));
    EXPECT_TRUE(aligned(model->layer.Uc));
    EXPECT_TRUE(aligned(model->layer.c));
}

// The single-gate products give the same sums as the fused pass of the step:
// grouping the gates into passes must not change the order of any sum.
TEST(LstmModel, SingleGateProductsMatchTheStep)
{
    auto model = modelFrom<64>(makeDocument(64, 2, 16));
    for (int n = 0; n < 10; ++n)
        step(*model, testSample(n), 0.2f);

    auto& l = model->layer;
    float recurrent[64];
    float kernel[64];
    const float x[8] = { 0.3f, 0.7f };
    // Cell-candidate products computed alone from the state before the step; the comparison relies
    // on the step leaving that gate's products in recurrentOut and kernelOut.
    lstmRecurrentMatMul64(l.h, l.Uc, recurrent);
    lstmKernelMatMul64(x, l.Wc, kernel);

    const auto cBefore = std::vector<float>(std::begin(l.c), std::end(l.c));
    step(*model, 0.3f, 0.7f);
    EXPECT_EQ(std::memcmp(recurrent, l.recurrentOut, sizeof recurrent), 0);
    EXPECT_EQ(std::memcmp(kernel, l.kernelOut, sizeof kernel), 0);
    // A changed cell state shows the step really ran on the new input.
    EXPECT_NE(std::vector<float>(std::begin(l.c), std::end(l.c)), cBefore);
}

// The vector build runs the same arithmetic as the baseline copy: the same
// fused multiply-adds, the same summation orders, hence the same bits.
TEST(LstmModel, VectorBuildAgreesWithTheBaselineBitForBit)
{
    if (!avx2BuildRunsHere())
        GTEST_SKIP() << "no AVX2 with FMA on this processor";

    // sizeof model is sizeof(LstmModel<H>), which the AVX2 side requires; it copies the model's
    // current state before the baseline loop steps the same object, so both start from one state.
    auto check = [](auto& model, int hidden) {
        constexpr int steps = 600;
        std::vector<float> inputs;
        for (int n = 0; n < steps; ++n)
        {
            // Pairs are interleaved as sample then conditioning, the order the AVX2 runner reads
            // at 2n and 2n + 1.
            inputs.push_back(2.5f * testSample(n));
            inputs.push_back(static_cast<float>(n % 97) / 96.0f);
        }
        std::vector<float> vectorOutputs(steps);
        runInAvx2Build(hidden, &model, sizeof model, inputs.data(), steps, vectorOutputs.data());
        for (int n = 0; n < steps; ++n)
            ASSERT_TRUE(sameBits(step(model, inputs[2 * n], inputs[2 * n + 1]), vectorOutputs[n]))
                << "hidden " << hidden << " step " << n;
    };
    // The temporary unique_ptr lives until the end of the full expression, so the dereferenced
    // model stays valid through check.
    check(*modelFrom<32>(makeDocument(32, 2, 21, 0.6)), 32);
    check(*modelFrom<64>(makeDocument(64, 2, 22, 0.4)), 64);
    check(*modelFrom<96>(makeDocument(96, 2, 23, 0.3)), 96);
    check(*modelFrom<32>(lstm_test::readJsonFile(lstm_test::resourcePath("model_tube_R_lstm_sd.json"))), 32);
}

// Both channels of a stereo model in one pass over the shared weights give the
// bits of two separate forward passes.
TEST(LstmModel, StereoPairStepEqualsTwoSingleSteps)
{
    // Four models from one document: two stepped together by runLstmModelPair and two stepped
    // alone as their references.
    const auto document = makeDocument(96, 2, 31);
    auto left = modelFrom<96>(document);
    auto right = modelFrom<96>(document);
    auto leftAlone = modelFrom<96>(document);
    auto rightAlone = modelFrom<96>(document);
    for (int n = 0; n < 200; ++n)
    {
        const float xl[8] = { testSample(n), 0.3f };
        // The right channel gets a different, shifted and scaled signal so the two channels'
        // states diverge.
        const float xr[8] = { -0.7f * testSample(n + 5), 0.3f };
        float y[2];
        runLstmModelPair(*left, *right, xl, xr, y);
        ASSERT_TRUE(sameBits(y[0], runLstmModel96(*leftAlone, xl))) << n;
        ASSERT_TRUE(sameBits(y[1], runLstmModel96(*rightAlone, xr))) << n;
    }
    // Beyond equal outputs, the right model's cell state and output lanes after the pair steps
    // match those of its solo twin.
    EXPECT_EQ(std::memcmp(right->layer.c, rightAlone->layer.c, sizeof right->layer.c), 0);
    EXPECT_EQ(std::memcmp(right->output, rightAlone->output, sizeof right->output), 0);
}
