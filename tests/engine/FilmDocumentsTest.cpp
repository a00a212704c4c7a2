/*
 * Tests for loading Film documents into a FilmModelGroup. The JSON loaders read each document's
 * norm and residual flag from its metadata, while the text entries parse raw text and take the
 * norm from their caller. snapshot flattens everything a load may touch, so comparing snapshots
 * before and after a call shows whether a failed load left the group unchanged. The malformed
 * cases each break one part of a valid generated document, and every one must fail on both paths
 * without changing anything. The pair loader must also change nothing unless both of its documents
 * read.
 */
#include "engine/FilmDocuments.h"
#include "FilmTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace film_test;
using nlohmann::json;

namespace
{
// Everything a load may change, flattened: flags, norms, heads and weights.
template <int C, int L>
std::vector<float> snapshot(const FilmModelGroup<C, L>& group)
{
    // The first five values are the two loaded flags and the three norms, in that order; the exact
    // position matters because the shipped-load check overwrites these five.
    std::vector<float> s = { group.tubeLoaded ? 1.0f : 0.0f, group.pairLoaded ? 1.0f : 0.0f, group.tubeNorm,
                             group.normA, group.normB, group.tubeResidual ? 1.0f : 0.0f,
                             group.residualA ? 1.0f : 0.0f, group.residualB ? 1.0f : 0.0f };
    // Each vector is written with its length first, so differently split vectors cannot produce
    // the same snapshot. For example, {1,2},{3} flattens to 2,1,2,1,3, but {1},{2,3} flattens to
    // 1,1,2,2,3.
    auto add = [&s](const std::vector<float>& v) {
        s.push_back(static_cast<float>(v.size()));
        s.insert(s.end(), v.begin(), v.end());
    };
    for (const auto* head : { &group.tubeHead, &group.headA, &group.headB })
    {
        add(head->weights);
        s.push_back(head->bias);
    }
    // Both entries of each of the three net arrays are included, along with every layer's kernel
    // and bias.
    for (int c = 0; c < 2; ++c)
        for (const auto* net : { &group.tubeNets[c], &group.netsA[c], &group.netsB[c] })
        {
            add(net->resProjWeights);
            add(net->resProjBias);
            add(net->filmWeights);
            add(net->filmBias);
            for (const auto& layer : net->layer)
            {
                add(layer.convWeights);
                add(layer.convBias);
            }
        }
    return s;
}

float metadataNorm(const json& document)
{
    // at throws when the metadata or the norm is missing, so a shipped document without a norm
    // ends the test with an exception.
    return document.at("__metadata__").at("norm_factor").get<float>();
}

bool metadataResidual(const json& document)
{
    // An absent residual key reads as true, matching the rule that documents without the flag are
    // residual.
    return document.at("__metadata__").value("residual", true);
}

template <int C, int L>
void expectShippedLoad(const char* suffix)
{
    SCOPED_TRACE(suffix);
    // The suffix selects one shape of shipped documents, and the C and L template arguments must
    // match that shape or the loads fail.
    const std::string tube = std::string("film_tube_R") + suffix + ".json";
    const std::string a = std::string("film_trans_A") + suffix + ".json";
    const std::string b = std::string("film_trans_B") + suffix + ".json";

    const json tubeDocument = readJsonFile(resourcePath(tube));
    const json documentA = readJsonFile(resourcePath(a));
    const json documentB = readJsonFile(resourcePath(b));
    FilmModelGroup<C, L> group;
    EXPECT_TRUE(loadTubeFilm(group, tubeDocument));
    EXPECT_TRUE(loadTransFilm(group, documentA, documentB));
    EXPECT_TRUE(group.tubeLoaded && group.pairLoaded);
    EXPECT_EQ(group.tubeNorm, metadataNorm(tubeDocument));
    EXPECT_EQ(group.normA, metadataNorm(documentA));
    EXPECT_EQ(group.normB, metadataNorm(documentB));
    EXPECT_EQ(group.tubeResidual, metadataResidual(tubeDocument));
    EXPECT_EQ(group.residualA, metadataResidual(documentA));
    EXPECT_EQ(group.residualB, metadataResidual(documentB));
    // The tube head must hold exactly one weight per channel, C in all.
    EXPECT_EQ(group.tubeHead.weights.size(), static_cast<std::size_t>(C));

    // The engine's entries parse the raw text and take the norms handed in.
    FilmModelGroup<C, L> engine;
    const auto tubeText = readTextFile(resourcePath(tube));
    const auto aText = readTextFile(resourcePath(a));
    const auto bText = readTextFile(resourcePath(b));
    // The norms passed here are the ones the group must end up with, whatever the documents'
    // metadata says.
    EXPECT_TRUE(loadTubeFilmText(engine, tubeText.data(), static_cast<int>(tubeText.size()), 0.5f));
    EXPECT_TRUE(loadTransFilmText(engine, aText.data(), static_cast<int>(aText.size()), 0.6f, bText.data(),
                                  static_cast<int>(bText.size()), 0.7f));
    EXPECT_EQ(engine.tubeNorm, 0.5f);
    EXPECT_EQ(engine.normA, 0.6f);
    EXPECT_EQ(engine.normB, 0.7f);
    auto expected = snapshot(group);
    auto got = snapshot(engine);
    // This overwrites positions 0 to 4, the two loaded flags and the three norms, with the
    // expected values. The residual flags at positions 5 to 7, and everything after them, are
    // still compared.
    std::copy(expected.begin(), expected.begin() + 5, got.begin()); // norms differ by design
    EXPECT_EQ(got, expected);
}
} // namespace

TEST(FilmDocuments, EveryShippedDocumentLoads)
{
    // The three shipped shapes are 16 channels with 10 layers, 24 with 20, and 8 with 10.
    expectShippedLoad<16, 10>("");
    expectShippedLoad<24, 20>("_plus");
    expectShippedLoad<8, 10>("_10L8ch");
}

namespace
{
// Every generated document in the tests below has 8 channels and 10 layers, so conv0 to conv9 are
// the valid layer keys.
constexpr int C = 8;
constexpr int L = 10;

// Names one broken variant of a valid document; change edits a copy in place.
struct MalformedCase
{
    const char* what;
    std::function<void(json&)> change;
};

// Follows index 0 down nested arrays until it reaches a non-array, and returns a reference so a
// case can overwrite that first number in place. For a kernel shaped [[[x, ...]]] it returns x.
json& firstNumber(json& v)
{
    json* p = &v;
    while (p->is_array())
        p = &(*p)[0];
    return *p;
}

const std::vector<MalformedCase>& malformedCases()
{
    // Each case makes exactly one change to a valid document: the layer count, a missing key, a
    // wrong shape, a wrong type, a value beyond the float range (1e39 exceeds the largest float,
    // about 3.4e38), or a document that is not an object. Case names beginning with "norm" are
    // recognised by that prefix in the tube test.
    static const std::vector<MalformedCase> cases = {
        { "no metadata", [](json& d) { d.erase("__metadata__"); } },
        { "metadata not an object", [](json& d) { d["__metadata__"] = json::array({ 1 }); } },
        { "fewer layers", [](json& d) { d["__metadata__"]["num_layers"] = L - 1; } },
        { "more layers", [](json& d) { d["__metadata__"]["num_layers"] = L + 1; } },
        { "layer count not a number", [](json& d) { d["__metadata__"]["num_layers"] = "10"; } },
        { "missing last layer", [](json& d) { d.erase("conv9.weight"); } },
        { "missing a bias", [](json& d) { d.erase("conv4.bias"); } },
        { "kernel with one output row short", [](json& d) { d["conv3.weight"].erase(0); } },
        { "kernel with one output row extra", [](json& d) { d["conv3.weight"].push_back(d["conv3.weight"][0]); } },
        { "first layer with C inputs", [](json& d) { d["conv0.weight"] = d["conv1.weight"]; } },
        { "later layer with 2 inputs", [](json& d) { d["conv5.weight"] = d["conv0.weight"]; } },
        { "kernel of 2 taps", [](json& d) { d["conv2.weight"][4][1].erase(2); } },
        { "ragged kernel", [](json& d) { d["conv6.weight"][7].erase(0); } },
        { "bias short", [](json& d) { d["conv1.bias"].erase(0); } },
        { "bias of strings", [](json& d) { d["conv1.bias"][2] = "0.5"; } },
        { "projection short", [](json& d) { d["res_proj.weight"].erase(0); } },
        { "projection of 3 inputs", [](json& d) { d["res_proj.weight"][1].push_back(json::array({ 0.1 })); } },
        { "projection bias short", [](json& d) { d["res_proj.bias"].erase(0); } },
        { "missing projection", [](json& d) { d.erase("res_proj.weight"); } },
        { "generator weights short", [](json& d) { d["film.weight"].erase(d["film.weight"].size() - 1); } },
        { "generator bias short", [](json& d) { d["film.bias"].erase(d["film.bias"].size() - 1); } },
        { "generator row of 2", [](json& d) { d["film.weight"][3].push_back(0.0); } },
        { "missing generator bias", [](json& d) { d.erase("film.bias"); } },
        { "head short", [](json& d) { d["linear.weight"][0].erase(0); } },
        { "head long", [](json& d) { d["linear.weight"][0].push_back(0.1); } },
        { "head empty", [](json& d) { d["linear.weight"] = json::array(); } },
        { "head bias empty", [](json& d) { d["linear.bias"] = json::array(); } },
        { "norm 0", [](json& d) { d["__metadata__"]["norm_factor"] = 0.0; } },
        { "norm negative", [](json& d) { d["__metadata__"]["norm_factor"] = -0.8; } },
        { "norm beyond float", [](json& d) { d["__metadata__"]["norm_factor"] = 1e39; } },
        { "norm a string", [](json& d) { d["__metadata__"]["norm_factor"] = "NaN"; } },
        { "residual a string", [](json& d) { d["__metadata__"]["residual"] = "false"; } },
        { "residual a number", [](json& d) { d["__metadata__"]["residual"] = 0; } },
        { "weight beyond float", [](json& d) { firstNumber(d["conv7.weight"]) = 1e39; } },
        { "generator weight beyond float", [](json& d) { firstNumber(d["film.weight"]) = -1e300; } },
        { "head weight null", [](json& d) { firstNumber(d["linear.weight"]) = nullptr; } },
        { "document an array", [](json& d) { d = json::array({ d }); } },
    };
    return cases;
}
} // namespace

TEST(FilmDocuments, MalformedTubeDocumentsChangeNothing)
{
    const json good = makeFilmDocument(C, L, 7, 0.25, 0.9);
    // Every case runs twice: once into a fresh group, and once over a group already loaded from a
    // different valid document, so a failed load must not disturb earlier data either.
    for (const bool loadedBefore : { false, true })
        for (const auto& c : malformedCases())
        {
            SCOPED_TRACE(std::string(c.what) + (loadedBefore ? ", over a loaded group" : ", into a new group"));
            FilmModelGroup<C, L> group;
            if (loadedBefore)
            {
                ASSERT_TRUE(loadTubeFilm(group, makeFilmDocument(C, L, 8, 0.25, 0.6)));
            }
            // The snapshot is taken after prepareFilmGroup, so whatever that call sets is part of
            // the state that must survive.
            prepareFilmGroup(group, 64);
            const auto before = snapshot(group);
            json bad = good;
            c.change(bad);
            EXPECT_FALSE(loadTubeFilm(group, bad));
            EXPECT_EQ(snapshot(group), before);
            // The text entries take the norm from their caller, not the document.
            if (std::string(c.what).rfind("norm", 0) == 0)
                continue;
            const auto text = bad.dump();
            // The broken document is sent as dumped text with a valid norm of 0.9, so any failure
            // must come from the text itself.
            EXPECT_FALSE(loadTubeFilmText(group, text.data(), static_cast<int>(text.size()), 0.9f));
            EXPECT_EQ(snapshot(group), before);
        }
}

TEST(FilmDocuments, PairLoadsOnlyWhenBothDocumentsRead)
{
    const json goodA = makeFilmDocument(C, L, 1, 0.25, 1.1);
    const json goodB = makeFilmDocument(C, L, 2, 0.25, 1.3);
    for (const auto& c : malformedCases())
    {
        SCOPED_TRACE(c.what);
        json bad = goodB;
        c.change(bad);
        FilmModelGroup<C, L> group;
        const auto before = snapshot(group);
        // The broken document is tried in each position of the pair, so a good first document must
        // not be kept when the second one fails, and the reverse.
        EXPECT_FALSE(loadTransFilm(group, goodA, bad)); // A reads, B does not
        EXPECT_FALSE(loadTransFilm(group, bad, goodA));
        EXPECT_EQ(snapshot(group), before);
    }
    FilmModelGroup<C, L> group;
    // A good pair sets only pairLoaded and takes each norm from its own metadata, 1.1 and 1.3.
    EXPECT_TRUE(loadTransFilm(group, goodA, goodB));
    EXPECT_TRUE(group.pairLoaded);
    EXPECT_FALSE(group.tubeLoaded);
    EXPECT_EQ(group.normA, 1.1f);
    EXPECT_EQ(group.normB, 1.3f);
}

// A plain net says so in its metadata; a document without the flag is the
// residual form every older document has. Both loaders and the text entries
// read it per document, so a pair may mix the two forms.
TEST(FilmDocuments, TheResidualFlagIsReadPerDocument)
{
    // A flag of -1 removes the residual key, 0 stores false, and 1 stores true.
    const auto withFlag = [](int seed, int flag) {
        json d = makeFilmDocument(C, L, seed, 0.25, 1.0);
        d["__metadata__"].erase("residual");
        if (flag >= 0)
            d["__metadata__"]["residual"] = flag == 1;
        return d;
    };
    struct Case
    {
        int tube, a, b; // -1: absent
        bool tubeResidual, residualA, residualB;
    };
    // The rows cover all absent (all residual), all plain, a mixed pair, and a pair whose B has no
    // flag and so reads as residual.
    const Case cases[] = {
        { -1, -1, -1, true, true, true },
        { 0, 0, 0, false, false, false },
        { 1, 0, 1, true, false, true },
        { 0, 1, -1, false, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.tube << " " << c.a << " " << c.b);
        const json tube = withFlag(3, c.tube);
        const json a = withFlag(4, c.a);
        const json b = withFlag(5, c.b);

        FilmModelGroup<C, L> group;
        // Start from the opposite flags, so a load that skipped the flag shows.
        group.tubeResidual = !c.tubeResidual;
        group.residualA = !c.residualA;
        group.residualB = !c.residualB;
        ASSERT_TRUE(loadTubeFilm(group, tube));
        ASSERT_TRUE(loadTransFilm(group, a, b));
        EXPECT_EQ(group.tubeResidual, c.tubeResidual);
        EXPECT_EQ(group.residualA, c.residualA);
        EXPECT_EQ(group.residualB, c.residualB);

        FilmModelGroup<C, L> fromText;
        fromText.tubeResidual = !c.tubeResidual;
        fromText.residualA = !c.residualA;
        fromText.residualB = !c.residualB;
        // The same three documents go through the text entries, which must read the flag from the
        // text just as the JSON loaders do.
        const auto tt = tube.dump(), at = a.dump(), bt = b.dump();
        ASSERT_TRUE(loadTubeFilmText(fromText, tt.data(), static_cast<int>(tt.size()), 0.5f));
        ASSERT_TRUE(loadTransFilmText(fromText, at.data(), static_cast<int>(at.size()), 0.5f, bt.data(),
                                      static_cast<int>(bt.size()), 0.5f));
        EXPECT_EQ(fromText.tubeResidual, c.tubeResidual);
        EXPECT_EQ(fromText.residualA, c.residualA);
        EXPECT_EQ(fromText.residualB, c.residualB);
    }
}

TEST(FilmDocuments, TextEntriesRejectBrokenTextAndBadNorms)
{
    const auto text = makeFilmDocument(C, L, 3).dump();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct TextCase
    {
        const char* what;
        std::string text;
        float norm;
    };
    // Text cases cover unparsable or extended text, a leading comment that the parser must refuse,
    // empty input, and norms that are zero, negative, NaN or infinite. Each case is tried as the
    // tube text and as B in a pair with a valid A.
    const TextCase cases[] = {
        { "truncated", text.substr(0, text.size() / 2), 1.0f },
        { "one byte short", text.substr(0, text.size() - 1), 1.0f },
        { "trailing garbage", text + "x", 1.0f },
        { "comment", "/* c */" + text, 1.0f },
        { "empty", "", 1.0f },
        { "norm 0", text, 0.0f },
        { "norm negative", text, -1.0f },
        { "norm NaN", text, nan },
        { "norm infinite", text, std::numeric_limits<float>::infinity() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        FilmModelGroup<C, L> group;
        const auto before = snapshot(group);
        EXPECT_FALSE(loadTubeFilmText(group, c.text.data(), static_cast<int>(c.text.size()), c.norm));
        EXPECT_FALSE(loadTransFilmText(group, text.data(), static_cast<int>(text.size()), 1.0f, c.text.data(),
                                       static_cast<int>(c.text.size()), c.norm));
        EXPECT_EQ(snapshot(group), before);
        // A fresh group's tube norm is expected to be 1.0, and a failed load must leave it there.
        EXPECT_EQ(group.tubeNorm, 1.0f);
    }
    FilmModelGroup<C, L> group;
    // A null pointer with a nonzero length must be refused instead of read.
    EXPECT_FALSE(loadTubeFilmText(group, nullptr, 100, 1.0f));
    // After all those refusals, the same group still accepts valid text and takes the norm that
    // was passed in.
    EXPECT_TRUE(loadTubeFilmText(group, text.data(), static_cast<int>(text.size()), 0.25f));
    EXPECT_EQ(group.tubeNorm, 0.25f);
}

TEST(FilmDocuments, MissingLayerCountReadsTheNetsOwn)
{
    json document = makeFilmDocument(C, L, 4);
    // With num_layers absent, the load must still succeed using the document's own layers, unlike
    // a count that is present but wrong or not a number.
    document["__metadata__"].erase("num_layers");
    FilmModelGroup<C, L> group;
    EXPECT_TRUE(loadTubeFilm(group, document));
}
