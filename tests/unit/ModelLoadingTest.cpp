/*
 * Checks that the processor loads every shipped model and filter document from the resources
 * directory, and how its loaders fall back or reject when given other documents. Helpers read JSON
 * files, build random hidden-32 LSTM documents, and reduce either a document or a loaded model to
 * a Signature (norm, residual flag and three weights), so the two can be compared directly. One
 * processor is made for the whole suite and serves the read-only tests. Tests that rerun loaders
 * make an instance of their own and load marker documents first, so a rejected load shows up as an
 * unchanged marker signature.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

using nlohmann::json;

namespace
{
// A missing file yields empty text, and json::parse throws on that as on any malformed text, so a
// bad path fails the test instead of giving an empty document.
json readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

json resource(const char* fileName)
{
    return readFile(std::string(QUILLMERE_RESOURCES_DIR) + "/" + fileName);
}

// at() throws when "__metadata__" or "norm_factor" is absent, so a shipped file lacking either
// fails here rather than quietly matching a loader default.
float shippedNorm(const char* fileName)
{
    return resource(fileName).at("__metadata__").at("norm_factor").get<float>();
}

bool shippedResidual(const char* fileName)
{
    return resource(fileName).at("__metadata__").at("residual").get<bool>();
}

// A hidden-32 document with random weights, the given number of inputs and
// metadata.
json makeDocument(int inputs, unsigned seed, json metadata)
{
    // Gate matrices have 4 * H rows, stacked input, forget, cell, output, so row 40 is forget unit
    // 8 (32 + 8) and row 100 is output unit 4 (96 + 4).
    constexpr int H = 32;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.4f, 0.4f);
    // Every call draws from the one generator in order, so a given seed and input count always
    // rebuild the same document; the one-input case relies on building it twice.
    auto rows = [&](int count, int length) {
        json m = json::array();
        for (int r = 0; r < count; ++r)
        {
            json row = json::array();
            for (int k = 0; k < length; ++k)
                row.push_back(uniform(random));
            m.push_back(row);
        }
        return m;
    };
    json d;
    d["lstm.weight_ih_l0"] = rows(4 * H, inputs);
    d["lstm.weight_hh_l0"] = rows(4 * H, H);
    // A single row of 4 * H values, taken out of its wrapping array as a flat bias vector.
    d["lstm.bias_ih_l0"] = rows(1, 4 * H)[0];
    d["lstm.bias_hh_l0"] = rows(1, 4 * H)[0];
    d["linear.weight"] = rows(1, H);
    d["linear.bias"] = rows(1, 1)[0];
    // Null metadata leaves "__metadata__" out altogether; the loader then gives norm 1 and
    // residual false, as the expectations below show.
    if (!metadata.is_null())
        d["__metadata__"] = std::move(metadata);
    return d;
}

// What identifies a loaded hidden-32 model: its norm, residual flag and a few
// weights as the document holds them.
struct Signature
{
    float norm;
    bool residual;
    float inputWeight;     // "lstm.weight_ih_l0"[40][0], the forget gate's unit 8
    float recurrentWeight; // "lstm.weight_hh_l0"[100][7], the output gate's unit 4
    float denseBias;

    // Exact float comparison: a loaded weight is expected to equal the document's value once
    // converted to float.
    bool operator==(const Signature& o) const
    {
        return norm == o.norm && residual == o.residual && inputWeight == o.inputWeight
               && recurrentWeight == o.recurrentWeight && denseBias == o.denseBias;
    }
};

Signature signatureOf(const json& d, float norm, bool residual)
{
    // The norm and residual are passed in rather than read, because a document may have no
    // metadata and the expected values are then the loader's defaults.
    return { norm, residual, d["lstm.weight_ih_l0"][40][0].get<float>(), d["lstm.weight_hh_l0"][100][7].get<float>(),
             d["linear.bias"][0].get<float>() };
}

Signature signatureOf(const LstmModel32& m, float norm, bool residual)
{
    // The loaded layer is indexed input or hidden first, unit second, so Wf[0][8] is document row
    // 40, column 0, and Uo[7][4] is recurrent row 100, column 7.
    return { norm, residual, m.layer.Wf[0][8], m.layer.Uo[7][4], m.denseBias };
}

std::ostream& operator<<(std::ostream& out, const Signature& s)
{
    return out << "norm " << s.norm << " residual " << s.residual << " weights " << s.inputWeight << " "
               << s.recurrentWeight << " " << s.denseBias;
}

bool sameModel(const LstmModel32& a, const LstmModel32& b)
{
    // Only the forget input weights, the cell recurrent weights and the dense layer are compared,
    // byte for byte; the other gate matrices are not checked.
    return std::memcmp(&a.layer.Wf, &b.layer.Wf, sizeof a.layer.Wf) == 0
           && std::memcmp(&a.layer.Uc, &b.layer.Uc, sizeof a.layer.Uc) == 0
           && std::memcmp(&a.denseWeights, &b.denseWeights, sizeof a.denseWeights) == 0
           && a.denseBias == b.denseBias;
}

class ModelLoadingTest : public ::testing::Test
{
protected:
    // Constructing the processor loads the shipped documents, so every test in the suite sees them
    // without loading again.
    static void SetUpTestSuite() { shared = std::make_unique<QuillmereProcessor>(); }
    static void TearDownTestSuite() { shared.reset(); }
    static std::unique_ptr<QuillmereProcessor> shared;
};
std::unique_ptr<QuillmereProcessor> ModelLoadingTest::shared;
} // namespace

TEST_F(ModelLoadingTest, EveryShippedModelLoads)
{
    const auto& p = *shared;
    EXPECT_TRUE(p.models.tubeLstm32.loaded);
    EXPECT_TRUE(p.models.transLstm32.loaded);
    EXPECT_TRUE(p.models.tubeLstm64.loaded);
    EXPECT_TRUE(p.models.transLstm64.loaded);
    EXPECT_TRUE(p.models.tubeLstm96.loaded);
    EXPECT_TRUE(p.models.transLstm96.loaded);
    EXPECT_TRUE(p.models.tubeTable.loaded);
    EXPECT_TRUE(p.models.transTableA.loaded);
    EXPECT_TRUE(p.models.transTableB.loaded);

    // Each loaded norm must equal the one in its shipped file's metadata, exactly.
    const float tubeNorm = shippedNorm("model_tube_R_lstm_sd.json");
    const float normA = shippedNorm("model_trans_A_lstm_sd.json");
    const float normB = shippedNorm("model_trans_B_lstm_sd.json");
    EXPECT_EQ(p.models.tubeLstm32.norm, tubeNorm);
    EXPECT_EQ(p.models.tubeLstm64.norm, shippedNorm("model_tube_R_lstm_sd_64.json"));
    EXPECT_EQ(p.models.tubeLstm96.norm, shippedNorm("model_tube_R_lstm_sd_96.json"));
    EXPECT_EQ(p.models.transLstm32.normA, normA);
    EXPECT_EQ(p.models.transLstm32.normB, normB);
    EXPECT_EQ(p.models.transLstm64.normA, shippedNorm("model_trans_A_lstm_sd_64.json"));
    EXPECT_EQ(p.models.transLstm64.normB, shippedNorm("model_trans_B_lstm_sd_64.json"));
    EXPECT_EQ(p.models.transLstm96.normA, shippedNorm("model_trans_A_lstm_sd_96.json"));
    EXPECT_EQ(p.models.transLstm96.normB, shippedNorm("model_trans_B_lstm_sd_96.json"));
    // The tube networks compute the stage's output. A transformer pair runs
    // with pattern A's flag, and the shipped pairs agree in theirs.
    for (bool residual : { p.models.tubeLstm32.residual, p.models.tubeLstm64.residual, p.models.tubeLstm96.residual })
        EXPECT_FALSE(residual);
    // Pairs each loaded transformer flag with the file names of its A and B documents.
    const struct
    {
        bool residual;
        const char *a, *b;
    } pairs[] = {
        { p.models.transLstm32.residual, "model_trans_A_lstm_sd.json", "model_trans_B_lstm_sd.json" },
        { p.models.transLstm64.residual, "model_trans_A_lstm_sd_64.json", "model_trans_B_lstm_sd_64.json" },
        { p.models.transLstm96.residual, "model_trans_A_lstm_sd_96.json", "model_trans_B_lstm_sd_96.json" },
    };
    for (const auto& pair : pairs)
    {
        // The loaded flag must equal A's, and B's file must agree with A's, since the pair keeps
        // only one flag.
        EXPECT_EQ(pair.residual, shippedResidual(pair.a)) << pair.a;
        EXPECT_EQ(shippedResidual(pair.b), shippedResidual(pair.a)) << pair.b;
    }

    // The expansion table keeps its norm at the top level of its document, not under
    // "__metadata__".
    EXPECT_EQ(p.models.expansionTable.normFactorR, resource("expansion_diff_hardware.json")["norm_factor_R"].get<float>());
}

TEST_F(ModelLoadingTest, FilterCornersComeFromTheDocument)
{
    const auto& p = *shared;
    const auto filters = resource("filter_coefficients.json");
    EXPECT_EQ(p.tubeLpfFreq, filters["tube_lpf"]["fc"].get<float>());
    EXPECT_EQ(p.tubeLpfQ, filters["tube_lpf"]["Q"].get<float>());
    EXPECT_EQ(p.xfmrHpfFreq, filters["xfmr_hpf"]["fc"].get<float>());
    EXPECT_EQ(p.xfmrHpfQ, filters["xfmr_hpf"]["Q"].get<float>());
    EXPECT_EQ(p.tubeHpfFreq, filters["tube_hpf"]["fc"].get<float>());
    EXPECT_EQ(p.tubeHpfQ, filters["tube_hpf"]["Q"].get<float>());
    // After loading, each base Q starts equal to the Q read from the document.
    EXPECT_EQ(p.tubeLpfBaseQ, p.tubeLpfQ);
    EXPECT_EQ(p.xfmrHpfBaseQ, p.xfmrHpfQ);
    EXPECT_EQ(p.tubeHpfBaseQ, p.tubeHpfQ);
}

// Both channel instances of every model hold the same weights.
TEST_F(ModelLoadingTest, BothChannelsHoldTheSameModel)
{
    const auto& p = *shared;
    EXPECT_TRUE(sameModel(p.models.tubeLstm32.models[0], p.models.tubeLstm32.models[1]));
    EXPECT_TRUE(sameModel(p.models.transLstm32.modelsA[0], p.models.transLstm32.modelsA[1]));
    EXPECT_TRUE(sameModel(p.models.transLstm32.modelsB[0], p.models.transLstm32.modelsB[1]));
    // A and B must differ, which shows sameModel can tell two models apart.
    EXPECT_FALSE(sameModel(p.models.transLstm32.modelsA[0], p.models.transLstm32.modelsB[0]));
    // sameModel takes only hidden-32 models, so the hidden-96 channels are compared on one
    // recurrent matrix directly.
    EXPECT_EQ(std::memcmp(&p.models.tubeLstm96.models[0].layer.Ui, &p.models.tubeLstm96.models[1].layer.Ui,
                          sizeof p.models.tubeLstm96.models[0].layer.Ui), 0);
}

// The built-in tube model, as loaded from the embedded resource, reproduces
// the training framework's output for that document.
TEST_F(ModelLoadingTest, LoadedTubeModelReproducesTheGoldenOutput)
{
    const auto golden = readFile(std::string(QUILLMERE_DATA_DIR) + "/golden_model_tube_R_lstm_sd.json");
    // A heap copy of channel 1, so that resetting and running it leaves the shared instance's
    // state untouched.
    auto model = std::make_unique<LstmModel32>(shared->models.tubeLstm32.models[1]);
    // The golden output starts from zeroed LSTM state, so the copy must too.
    resetLstmState(model->layer);
    const auto input = golden["input"].get<std::vector<float>>();
    const auto conditioning = golden["conditioning"].get<std::vector<float>>();
    const auto output = golden["output"].get<std::vector<float>>();
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        // Eight inputs: the sample and its conditioning value first, the remaining six zero.
        const float x[8] = { input[n], conditioning[n] };
        // Tolerance of 1e-5 plus 1e-4 of the expected value; for an output of 0.5 that is 6e-5.
        ASSERT_NEAR(runLstmModel32(*model, x), output[n], 1e-5 + 1e-4 * std::abs(output[n])) << n;
    }
}

TEST_F(ModelLoadingTest, TubeFallbackAndRejections)
{
    // Loaders run again on an instance of its own: the shared one stays as shipped.
    auto instance = std::make_unique<QuillmereProcessor>();
    auto& p = *instance;
    const json fallback = resource("default_model.json");
    // Norm 0.5 and residual true differ from every default, so a case that leaves the marker in
    // place is plain to see.
    const json marker = makeDocument(2, 1, { { "norm_factor", 0.5 }, { "residual", true } });
    const json other = makeDocument(2, 2, { { "norm_factor", 2.0 } });
    const auto markerSignature = signatureOf(marker, 0.5f, true);
    const auto fallbackSignature = signatureOf(fallback, 1.0f, false);

    struct Case
    {
        const char* what;
        json tube;
        json fallbackDocument;
        Signature expected;
    };
    // Empty, null and empty-array tube documents take the default; a malformed tube document, a
    // zero norm or wrong-kind metadata is rejected with no fallback; a malformed default matters
    // only when it is needed.
    const Case cases[] = {
        { "empty tube document loads the default", json::object(), fallback, fallbackSignature },
        { "null tube document loads the default", json(), fallback, fallbackSignature },
        { "empty array loads the default", json::array(), fallback, fallbackSignature },
        { "another document", other, fallback, signatureOf(other, 2.0f, false) },
        { "no default either", json::object(), json::object(), markerSignature },
        { "malformed tube document has no fallback", json { { "lstm.weight_ih_l0", 1 } }, fallback, markerSignature },
        { "norm factor 0", makeDocument(2, 3, { { "norm_factor", 0 } }), fallback, markerSignature },
        { "metadata of the wrong kind", makeDocument(2, 3, { { "residual", "yes" } }), fallback, markerSignature },
        { "one-input document", makeDocument(1, 4, json()), fallback, signatureOf(makeDocument(1, 4, json()), 1.0f, false) },
        { "malformed default is not needed", other, json { { "x", 1 } }, signatureOf(other, 2.0f, false) },
        { "malformed default", json::object(), json { { "x", 1 } }, markerSignature },
    };
    for (const auto& c : cases)
    {
        // Reloading and asserting the marker before each case gives every case the same known
        // starting state.
        p.loadTubeLstm32(marker, fallback);
        ASSERT_EQ(signatureOf(p.models.tubeLstm32.models[0], p.models.tubeLstm32.norm, p.models.tubeLstm32.residual), markerSignature);

        p.loadTubeLstm32(c.tube, c.fallbackDocument);
        EXPECT_EQ(signatureOf(p.models.tubeLstm32.models[0], p.models.tubeLstm32.norm, p.models.tubeLstm32.residual), c.expected) << c.what;
        EXPECT_TRUE(sameModel(p.models.tubeLstm32.models[0], p.models.tubeLstm32.models[1])) << c.what;
        // The flag stays set even when the case is rejected, because the marker loaded just
        // before.
        EXPECT_TRUE(p.models.tubeLstm32.loaded) << c.what; // nothing clears a flag
    }
}

TEST_F(ModelLoadingTest, TransformerPairFallsBackAsAPair)
{
    // Loaders run again on an instance of its own: the shared one stays as shipped.
    auto instance = std::make_unique<QuillmereProcessor>();
    auto& p = *instance;
    const json fallback = resource("default_model.json");
    const json a = makeDocument(2, 5, { { "norm_factor", 0.25 }, { "residual", true } });
    // A says residual true and B says false; the pair takes A's flag, so B is expected to load
    // with true.
    const json b = makeDocument(2, 6, { { "norm_factor", 4.0 }, { "residual", false } });
    const json markerA = makeDocument(2, 7, { { "norm_factor", 0.5 }, { "residual", false } });
    const json markerB = makeDocument(2, 8, { { "norm_factor", 0.125 } });

    struct Expected
    {
        Signature a, b;
    };
    const Expected markers { signatureOf(markerA, 0.5f, false), signatureOf(markerB, 0.125f, false) };
    const Expected fromFallback { signatureOf(fallback, 1.0f, false), signatureOf(fallback, 1.0f, false) };
    // The pair's one residual flag comes from document A.
    const Expected fromAB { signatureOf(a, 0.25f, true), signatureOf(b, 4.0f, true) };

    struct Case
    {
        const char* what;
        json documentA, documentB;
        Expected expected;
    };
    // A missing document on either side makes both sides load the default; any rejected document
    // leaves both markers in place.
    const Case cases[] = {
        { "both documents", a, b, fromAB },
        { "A missing: both from the default", json::object(), b, fromFallback },
        { "B missing: both from the default", a, json(), fromFallback },
        { "B malformed: nothing loads", a, json { { "linear.bias", "x" } }, markers },
        { "A with a zero norm factor: nothing loads", makeDocument(2, 9, { { "norm_factor", 0.0 } }), b, markers },
        { "B's residual of the wrong kind", a, makeDocument(2, 9, { { "residual", 1 } }), markers },
    };
    for (const auto& c : cases)
    {
        // The markers go in first, so a case that loads nothing keeps both marker signatures.
        p.loadTransLstm32(markerA, markerB, fallback);
        p.loadTransLstm32(c.documentA, c.documentB, fallback);
        const auto& t = p.models.transLstm32;
        // Channel 1 is checked against the expectation, then channel 0 against channel 1.
        EXPECT_EQ(signatureOf(t.modelsA[1], t.normA, t.residual), c.expected.a) << c.what;
        EXPECT_EQ(signatureOf(t.modelsB[1], t.normB, t.residual), c.expected.b) << c.what;
        EXPECT_TRUE(sameModel(t.modelsA[0], t.modelsA[1])) << c.what;
        EXPECT_TRUE(sameModel(t.modelsB[0], t.modelsB[1])) << c.what;
    }
}

TEST_F(ModelLoadingTest, FilterCoefficientDefaultsAndRejections)
{
    // Loaders run again on an instance of its own: the shared one stays as shipped.
    auto instance = std::make_unique<QuillmereProcessor>();
    auto& p = *instance;
    struct Case
    {
        const char* what;
        json document;
        float tubeLpfFreq, tubeLpfQ, xfmrHpfFreq, xfmrHpfQ, tubeHpfFreq, tubeHpfQ;
    };
    // Each field is read on its own: an absent or invalid value (a string, zero, a negative Q,
    // beyond float range) leaves only that field at its default. For example, "corner a string"
    // keeps the corner default but takes Q 2.0.
    const Case cases[] = {
        { "empty", json::object(), 18970.0f, 0.707f, 5.0f, 0.707f, 24.0f, 0.707f },
        { "not an object", json::array({ 1 }), 18970.0f, 0.707f, 5.0f, 0.707f, 24.0f, 0.707f },
        { "lpf without Q", json { { "tube_lpf", { { "fc", 20000.0 } } } }, 20000.0f, 0.707f, 5.0f, 0.707f, 24.0f, 0.707f },
        { "hpf without fc", json { { "xfmr_hpf", { { "Q", 1.5 } } } }, 18970.0f, 0.707f, 5.0f, 1.5f, 24.0f, 0.707f },
        { "member not an object", json { { "tube_hpf", 7 } }, 18970.0f, 0.707f, 5.0f, 0.707f, 24.0f, 0.707f },
        { "corner a string", json { { "tube_hpf", { { "fc", "30" }, { "Q", 2.0 } } } }, 18970.0f, 0.707f, 5.0f, 0.707f, 24.0f, 2.0f },
        { "corner 0 and Q below 0", json { { "tube_lpf", { { "fc", 0 }, { "Q", -1 } } } }, 18970.0f, 0.707f, 5.0f, 0.707f, 24.0f, 0.707f },
        { "corner beyond float range", json { { "xfmr_hpf", { { "fc", 1e39 }, { "Q", 0.9 } } } }, 18970.0f, 0.707f, 5.0f, 0.9f, 24.0f, 0.707f },
        { "unread members are ignored", json { { "tube_lpf_L", { { "fc", 1.0 } } }, { "xfmr_hpf_B", 3 } }, 18970.0f, 0.707f, 5.0f, 0.707f, 24.0f, 0.707f },
    };
    for (const auto& c : cases)
    {
        // Cases run in sequence on one instance, yet each expects defaults wherever its document
        // says nothing, so every call starts from the defaults and not from the previous case's
        // values.
        p.loadFilterCoefficients(c.document);
        EXPECT_EQ(p.tubeLpfFreq, c.tubeLpfFreq) << c.what;
        EXPECT_EQ(p.tubeLpfQ, c.tubeLpfQ) << c.what;
        EXPECT_EQ(p.xfmrHpfFreq, c.xfmrHpfFreq) << c.what;
        EXPECT_EQ(p.xfmrHpfQ, c.xfmrHpfQ) << c.what;
        EXPECT_EQ(p.tubeHpfFreq, c.tubeHpfFreq) << c.what;
        EXPECT_EQ(p.tubeHpfQ, c.tubeHpfQ) << c.what;
        EXPECT_EQ(p.tubeLpfBaseQ, c.tubeLpfQ) << c.what;
        EXPECT_EQ(p.xfmrHpfBaseQ, c.xfmrHpfQ) << c.what;
        EXPECT_EQ(p.tubeHpfBaseQ, c.tubeHpfQ) << c.what;
    }
    // Leaves the instance holding the shipped coefficients once the cases are done.
    p.loadFilterCoefficients(resource("filter_coefficients.json"));
}
