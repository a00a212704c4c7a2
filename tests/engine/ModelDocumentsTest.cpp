/*
 * Checks which JSON weight documents the model-document readers accept, and what they yield when
 * they do. The main table starts every case from a fresh generated document with hidden size 32
 * and two inputs. It applies one mutation, reads the result through readAt32, and compares the
 * Outcome field by field with the expected one. The remaining tests cover text parsing into
 * documents, an overflowing number passed from text to reader, matrix transposition and the layout
 * of parsed records. They also cover the two metadata helpers and the shipped resource documents,
 * each of which must read at its own hidden size and be refused at another.
 */
#include "engine/LstmModel.h"
#include "engine/ModelDocuments.h"
#include "LstmTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using lstm_test::makeDocument;
using nlohmann::json;

namespace
{
// What one read yields, reduced so that every failed read compares equal to rejected, whatever the
// reader left in its outputs.
struct Outcome
{
    bool loads;
    // Norm factor reported by a successful read; 0 for every failed one.
    float norm;
    // True only when the read succeeded and reported residual on.
    bool residual;
};

// One row of the table: a label streamed with any failure, a mutation applied to a fresh
// well-formed document, and the Outcome that mutation must produce.
struct DocumentCase
{
    const char* what;
    std::function<void(json&)> change;
    Outcome expected;
};

// Reads at hidden size 32. On success it also checks the record shapes: W has 2 entries and U has
// 32. These hold even for the one-input document, which the table expects to load as made.
Outcome readAt32(const json& document)
{
    LstmWeights w;
    DenseWeights d;
    // -1 is not an expected norm in any case, so a success that left norm unwritten would fail the
    // comparison.
    float norm = -1.0f;
    bool residual = false;
    const bool loads = readLstmDocument(document, 32, w, d, norm, residual);
    if (loads)
    {
        EXPECT_EQ(w.W.size(), 2u);
        EXPECT_EQ(w.U.size(), 32u);
    }
    // A failed read becomes {false, 0, false}, so rows expecting rejected need not care what the
    // reader wrote before failing.
    return { loads, loads ? norm : 0.0f, loads && residual };
}

// The Outcome of every refused document.
const Outcome rejected { false, 0.0f, false };
// The well-formed case shows that makeDocument(32, 2, 1) carries norm factor 0.75 with residual
// on; rows that leave the metadata alone expect exactly that.
const Outcome loadsAsMade { true, 0.75f, true };

// Overwrites the first scalar of a record. For a matrix that is the first element of its first
// row; for a vector it is the first element. This puts the type and range cases inside the nesting
// the reader walks rather than replacing the record's shape.
void setFirst(json& document, const char* key, json value)
{
    auto& m = document[key];
    if (m[0].is_array())
        m[0][0] = std::move(value);
    else
        m[0] = std::move(value);
}
} // namespace

TEST(ModelDocuments, MalformedLstmDocumentsLoadNothing)
{
    // The rows fall into groups: the kind of the whole document, each required key, shapes against
    // hidden size 32, element types and float range, and metadata. Gate rows number 4 * 32 = 128,
    // so index 127 is the last row. Absent or empty metadata still loads, with norm 1 and residual
    // off; metadata of the wrong kind, and a norm factor that is not a positive value in float
    // range, refuse the document.
    const DocumentCase cases[] = {
        { "well formed", [](json&) {}, loadsAsMade },
        { "empty object", [](json& d) { d = json::object(); }, rejected },
        { "empty array", [](json& d) { d = json::array(); }, rejected },
        { "null", [](json& d) { d = nullptr; }, rejected },
        { "a number", [](json& d) { d = 5; }, rejected },
        { "an array of the keys", [](json& d) { d = json::array({ d }); }, rejected },
        { "no input weights", [](json& d) { d.erase("lstm.weight_ih_l0"); }, rejected },
        { "no recurrent weights", [](json& d) { d.erase("lstm.weight_hh_l0"); }, rejected },
        { "no input bias", [](json& d) { d.erase("lstm.bias_ih_l0"); }, rejected },
        { "no recurrent bias", [](json& d) { d.erase("lstm.bias_hh_l0"); }, rejected },
        { "no dense weights", [](json& d) { d.erase("linear.weight"); }, rejected },
        { "no dense bias", [](json& d) { d.erase("linear.bias"); }, rejected },
        { "hidden size 64 read as 32", [](json& d) { d = makeDocument(64, 2, 1); }, rejected },
        { "hidden size 16 read as 32", [](json& d) { d = makeDocument(16, 2, 1); }, rejected },
        { "three inputs", [](json& d) { d = makeDocument(32, 3, 1); }, rejected },
        { "one input", [](json& d) { d = makeDocument(32, 1, 1); }, loadsAsMade },
        { "ragged input weights", [](json& d) { d["lstm.weight_ih_l0"][5].push_back(0.1); }, rejected },
        { "short input weight row", [](json& d) { d["lstm.weight_ih_l0"][127].erase(1); }, rejected },
        { "ragged recurrent weights", [](json& d) { d["lstm.weight_hh_l0"][3].erase(0); }, rejected },
        { "one gate row missing", [](json& d) { d["lstm.weight_hh_l0"].erase(127); }, rejected },
        { "empty input weight rows", [](json& d) { d["lstm.weight_ih_l0"] = json::array({ json::array() }); }, rejected },
        { "biases of different lengths", [](json& d) { d["lstm.bias_hh_l0"].erase(0); }, rejected },
        { "both biases short", [](json& d) { d["lstm.bias_hh_l0"].erase(0); d["lstm.bias_ih_l0"].erase(0); }, rejected },
        { "dense weights of two rows", [](json& d) { d["linear.weight"].push_back(d["linear.weight"][0]); }, rejected },
        { "dense row too short", [](json& d) { d["linear.weight"][0].erase(0); }, rejected },
        { "dense weights not nested", [](json& d) { d["linear.weight"] = d["linear.weight"][0]; }, rejected },
        { "dense bias of two values", [](json& d) { d["linear.bias"].push_back(0.5); }, rejected },
        { "dense bias a bare number", [](json& d) { d["linear.bias"] = 0.5; }, rejected },
        { "weight a string", [](json& d) { setFirst(d, "lstm.weight_hh_l0", "0.5"); }, rejected },
        { "weight a boolean", [](json& d) { setFirst(d, "lstm.weight_ih_l0", true); }, rejected },
        { "weight null", [](json& d) { setFirst(d, "lstm.bias_ih_l0", nullptr); }, rejected },
        { "weight an object", [](json& d) { setFirst(d, "linear.weight", json::object()); }, rejected },
        { "weight beyond float range", [](json& d) { setFirst(d, "lstm.weight_hh_l0", 1e39); }, rejected },
        { "bias sum beyond float range", [](json& d) {
              // Each bias alone fits a float, but their sum of 6e38 exceeds the float maximum of
              // about 3.4e38. The rejection shows that the summed bias is range-checked as well.
              d["lstm.bias_ih_l0"][0] = 3e38;
              d["lstm.bias_hh_l0"][0] = 3e38;
          }, rejected },
        { "metadata absent", [](json& d) { d.erase("__metadata__"); }, { true, 1.0f, false } },
        { "metadata empty", [](json& d) { d["__metadata__"] = json::object(); }, { true, 1.0f, false } },
        { "metadata not an object", [](json& d) { d["__metadata__"] = 5; }, rejected },
        { "metadata an array", [](json& d) { d["__metadata__"] = json::array({ 1 }); }, rejected },
        { "norm factor a string", [](json& d) { d["__metadata__"]["norm_factor"] = "0.8"; }, rejected },
        { "norm factor 0", [](json& d) { d["__metadata__"]["norm_factor"] = 0; }, rejected },
        { "norm factor below 0", [](json& d) { d["__metadata__"]["norm_factor"] = -0.5; }, rejected },
        { "norm factor beyond float range", [](json& d) { d["__metadata__"]["norm_factor"] = 1e39; }, rejected },
        { "norm factor below float range", [](json& d) { d["__metadata__"]["norm_factor"] = 1e-50; }, rejected },
        { "norm factor an integer", [](json& d) { d["__metadata__"]["norm_factor"] = 2; }, { true, 2.0f, true } },
        { "residual a number", [](json& d) { d["__metadata__"]["residual"] = 1; }, rejected },
        { "residual a string", [](json& d) { d["__metadata__"]["residual"] = "true"; }, rejected },
        { "residual absent", [](json& d) { d["__metadata__"].erase("residual"); }, { true, 0.75f, false } },
        { "residual false", [](json& d) { d["__metadata__"]["residual"] = false; }, { true, 0.75f, false } },
        { "other metadata of any kind", [](json& d) { d["__metadata__"]["training_info"] = { { "steps", "x" } }; }, loadsAsMade },
        { "unknown keys", [](json& d) { d["lstm.weight_ih_l1"] = "ignored"; }, loadsAsMade },
    };

    for (const auto& c : cases)
    {
        // A fresh document per row, so mutations never carry over from one case to the next.
        json document = makeDocument(32, 2, 1);
        c.change(document);
        const auto outcome = readAt32(document);
        // Streaming c.what names the failing row, since all rows share one test.
        EXPECT_EQ(outcome.loads, c.expected.loads) << c.what;
        EXPECT_EQ(outcome.norm, c.expected.norm) << c.what;
        EXPECT_EQ(outcome.residual, c.expected.residual) << c.what;
    }
}

TEST(ModelDocuments, ParsingFailuresGiveAnEmptyObject)
{
    struct Case
    {
        const char* text;
        bool usable;
    };
    // Unusable texts: empty text, empty object or array even with surrounding spaces, null,
    // truncated JSON, trailing text, NaN and comments in either style. A non-empty object, a
    // non-empty array and the three-byte number "123" are usable, while the one-byte "7" is
    // refused by length alone.
    const Case cases[] = {
        { "", false },
        { "{}", false },
        { "[]", false },
        { "  {}  ", false },
        { "null", false },
        { "{\"a\":", false },
        { "{\"a\": 1} x", false },
        { "{\"a\": NaN}", false },
        { "{\"a\": 1} // comment", false },
        { "/* c */ {\"a\": 1}", false },
        { "{\"a\": 1}", true },
        { "[1]", true },
        { "7", false }, // two bytes or fewer count as absent
        { "123", true },
    };
    for (const auto& c : cases)
    {
        // The byte count is passed apart from the text and excludes any terminator, as
        // std::string::size gives it.
        const auto document = parseModelDocument(c.text, static_cast<int>(std::string(c.text).size()));
        EXPECT_EQ(isUsableDocument(document), c.usable) << c.text;
        if (!c.usable)
        {
            // Failed parses come back as an object, null or array, so callers can test the result
            // without handling a partial value of another kind.
            EXPECT_TRUE(document.is_object() || document.is_null() || document.is_array()) << c.text;
        }
    }
    // A null pointer and a negative length are both refused.
    EXPECT_FALSE(isUsableDocument(parseModelDocument(nullptr, 100)));
    EXPECT_FALSE(isUsableDocument(parseModelDocument("{\"a\": 1}", -5)));
}

// A number too large for a double makes the whole text unparsable.
TEST(ModelDocuments, OverflowingNumberInTheTextIsRejected)
{
    auto document = makeDocument(32, 2, 2);
    std::string text = document.dump();
    const std::string key = "\"linear.bias\":[";
    // Finds the bracket that opens the linear.bias array in the dumped text and replaces
    // everything up to its closing bracket with 1e400, which exceeds the range of a double.
    const auto begin = text.find(key) + key.size();
    text.replace(begin, text.find(']', begin) - begin, "1e400");
    const auto parsed = parseModelDocument(text.data(), static_cast<int>(text.size()));
    // The parser refuses the whole text, and the reader, handed that result, refuses it too
    // instead of loading any part.
    EXPECT_FALSE(isUsableDocument(parsed));
    LstmWeights w;
    DenseWeights d;
    float norm = 0.0f;
    bool residual = false;
    EXPECT_FALSE(readLstmDocument(parsed, 32, w, d, norm, residual));
}

TEST(ModelDocuments, TransposeMatrix)
{
    // A 2x3 matrix becomes 3x2; element [r][c] moves to [c][r].
    const FloatRows m = { { 1, 2, 3 }, { 4, 5, 6 } };
    const FloatRows expected = { { 1, 4 }, { 2, 5 }, { 3, 6 } };
    EXPECT_EQ(transposeMatrix(m), expected);
    // An empty input and rows of unequal length, in either order, all give an empty result.
    EXPECT_TRUE(transposeMatrix({}).empty());
    EXPECT_TRUE(transposeMatrix({ { 1, 2 }, { 3 } }).empty());
    EXPECT_TRUE(transposeMatrix({ { 1 }, { 2, 3 } }).empty());
}

TEST(ModelDocuments, ParsedRecordsAreTransposedAndBiasesSummed)
{
    const auto document = makeDocument(32, 2, 3);
    LstmWeights w;
    DenseWeights d;
    // parseLstmWeights takes no hidden size, so it checks only the records themselves, not their
    // match with a destination.
    ASSERT_TRUE(parseLstmWeights(document, w, d));
    ASSERT_EQ(w.W.size(), 2u);
    ASSERT_EQ(w.W[0].size(), 128u);
    // W is transposed: the document stores weight_ih_l0[gate row][input] and W holds [input][gate
    // row]. With hidden size 32 each W row has 4 * 32 = 128 entries.
    EXPECT_EQ(w.W[1][77], document["lstm.weight_ih_l0"][77][1].get<float>());
    // U is transposed the same way, giving [hidden unit][gate row].
    EXPECT_EQ(w.U[31][100], document["lstm.weight_hh_l0"][100][31].get<float>());
    // The LSTM bias is the elementwise sum of the input and recurrent biases.
    EXPECT_EQ(w.b[9], document["lstm.bias_ih_l0"][9].get<float>() + document["lstm.bias_hh_l0"][9].get<float>());
    // The dense records are copied in the document's own orientation.
    EXPECT_EQ(d.W[0][4], document["linear.weight"][0][4].get<float>());
    EXPECT_EQ(d.b[0], document["linear.bias"][0].get<float>());

    // A fault anywhere empties all five sequences.
    auto broken = document;
    // A string where the dense bias vector belongs is the last record read, so every earlier
    // sequence has already been filled when the fault is met.
    broken["linear.bias"] = "x";
    EXPECT_FALSE(parseLstmWeights(broken, w, d));
    EXPECT_TRUE(w.W.empty() && w.U.empty() && w.b.empty() && d.W.empty() && d.b.empty());
}

TEST(ModelDocuments, MetadataReaders)
{
    const json plain = { { "__metadata__", { { "norm_factor", 0.5 }, { "residual", true } } } };
    // readMetadataFloat takes the whole document and looks under __metadata__. A missing key, an
    // empty object or a document that is an array all give the default.
    EXPECT_EQ(readMetadataFloat(plain, "norm_factor", 1.0f), 0.5f);
    EXPECT_EQ(readMetadataFloat(plain, "gain", 3.0f), 3.0f);
    EXPECT_EQ(readMetadataFloat(json::object(), "norm_factor", 1.0f), 1.0f);
    EXPECT_EQ(readMetadataFloat(json::array(), "norm_factor", 1.0f), 1.0f);
    // readMetadataBool takes the metadata object itself and reads its residual key; absent, it
    // returns the default.
    EXPECT_TRUE(readMetadataBool(plain["__metadata__"], false));
    EXPECT_TRUE(readMetadataBool(json::object(), true));
    // Unlike absence, a value of the wrong kind throws, whether it is the metadata itself, the
    // float value or the residual value.
    EXPECT_THROW(readMetadataFloat(json { { "__metadata__", 1 } }, "norm_factor", 1.0f), std::exception);
    EXPECT_THROW(readMetadataFloat(json { { "__metadata__", { { "norm_factor", "x" } } } }, "norm_factor", 1.0f),
                 std::exception);
    EXPECT_THROW(readMetadataBool(json { { "residual", 0 } }, false), std::exception);
    EXPECT_THROW(readMetadataBool(json::array(), false), std::exception);
}

// Every shipped LSTM document reads at the hidden size its destination fixes.
TEST(ModelDocuments, ShippedLstmDocumentsRead)
{
    struct Case
    {
        const char* file;
        int hidden;
        bool residual;
    };
    const Case cases[] = {
        { "model_tube_R_lstm_sd.json", 32, false },     { "model_trans_A_lstm_sd.json", 32, false },
        { "model_trans_B_lstm_sd.json", 32, false },     { "default_model.json", 32, false },
        { "model_tube_R_lstm_sd_64.json", 64, false },  { "model_trans_A_lstm_sd_64.json", 64, false },
        { "model_trans_B_lstm_sd_64.json", 64, false },  { "model_tube_R_lstm_sd_96.json", 96, false },
        { "model_trans_A_lstm_sd_96.json", 96, false },  { "model_trans_B_lstm_sd_96.json", 96, false },
    };
    for (const auto& c : cases)
    {
        const auto document = lstm_test::readJsonFile(lstm_test::resourcePath(c.file));
        LstmWeights w;
        DenseWeights d;
        float norm = 0.0f;
        bool residual = false;
        // Each shipped document must read at the hidden size listed for it, and none of them
        // reports residual on.
        EXPECT_TRUE(readLstmDocument(document, c.hidden, w, d, norm, residual)) << c.file;
        EXPECT_EQ(residual, c.residual) << c.file;
        // The norm is whatever the document holds or the default, and either must pass
        // isValidNormFactor.
        EXPECT_TRUE(isValidNormFactor(norm)) << c.file;
        // Read at another size (64 for the 32-unit documents, 32 for the rest), the same document
        // must be refused.
        EXPECT_FALSE(readLstmDocument(document, c.hidden == 32 ? 64 : 32, w, d, norm, residual)) << c.file;
    }
}
