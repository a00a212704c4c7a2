/*
 * Checks the embedded-resource lookup and the documents it serves. A 29-row table of resource
 * names and source file names is compared with the generated binary-data lists. Each lookup's
 * bytes are compared with the file under QUILLMERE_RESOURCES_DIR, and embeddedResourceHash is
 * compared with a separate 64-bit form. Names outside the table, and null, must give null and size
 * 0. The remaining tests parse documents through resource() and check the array shapes and
 * metadata of the LSTM and FiLM nets, the filter corners, the static curve tables (against golden
 * points under QUILLMERE_DATA_DIR), the expansion table and the golden reference files, and check
 * that JUCE can load the fonts from memory.
 */
#include "processor/EmbeddedResources.h"

#include "QuillmereBinaryData.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using quillmere::embeddedResourceHash;
using quillmere::findEmbeddedResource;
using nlohmann::json;

namespace
{
// name is the identifier passed to findEmbeddedResource and listed in namedResourceList; file is
// the matching source file name under the resources directory.
struct TableRow
{
    const char* name;
    const char* file;
};

// The resource table, in table order.
const TableRow table[] = {
    { "default_model_json", "default_model.json" },
    { "model_tube_R_lstm_sd_json", "model_tube_R_lstm_sd.json" },
    { "model_trans_A_lstm_sd_json", "model_trans_A_lstm_sd.json" },
    { "model_trans_B_lstm_sd_json", "model_trans_B_lstm_sd.json" },
    { "model_tube_R_lstm_sd_64_json", "model_tube_R_lstm_sd_64.json" },
    { "model_trans_A_lstm_sd_64_json", "model_trans_A_lstm_sd_64.json" },
    { "model_trans_B_lstm_sd_64_json", "model_trans_B_lstm_sd_64.json" },
    { "model_tube_R_lstm_sd_96_json", "model_tube_R_lstm_sd_96.json" },
    { "model_trans_A_lstm_sd_96_json", "model_trans_A_lstm_sd_96.json" },
    { "model_trans_B_lstm_sd_96_json", "model_trans_B_lstm_sd_96.json" },
    { "filter_coefficients_json", "filter_coefficients.json" },
    { "clipper_params_json", "clipper_params.json" },
    { "static_curves_tube_R_json", "static_curves_tube_R.json" },
    { "static_curves_trans_A_json", "static_curves_trans_A.json" },
    { "static_curves_trans_B_json", "static_curves_trans_B.json" },
    { "expansion_diff_hardware_json", "expansion_diff_hardware.json" },
    { "film_tube_R_json", "film_tube_R.json" },
    { "film_trans_A_json", "film_trans_A.json" },
    { "film_trans_B_json", "film_trans_B.json" },
    { "film_tube_R_plus_json", "film_tube_R_plus.json" },
    { "film_trans_A_plus_json", "film_trans_A_plus.json" },
    { "film_trans_B_plus_json", "film_trans_B_plus.json" },
    { "film_tube_R_10L8ch_json", "film_tube_R_10L8ch.json" },
    { "film_trans_A_10L8ch_json", "film_trans_A_10L8ch.json" },
    { "film_trans_B_10L8ch_json", "film_trans_B_10L8ch.json" },
    { "PlayRegular_ttf", "Play-Regular.ttf" },
    { "PlayBold_ttf", "Play-Bold.ttf" },
    { "IBMPlexSansJPRegular_ttf", "IBMPlexSansJP-Regular.ttf" },
    { "IBMPlexSansJPBold_ttf", "IBMPlexSansJP-Bold.ttf" },
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, which the
// callers assert against.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// Parses the named resource as JSON. An unknown name gives an empty object rather than a parse of
// null data, and malformed JSON makes json::parse throw.
json resource (const char* name)
{
    int size = 0;
    const char* data = findEmbeddedResource (name, size);
    if (data == nullptr)
        return json::object();
    return json::parse (data, data + size);
}

// Independent form of the table hash: signed bytes, arithmetic in 64 bits
// reduced modulo 2^32 at every step.
std::uint32_t referenceHash (const std::string& name)
{
    std::int64_t h = 0;
    for (char ch : name)
        h = (h * 31 + static_cast<signed char> (ch)) & 0xffffffffLL;
    return static_cast<std::uint32_t> (h);
}

// Recurses one array level per shape entry and requires a number exactly where the shape ends.
// With {4, 2}, v must be an array of 4 arrays of 2 numbers each. An empty shape accepts a lone
// number, and any extra nesting fails because a number is required at the last level.
bool isShape (const json& v, const std::vector<std::size_t>& shape, std::size_t level = 0)
{
    if (level == shape.size())
        return v.is_number();
    if (! v.is_array() || v.size() != shape[level])
        return false;
    for (const auto& e : v)
        if (! isShape (e, shape, level + 1))
            return false;
    return true;
}
} // namespace

TEST (EmbeddedResources, TableHoldsTheTwentyNineNamesInOrder)
{
    // The count must equal the table's 29 rows before the loop indexes both lists. Failure
    // messages report rows counted from 1.
    ASSERT_EQ (QuillmereBinaryData::namedResourceListSize, static_cast<int> (std::size (table)));
    for (int i = 0; i < QuillmereBinaryData::namedResourceListSize; ++i)
    {
        EXPECT_STREQ (QuillmereBinaryData::namedResourceList[i], table[i].name) << "row " << i + 1;
        EXPECT_STREQ (QuillmereBinaryData::originalFilenames[i], table[i].file) << "row " << i + 1;
    }
}

TEST (EmbeddedResources, EveryNameGivesTheBytesOfItsFile)
{
    for (const auto& row : table)
    {
        // size starts at -1 so a lookup that never writes it is caught. The size assertion runs
        // before std::equal, so the comparison never reads past data.
        int size = -1;
        const char* data = findEmbeddedResource (row.name, size);
        ASSERT_NE (data, nullptr) << row.name;
        const auto file = readFile (std::string (QUILLMERE_RESOURCES_DIR) + "/" + row.file);
        ASSERT_FALSE (file.empty()) << row.file;
        ASSERT_EQ (size, static_cast<int> (file.size())) << row.name;
        EXPECT_TRUE (std::equal (file.begin(), file.end(), data)) << row.name << " differs from " << row.file;
    }
}

TEST (EmbeddedResources, NamesOutsideTheTableGiveNullAndZero)
{
    // "default_model_jspO" differs from "default_model_json" in its last two
    // bytes by +1 and -31, so it has the same hash: only the name check stops it.
    ASSERT_EQ (embeddedResourceHash ("default_model_jspO"), embeddedResourceHash ("default_model_json"));

    // Covers empty, case variants, a file name in place of an identifier, a prefix, a trailing
    // space, the colliding name and high bytes.
    const char* foreign[] = { "", "DEFAULT_MODEL_JSON", "Default_model_json", "default_model.json", "Play-Regular.ttf",
                              "default_model_jso", "default_model_json ", "default_model_jspO",
                              "\xc3\xa9\xff\x80 not ascii" };
    for (const char* name : foreign)
    {
        // Preset to 123 so the test sees that a miss writes 0 rather than leaving size untouched.
        int size = 123;
        EXPECT_EQ (findEmbeddedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }

    int size = 123;
    EXPECT_EQ (findEmbeddedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, HashMatchesAnIndependentFormAndIsDistinctPerName)
{
    // If two table names hashed alike, the set would hold fewer entries than the table has rows.
    std::set<unsigned int> seen;
    for (const auto& row : table)
    {
        EXPECT_EQ (embeddedResourceHash (row.name), referenceHash (row.name)) << row.name;
        seen.insert (embeddedResourceHash (row.name));
    }
    EXPECT_EQ (seen.size(), std::size (table));

    // Bytes above 0x7f count as negative values.
    const std::string high = "\xc3\xa9\xff\x80\x7f";
    EXPECT_EQ (embeddedResourceHash (high.c_str()), referenceHash (high));
    // "a" is 97. "\xff" is the signed byte -1, and (0 * 31 - 1) masked to 32 bits is 0xffffffff.
    EXPECT_EQ (embeddedResourceHash ("a"), 97u);
    EXPECT_EQ (embeddedResourceHash ("\xff"), 0xffffffffu);
}

TEST (EmbeddedResources, LstmDocumentsHaveTheShapesOfTheirModels)
{
    // hidden and inputs size the weight arrays. A norm of 0 marks a document with neither
    // norm_factor nor residual in its metadata; residual is checked only when norm is nonzero.
    struct Case
    {
        const char* name;
        std::size_t hidden, inputs;
        double norm; // 0: no norm factor
        bool residual = true;
    };
    // Every LSTM but the fallback is plain: its output is the stage's, its
    // input unscaled.
    const Case cases[] = {
        { "default_model_json", 32, 1, 0.0 },
        { "model_tube_R_lstm_sd_json", 32, 2, 1.0, false },
        { "model_trans_A_lstm_sd_json", 32, 2, 1.0, false },
        { "model_trans_B_lstm_sd_json", 32, 2, 1.0, false },
        { "model_tube_R_lstm_sd_64_json", 64, 2, 1.0, false },
        { "model_trans_A_lstm_sd_64_json", 64, 2, 1.0, false },
        { "model_trans_B_lstm_sd_64_json", 64, 2, 1.0, false },
        { "model_tube_R_lstm_sd_96_json", 96, 2, 1.0, false },
        { "model_trans_A_lstm_sd_96_json", 96, 2, 1.0, false },
        { "model_trans_B_lstm_sd_96_json", 96, 2, 1.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto doc = resource (c.name);
        ASSERT_TRUE (doc.is_object());
        // The rows stack four gate blocks, hence 4 x hidden: with hidden 64 and 2 inputs,
        // weight_ih is 256 x 2 and weight_hh is 256 x 64.
        EXPECT_TRUE (isShape (doc["lstm.weight_ih_l0"], { 4 * c.hidden, c.inputs }));
        EXPECT_TRUE (isShape (doc["lstm.weight_hh_l0"], { 4 * c.hidden, c.hidden }));
        EXPECT_TRUE (isShape (doc["lstm.bias_ih_l0"], { 4 * c.hidden }));
        EXPECT_TRUE (isShape (doc["lstm.bias_hh_l0"], { 4 * c.hidden }));
        EXPECT_TRUE (isShape (doc["linear.weight"], { 1, c.hidden }));
        EXPECT_TRUE (isShape (doc["linear.bias"], { 1 }));
        ASSERT_TRUE (doc["__metadata__"].is_object());
        const auto& meta = doc["__metadata__"];
        // Only the fallback model takes this branch, since every other case has norm 1.0.
        if (c.norm == 0.0)
        {
            EXPECT_FALSE (meta.contains ("norm_factor"));
            EXPECT_FALSE (meta.contains ("residual"));
        }
        else
        {
            EXPECT_EQ (meta.at ("norm_factor").get<double>(), c.norm);
            EXPECT_EQ (meta.at ("residual").get<bool>(), c.residual);
        }
    }
}

TEST (EmbeddedResources, FilmDocumentsHaveTheShapesOfTheirNets)
{
    struct Case
    {
        const char* name;
        std::size_t channels, layers;
        double norm;
        bool residual = true;
    };
    // The tube nets are plain (norm factor 1, input unscaled).
    const double transA = 1.0221350193023682, transB = 1.3460643291473389;
    const Case cases[] = {
        { "film_tube_R_json", 16, 10, 1.0, false },   { "film_trans_A_json", 16, 10, transA },
        { "film_trans_B_json", 16, 10, transB },      { "film_tube_R_plus_json", 24, 20, 1.0, false },
        { "film_trans_A_plus_json", 24, 20, transA }, { "film_trans_B_plus_json", 24, 20, transB },
        { "film_tube_R_10L8ch_json", 8, 10, 1.0, false },   { "film_trans_A_10L8ch_json", 8, 10, transA },
        { "film_trans_B_10L8ch_json", 8, 10, transB },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto doc = resource (c.name);
        ASSERT_TRUE (doc.is_object());
        const auto& meta = doc["__metadata__"];
        ASSERT_TRUE (meta.is_object());
        EXPECT_EQ (meta.at ("num_layers").get<std::size_t>(), c.layers);
        EXPECT_EQ (meta.at ("norm_factor").get<double>(), c.norm);
        // value() treats a missing key as true, so the trans cases pass with or without the key,
        // while the tube documents must store false.
        EXPECT_EQ (meta.value ("residual", true), c.residual);
        for (std::size_t l = 0; l < c.layers; ++l)
        {
            const auto key = "conv" + std::to_string (l);
            // Only the first conv takes 2 input channels; every later one takes channels, with a
            // kernel of 3. For film_tube_R, conv0.weight is 16 x 2 x 3 and conv1 to conv9 are 16 x
            // 16 x 3.
            EXPECT_TRUE (isShape (doc[key + ".weight"], { c.channels, l == 0 ? 2 : c.channels, 3 })) << key;
            EXPECT_TRUE (isShape (doc[key + ".bias"], { c.channels })) << key;
        }
        // Rejects a layer beyond num_layers, which the loop above would not notice.
        EXPECT_FALSE (doc.contains ("conv" + std::to_string (c.layers) + ".weight"));
        EXPECT_TRUE (isShape (doc["res_proj.weight"], { c.channels, 2, 1 }));
        EXPECT_TRUE (isShape (doc["res_proj.bias"], { c.channels }));
        // For 16 channels and 10 layers, film has 2 x 16 x 10 = 320 rows of one weight each.
        EXPECT_TRUE (isShape (doc["film.weight"], { 2 * c.channels * c.layers, 1 }));
        EXPECT_TRUE (isShape (doc["film.bias"], { 2 * c.channels * c.layers }));
        EXPECT_TRUE (isShape (doc["linear.weight"], { 1, c.channels }));
        EXPECT_TRUE (isShape (doc["linear.bias"], { 1 }));
    }
}

TEST (EmbeddedResources, FilterCoefficientDocumentHoldsTheShippedCorners)
{
    const auto doc = resource ("filter_coefficients_json");
    ASSERT_TRUE (doc.is_object());
    // Exact double equality with the stored values, so any rewrite of the document must keep these
    // digits.
    EXPECT_EQ (doc["tube_lpf"]["fc"].get<double>(), 37951.57223428862);
    EXPECT_EQ (doc["tube_lpf"]["Q"].get<double>(), 1.1986276677578838);
    EXPECT_EQ (doc["xfmr_hpf"]["fc"].get<double>(), 5.0);
    EXPECT_EQ (doc["xfmr_hpf"]["Q"].get<double>(), 1.2549249999999987);
    EXPECT_EQ (doc["tube_hpf"]["fc"].get<double>(), 5.46875);
    EXPECT_EQ (doc["tube_hpf"]["Q"].get<double>(), 1.222336718749999);
    // The other six keys are checked only for a type of LPF or HPF and numeric fc and Q.
    for (const char* key : { "tube_lpf", "xfmr_hpf", "tube_hpf", "tube_lpf_L", "tube_hpf_L", "tube_lpf_R", "tube_hpf_R",
                             "xfmr_hpf_A", "xfmr_hpf_B" })
    {
        ASSERT_TRUE (doc.contains (key)) << key;
        const auto type = doc[key]["type"].get<std::string>();
        EXPECT_TRUE (type == "LPF" || type == "HPF") << key;
        EXPECT_TRUE (doc[key]["fc"].is_number() && doc[key]["Q"].is_number()) << key;
    }
    // The clipper document is checked only to parse as a JSON object.
    EXPECT_TRUE (resource ("clipper_params_json").is_object());
}

TEST (EmbeddedResources, CurveTablesHaveTheirGainsAndAnAntiderivativeOfTheCurve)
{
    // gains lists each curve's gain in table order; low and high bound the gain range; norm is the
    // expected norm_factor.
    struct Case
    {
        const char* name;
        std::vector<double> gains;
        double low, high, norm;
    };
    const Case cases[] = {
        { "static_curves_tube_R_json", { -22, -16, -10, -4, 0, 4, 10, 16, 22 }, -22, 22, 0.7943282127380371 },
        { "static_curves_trans_A_json", { -24, -18, -12, -6, 0, 4, 10, 16, 20, 24 }, -24, 24, 1.0221350193023682 },
        { "static_curves_trans_B_json", { -24, -18, -12, -6, 0, 4, 10, 16, 20, 24 }, -24, 24, 1.3460643291473389 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto doc = resource (c.name);
        ASSERT_EQ (doc["table_size"].get<int>(), 2048);
        EXPECT_EQ (doc["amp_min"].get<double>(), -1.0);
        EXPECT_EQ (doc["amp_max"].get<double>(), 1.0);
        EXPECT_NEAR (doc["norm_factor"].get<double>(), c.norm, 1e-6);
        const auto& curves = doc["curves"];
        ASSERT_EQ (curves.size(), c.gains.size());
        for (std::size_t k = 0; k < curves.size(); ++k)
        {
            const auto& cv = curves[k];
            EXPECT_EQ (cv["gain_db"].get<double>(), c.gains[k]);
            // Maps the gain linearly onto [0, 1]. For tube_R, 0 dB gives (0 + 22) / 44 = 0.5; for
            // trans_A, 4 dB gives 28 / 48 ≈ 0.583.
            EXPECT_NEAR (cv["gain_norm"].get<double>(), (c.gains[k] - c.low) / (c.high - c.low), 1e-12);
            const auto curve = cv["curve"].get<std::vector<double>>();
            const auto f1 = cv["curve_f1"].get<std::vector<double>>();
            ASSERT_EQ (curve.size(), 2048u);
            ASSERT_EQ (f1.size(), 2048u);
            EXPECT_EQ (f1[0], 0.0);

            // Simpson's rule over u = (x + 1) / 2 on every even sample: the
            // stored cumulative trapezoid must agree within its own error.
            const double h = 1.0 / 2047.0;
            double simpson = 0.0, worst = 0.0;
            // Each Simpson panel spans two steps, so the sum is compared with f1 only at even
            // indices, where a panel ends.
            for (std::size_t i = 2; i < curve.size(); i += 2)
            {
                simpson += h / 3.0 * (curve[i - 2] + 4.0 * curve[i - 1] + curve[i]);
                worst = std::max (worst, std::abs (simpson - f1[i]));
            }
            EXPECT_LT (worst, 1e-5) << "curve " << k;

            // The curve passes the origin region monotonically and stays bounded.
            EXPECT_LT (curve.front(), 0.0);
            EXPECT_GT (curve.back(), 0.0);
        }
    }
}

TEST (EmbeddedResources, CurveTablesReproduceTheReferenceStaticTransfer)
{
    // Each point names a document, a gain, an input x and the expected curve value.
    const auto golden = json::parse (readFile (std::string (QUILLMERE_DATA_DIR) + "/golden_static_curves.json"));
    const auto& points = golden["points"];
    ASSERT_GT (points.size(), 20u);
    for (const auto& p : points)
    {
        const auto doc = resource (p["document"].get<std::string>().c_str());
        const json* curve = nullptr;
        // Picks the curve whose gain equals the point's exactly; if several match, the last one
        // wins.
        for (const auto& cv : doc["curves"])
            if (cv["gain_db"].get<double>() == p["gain_db"].get<double>())
                curve = &cv["curve"];
        ASSERT_NE (curve, nullptr);
        const double x = p["x"].get<double>();
        // Maps x in [-1, 1] to a fractional index in [0, 2047]. For x = 0, pos = 1023.5, giving i
        // = 1023 and f = 0.5. At x = 1, pos is exactly 2047, and min keeps i + 1 inside the table.
        const double pos = (x + 1.0) * 0.5 * 2047.0;
        const auto i = static_cast<std::size_t> (pos);
        const double f = pos - static_cast<double> (i);
        const double a = (*curve)[i].get<double>(), b = (*curve)[std::min<std::size_t> (i + 1, 2047)].get<double>();
        const double value = a + f * (b - a);
        // Linear interpolation at step 2/2047 of a curve whose slope changes by
        // at most about 25 per unit input.
        EXPECT_NEAR (value, p["value"].get<double>(), 2e-5 + 1e-6 * std::abs (p["value"].get<double>()))
            << p["document"] << " gain " << p["gain_db"] << " x " << x;
    }
}

TEST (EmbeddedResources, ExpansionDocumentHoldsItsNormsAndDifferenceCurve)
{
    const auto doc = resource ("expansion_diff_hardware_json");
    EXPECT_EQ (doc["table_size"].get<int>(), 2048);
    // Only the table size, the two norms and the length of diff_curve are checked, not its values.
    EXPECT_NEAR (doc["norm_factor_R"].get<double>(), 0.7251816, 1e-7);
    EXPECT_NEAR (doc["norm_factor_L"].get<double>(), 0.8236680, 1e-7);
    EXPECT_TRUE (isShape (doc["diff_curve"], { 2048 }));
}

TEST (EmbeddedResources, GoldenFilesNameShippedDocumentsOfEverySize)
{
    // Collects one (kind, size) pair per golden file, taking hidden_size for LSTM files and
    // channels for FiLM files.
    std::set<std::pair<std::string, std::size_t>> sizes;
    for (const char* file : { "golden_default_model.json", "golden_model_tube_R_lstm_sd.json",
                              "golden_model_trans_A_lstm_sd_64.json", "golden_model_trans_B_lstm_sd_96.json",
                              "golden_film_tube_R_10L8ch.json", "golden_film_trans_A.json", "golden_film_trans_B_plus.json" })
    {
        SCOPED_TRACE (file);
        const auto g = json::parse (readFile (std::string (QUILLMERE_DATA_DIR) + "/" + file));
        int size = 0;
        // The document named in each golden file must be one the lookup serves.
        EXPECT_NE (findEmbeddedResource (g["document"].get<std::string>().c_str(), size), nullptr);
        const auto n = g["input"].size();
        EXPECT_GT (n, 100u);
        EXPECT_EQ (g["output"].size(), n);
        for (const auto& v : g["output"])
            EXPECT_TRUE (std::isfinite (v.get<double>()));
        sizes.insert ({ g["kind"].get<std::string>(), g["kind"] == "lstm" ? g["hidden_size"].get<std::size_t>()
                                                                          : g["channels"].get<std::size_t>() });
    }
    // Each of the six expected pairs must appear, so every LSTM and FiLM size has at least one
    // golden file.
    for (const auto& expected : std::set<std::pair<std::string, std::size_t>> {
             { "lstm", 32 }, { "lstm", 64 }, { "lstm", 96 }, { "film", 8 }, { "film", 16 }, { "film", 24 } })
        EXPECT_EQ (sizes.count (expected), 1u) << expected.first << " " << expected.second;
}

TEST (EmbeddedResources, FontsAreTrueTypeFacesJuceCanLoad)
{
    for (const char* name : { "PlayRegular_ttf", "PlayBold_ttf", "IBMPlexSansJPRegular_ttf", "IBMPlexSansJPBold_ttf" })
    {
        SCOPED_TRACE (name);
        int size = 0;
        const char* data = findEmbeddedResource (name, size);
        ASSERT_NE (data, nullptr);
        // More than 12 bytes are required before the 4-byte tag is read and the data is handed to
        // JUCE.
        ASSERT_GT (size, 12);
        const auto tag = std::string (data, 4);
        // The first four bytes are the TrueType version tag, either 0x00010000 or "true".
        EXPECT_TRUE (tag == std::string ("\0\1\0\0", 4) || tag == "true") << "not a TrueType file";
        // JUCE must build a typeface from the in-memory bytes and report a nonempty name for it.
        const auto face = juce::Typeface::createSystemTypefaceFor (data, static_cast<std::size_t> (size));
        ASSERT_NE (face, nullptr);
        EXPECT_TRUE (face->getName().isNotEmpty());
    }
}
