/*
 * Checks how StaticCurveTable and ExpansionDiffTable read JSON documents. A small in-memory table
 * of three four-sample curves is mutated one way per case and loaded, and the result is read back
 * through the loaded flag, the antiderivative flag and the curve count. Shipped resource files are
 * read from the resources directory and must load whole. The expansion table's norm_factor_R must
 * fall back to 1 whenever the document or the factor is unusable.
 */
#include "dsp/StaticCurveTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <sstream>

using nlohmann::json;

namespace
{
json readResource(const char* fileName)
{
    // The path comes from a compile-time macro; json::parse throws on a missing or malformed file,
    // which fails the test that asked for it.
    std::ifstream in(std::string(QUILLMERE_RESOURCES_DIR) + "/" + fileName);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// Three curves of four samples; every curve has its antiderivative.
json smallTable()
{
    // gain_norm rises strictly as 0, 0.5, 1.0, and each curve array has exactly table_size
    // samples; several failing cases break one of these two properties.
    json d = { { "table_size", 4 }, { "amp_min", -1.0 }, { "amp_max", 1.0 }, { "norm_factor", 0.8 } };
    for (int i = 0; i < 3; ++i)
        d["curves"].push_back({ { "gain_db", -6.0 + 6.0 * i },
                                { "gain_norm", 0.5 * i },
                                { "curve", { -1.0, -0.3, 0.3, 1.0 } },
                                { "curve_f1", { 0.0, -0.2, -0.3, 0.0 } } });
    return d;
}

// One loader case: a mutation of the small table and the loaded flag, antiderivative flag and
// curve count expected after loading it.
struct Case
{
    const char* what;
    std::function<void(json&)> change;
    bool loaded;
    bool antiderivative;
    std::size_t curves;
};
} // namespace

TEST(StaticCurveTable, LoaderTable)
{
    // Structural errors reject the whole document and leave zero curves. A missing or empty
    // curve_f1 on one curve only clears hasAntiderivative for the whole table, and elements that
    // are not curves are dropped without failing. Removing table_size fails because the default of
    // 2048 does not match the four-sample curves.
    const Case cases[] = {
        { "well formed", [](json&) {}, true, true, 3 },
        { "not an object", [](json& d) { d = json::array({ d }); }, false, false, 0 },
        { "no curves", [](json& d) { d.erase("curves"); }, false, false, 0 },
        { "curves not an array", [](json& d) { d["curves"] = 3; }, false, false, 0 },
        { "curves empty", [](json& d) { d["curves"] = json::array(); }, false, false, 0 },
        { "one curve without antiderivative", [](json& d) { d["curves"][1].erase("curve_f1"); }, true, false, 3 },
        { "empty antiderivative counts as missing", [](json& d) { d["curves"][1]["curve_f1"] = json::array(); }, true, false, 3 },
        { "element that is no curve is skipped", [](json& d) { d["curves"].push_back(5); d["curves"].push_back({ { "x", 1 } }); }, true, true, 3 },
        { "gain values default", [](json& d) { d["curves"][0].erase("gain_db"); d["curves"][0].erase("gain_norm"); }, true, true, 3 },
        { "curve shorter than table_size", [](json& d) { d["curves"][2]["curve"].erase(0); }, false, false, 0 },
        { "antiderivative longer than table_size", [](json& d) { d["curves"][0]["curve_f1"].push_back(0.0); }, false, false, 0 },
        { "sample a string", [](json& d) { d["curves"][1]["curve"][2] = "x"; }, false, false, 0 },
        { "drive positions descending", [](json& d) { d["curves"][2]["gain_norm"] = 0.1; }, false, false, 0 },
        { "sample beyond float range", [](json& d) { d["curves"][0]["curve"][2] = 1e39; }, false, false, 0 },
        { "gain_norm a string", [](json& d) { d["curves"][0]["gain_norm"] = "0"; }, false, false, 0 },
        { "table_size 1", [](json& d) { d["table_size"] = 1; }, false, false, 0 },
        { "table_size negative", [](json& d) { d["table_size"] = -4; }, false, false, 0 },
        { "table_size not an integer", [](json& d) { d["table_size"] = 4.5; }, false, false, 0 },
        { "table_size absent means 2048", [](json& d) { d.erase("table_size"); }, false, false, 0 },
        { "norm_factor a string", [](json& d) { d["norm_factor"] = "x"; }, false, false, 0 },
    };
    for (const auto& c : cases)
    {
        json document = smallTable();
        c.change(document);
        StaticCurveTable table;
        table.loadFromJson(document);
        EXPECT_EQ(table.loaded, c.loaded) << c.what;
        EXPECT_EQ(table.hasAntiderivative, c.antiderivative) << c.what;
        EXPECT_EQ(table.curves.size(), c.curves) << c.what;
    }
}

TEST(StaticCurveTable, ReadsValuesInDocumentOrder)
{
    StaticCurveTable table;
    json document = smallTable();
    // With the first curve's gain_norm removed the load still succeeds, and curves[0].gainNorm
    // reads 0.5; the other checks read values at their document positions, such as the second
    // curve's curve_f1[2] of -0.3.
    document["curves"][0].erase("gain_norm");
    table.loadFromJson(document);
    ASSERT_TRUE(table.loaded);
    EXPECT_EQ(table.tableSize, 4);
    EXPECT_EQ(table.curves[0].gainNorm, 0.5f);
    EXPECT_EQ(table.curves[2].gainDb, 6.0f);
    EXPECT_EQ(table.curves[2].curve[1], -0.3f);
    EXPECT_EQ(table.curves[1].curveF1[2], -0.3f);
}

TEST(StaticCurveTable, ShippedDocumentsLoad)
{
    const std::pair<const char*, std::size_t> documents[] = {
        { "static_curves_tube_R.json", 9 }, { "static_curves_trans_A.json", 10 }, { "static_curves_trans_B.json", 10 }
    };
    for (const auto& [file, curves] : documents)
    {
        StaticCurveTable table;
        table.loadFromJson(readResource(file));
        EXPECT_TRUE(table.loaded) << file;
        EXPECT_TRUE(table.hasAntiderivative) << file;
        EXPECT_EQ(table.tableSize, 2048) << file;
        EXPECT_EQ(table.curves.size(), curves) << file;
        // Drive positions must rise strictly from curve to curve in every shipped file.
        for (std::size_t i = 1; i < table.curves.size(); ++i)
            EXPECT_LT(table.curves[i - 1].gainNorm, table.curves[i].gainNorm) << file;
    }
}

TEST(ExpansionDiffTable, NormFactorRules)
{
    const auto shipped = readResource("expansion_diff_hardware.json");
    struct Case
    {
        const char* what;
        std::function<void(json&)> change;
        float normFactorR;
    };
    // Every unusable document, factor or diff curve falls back to a factor of exactly 1, checked
    // with exact float equality; the shipped case reads its expected value through the same
    // get<float> conversion, so that comparison is exact too.
    const Case cases[] = {
        { "shipped", [](json&) {}, shipped["norm_factor_R"].get<float>() },
        { "not an object", [](json& d) { d = 1; }, 1.0f },
        { "no diff curve", [](json& d) { d.erase("diff_curve"); }, 1.0f },
        { "no factor", [](json& d) { d.erase("norm_factor_R"); }, 1.0f },
        { "factor 0", [](json& d) { d["norm_factor_R"] = 0; }, 1.0f },
        { "factor below 0", [](json& d) { d["norm_factor_R"] = -0.7; }, 1.0f },
        { "factor beyond float range", [](json& d) { d["norm_factor_R"] = 1e39; }, 1.0f },
        { "factor a string", [](json& d) { d["norm_factor_R"] = "0.7"; }, 1.0f },
        { "diff curve holds a string", [](json& d) { d["diff_curve"][3] = "x"; }, 1.0f },
        { "diff curve not an array", [](json& d) { d["diff_curve"] = 0.5; }, 1.0f },
    };
    for (const auto& c : cases)
    {
        json document = shipped;
        c.change(document);
        ExpansionDiffTable table;
        table.loadFromJson(document);
        EXPECT_EQ(table.normFactorR, c.normFactorR) << c.what;
    }
    // Pins the shipped factor itself, because the shipped case above only compares the file
    // against itself.
    EXPECT_NEAR(shipped["norm_factor_R"].get<float>(), 0.7251816f, 1e-6f);
}
