// Reading the embedded documents into the bank. Loading never fails loudly: a
// document that is absent, unparsable or malformed leaves its model's loaded
// flag false, and the chain falls back for that mode.

#include "processor/ModelBank.h"

#include "engine/FilmDocuments.h"
#include "engine/ModelDocuments.h"
#include "processor/EmbeddedResources.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <memory>

using nlohmann::json;

const FilmResourceNames filmResourceNames[3] {
    { "film_tube_R_json", "film_trans_A_json", "film_trans_B_json" },
    { "film_tube_R_plus_json", "film_trans_A_plus_json", "film_trans_B_plus_json" },
    { "film_tube_R_10L8ch_json", "film_trans_A_10L8ch_json", "film_trans_B_10L8ch_json" },
};

namespace
{
// Both channel instances get the same weights; the records were checked
// against the hidden size already, so the setters cannot refuse them.
template <int H>
void fillBothChannels(LstmModel<H> (&models)[2], const ParsedLstm& parsed)
{
    for (auto& model : models)
        setLstmModelWeights(model, parsed.weights, parsed.dense);
}

// The tube set and transformer pair of hidden size H from their documents;
// norm and residual are written only on success, and the pair counts as
// loaded (with document A's residual flag) only when both patterns load.
template <int H>
void loadLargerModels(const char* tubeName, const char* transAName, const char* transBName, TubeLstmSet<H>& tube,
                      TransLstmPair<H>& trans, ParsedLstm& tubeDocument, ParsedLstm& documentA,
                      ParsedLstm& documentB)
{
    if (tubeDocument.read(loadEmbeddedJson(tubeName), H))
    {
        fillBothChannels(tube.models, tubeDocument);
        tube.norm = tubeDocument.norm;
        tube.residual = tubeDocument.residual;
        tube.rest = tubeDocument.rest;
        tube.loaded = true;
    }

    const bool loadedA = documentA.read(loadEmbeddedJson(transAName), H);
    if (loadedA)
    {
        fillBothChannels(trans.modelsA, documentA);
        trans.normA = documentA.norm;
        trans.restA = documentA.rest;
    }
    const bool loadedB = documentB.read(loadEmbeddedJson(transBName), H);
    if (loadedB)
    {
        fillBothChannels(trans.modelsB, documentB);
        trans.normB = documentB.norm;
        trans.restB = documentB.rest;
    }
    if (loadedA && loadedB)
    {
        trans.residual = documentA.residual;
        trans.loaded = true;
    }
}

template <int C, int L>
void loadFilmGroup(FilmModelGroup<C, L>& group, const FilmResourceNames& names)
{
    loadTubeFilm(group, loadEmbeddedJson(names.tube));
    loadTransFilm(group, loadEmbeddedJson(names.transA), loadEmbeddedJson(names.transB));
}

// A corner or Q from the document, or the default when the member is absent
// or not a finite number above 0 (a filter cannot be designed from it).
float readFilterValue(const json& filter, const char* key, float defaultValue)
{
    const auto member = filter.find(key);
    if (member == filter.end() || !member->is_number())
        return defaultValue;
    const double value = member->get<double>();
    const bool usable = value > 0.0 && value <= static_cast<double>(std::numeric_limits<float>::max())
                        && static_cast<float>(value) > 0.0f;
    return usable ? static_cast<float>(value) : defaultValue;
}
} // namespace

json loadEmbeddedJson(const char* resourceName)
{
    int size = 0;
    const char* text = quillmere::findEmbeddedResource(resourceName, size);
    return parseModelDocument(text, size);
}

bool ParsedLstm::read(const json& document, int hiddenSize)
{
    if (!readLstmDocument(document, hiddenSize, weights, dense, norm, residual))
        return false;
    rest = RestOutputTable::fromDocument(document);
    return true;
}

FilterDocumentValues readFilterDocument(const json& document)
{
    FilterDocumentValues values;
    if (!document.is_object())
        return values;

    struct Entry
    {
        const char* name;
        float& frequency;
        float& q;
    };
    const Entry entries[] = { { "tube_lpf", values.tubeLpfFreq, values.tubeLpfQ },
                              { "xfmr_hpf", values.xfmrHpfFreq, values.xfmrHpfQ },
                              { "tube_hpf", values.tubeHpfFreq, values.tubeHpfQ } };
    for (const auto& entry : entries)
    {
        const auto member = document.find(entry.name);
        if (member == document.end() || !member->is_object())
            continue;
        entry.frequency = readFilterValue(*member, "fc", entry.frequency);
        entry.q = readFilterValue(*member, "Q", 0.707f);
    }
    return values;
}

bool loadTubeLstm32(TubeLstmSet<32>& set, ParsedLstm& parsed, const json& tube, const json& fallback)
{
    const json& document = isUsableDocument(tube) || !isUsableDocument(fallback) ? tube : fallback;
    ParsedLstm read;
    if (!read.read(document, 32))
        return false;

    parsed = std::move(read);
    set.norm = parsed.norm;
    set.residual = parsed.residual;
    set.rest = parsed.rest;
    fillBothChannels(set.models, parsed);
    set.warmed.valid = false;
    set.loaded = true;
    return true;
}

bool loadTransLstm32(TransLstmPair<32>& pair, ParsedLstm& parsedA, ParsedLstm& parsedB, const json& a, const json& b,
                     const json& fallback)
{
    // Either document missing: both models come from the fallback, so the two
    // patterns never mix a trained model with the default one.
    const bool useFallback = (!isUsableDocument(a) || !isUsableDocument(b)) && isUsableDocument(fallback);
    ParsedLstm readA;
    ParsedLstm readB;
    if (!readA.read(useFallback ? fallback : a, 32) || !readB.read(useFallback ? fallback : b, 32))
        return false;

    parsedA = std::move(readA);
    parsedB = std::move(readB);
    pair.normA = parsedA.norm;
    pair.normB = parsedB.norm;
    pair.residual = parsedA.residual;
    pair.restA = parsedA.rest;
    pair.restB = parsedB.rest;
    fillBothChannels(pair.modelsA, parsedA);
    fillBothChannels(pair.modelsB, parsedB);
    pair.warmedA.valid = false;
    pair.warmedB.valid = false;
    pair.loaded = true;
    return true;
}

const ModelBank& ModelBank::shared()
{
    static const std::unique_ptr<const ModelBank> bank = std::make_unique<const ModelBank>();
    return *bank;
}

ModelBank::ModelBank()
{
    {
        const json fallback = loadEmbeddedJson("default_model_json");
        loadTubeLstm32(models.tubeLstm32, tubeDocument32, loadEmbeddedJson("model_tube_R_lstm_sd_json"),
                       fallback);
        loadTransLstm32(models.transLstm32, transDocumentA32, transDocumentB32,
                        loadEmbeddedJson("model_trans_A_lstm_sd_json"),
                        loadEmbeddedJson("model_trans_B_lstm_sd_json"), fallback);
    }
    filters = readFilterDocument(loadEmbeddedJson("filter_coefficients_json"));

    models.tubeTable.loadFromJson(loadEmbeddedJson("static_curves_tube_R_json"));
    models.transTableA.loadFromJson(loadEmbeddedJson("static_curves_trans_A_json"));
    models.transTableB.loadFromJson(loadEmbeddedJson("static_curves_trans_B_json"));
    models.tubeTable.computeNormalisation(models.tubeNormVector);
    models.transTableA.computeNormalisation(models.transNormVectorA);
    models.transTableB.computeNormalisation(models.transNormVectorB);

    loadFilmGroup(models.film16, filmResourceNames[0]);
    loadFilmGroup(models.film24, filmResourceNames[1]);
    loadFilmGroup(models.film8, filmResourceNames[2]);

    loadLargerModels<64>("model_tube_R_lstm_sd_64_json", "model_trans_A_lstm_sd_64_json",
                         "model_trans_B_lstm_sd_64_json", models.tubeLstm64, models.transLstm64, tubeDocument64,
                         transDocumentA64, transDocumentB64);
    loadLargerModels<96>("model_tube_R_lstm_sd_96_json", "model_trans_A_lstm_sd_96_json",
                         "model_trans_B_lstm_sd_96_json", models.tubeLstm96, models.transLstm96, tubeDocument96,
                         transDocumentA96, transDocumentB96);

    models.expansionTable.loadFromJson(loadEmbeddedJson("expansion_diff_hardware_json"));

    // A warm-up from zero states on silence always ends in the same state:
    // computed once here, copied in by every mode change of every instance.
    models.forEachLstmSet([](auto& set) { set.computeWarmedState(); });
}
