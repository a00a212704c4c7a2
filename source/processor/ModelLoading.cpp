// Reads every embedded model document once, at construction, into the
// processor's built-in copy, and hands the same parsed LSTM weights to the
// model engine when one is in use. Loading never fails loudly: a document that
// is absent, unparsable or malformed leaves its model's loaded flag false, and
// the chain falls back for that mode.

#include "processor/PluginProcessor.h"

#include "engine/ModelDocuments.h"
#include "processor/EmbeddedResources.h"

#include <nlohmann/json.hpp>

#include <limits>

using nlohmann::json;

namespace
{
// The document under a resource name, or an empty object when the resource is
// absent, at most two bytes long or does not parse.
json loadEmbeddedJson(const char* resourceName)
{
    int size = 0;
    const char* text = quillmere::findEmbeddedResource(resourceName, size);
    return parseModelDocument(text, size);
}

// Both channel instances get the same weights; the records were checked
// against the hidden size already, so the setters cannot refuse them.
template <int H>
void fillBothChannels(LstmModel<H> (&models)[2], const LstmWeights& weights, const DenseWeights& dense)
{
    for (auto& model : models)
        setLstmModelWeights(model, weights, dense);
}

// One LSTM document by resource name into two instances; norm and residual are
// written only on success.
template <int H>
bool loadLstmModel(const char* resourceName, LstmModel<H> (&models)[2], float& norm, bool& residual)
{
    LstmWeights weights;
    DenseWeights dense;
    float documentNorm = 1.0f;
    bool documentResidual = false;
    if (!readLstmDocument(loadEmbeddedJson(resourceName), H, weights, dense, documentNorm, documentResidual))
        return false;

    fillBothChannels(models, weights, dense);
    norm = documentNorm;
    residual = documentResidual;
    return true;
}

bool loadLstmModel64(const char* resourceName, LstmModel64 (&models)[2], float& norm, bool& residual)
{
    return loadLstmModel<64>(resourceName, models, norm, residual);
}

bool loadLstmModel96(const char* resourceName, LstmModel96 (&models)[2], float& norm, bool& residual)
{
    return loadLstmModel<96>(resourceName, models, norm, residual);
}

// The loader for hidden size H into a tube set and a transformer pair.
template <int H>
void loadLargerModels(bool (*loadModel)(const char*, LstmModel<H> (&)[2], float&, bool&), const char* tubeName,
                      const char* transAName, const char* transBName, TubeLstmSet<H>& tube, TransLstmPair<H>& trans)
{
    float norm = 1.0f;
    bool residual = false;
    if (loadModel(tubeName, tube.models, norm, residual))
    {
        tube.norm = norm;
        tube.residual = residual;
        tube.loaded = true;
    }

    float normA = 1.0f;
    bool residualA = false;
    const bool loadedA = loadModel(transAName, trans.modelsA, normA, residualA);
    if (loadedA)
        trans.normA = normA;

    float normB = 1.0f;
    bool residualB = false;
    const bool loadedB = loadModel(transBName, trans.modelsB, normB, residualB);
    if (loadedB)
        trans.normB = normB;

    if (loadedA && loadedB)
    {
        trans.residual = residualA;
        trans.loaded = true;
    }
}

struct ParsedLstm
{
    LstmWeights weights;
    DenseWeights dense;
    float norm = 1.0f;
    bool residual = false;

    bool read(const char* resourceName, int hiddenSize)
    {
        return readLstmDocument(loadEmbeddedJson(resourceName), hiddenSize, weights, dense, norm, residual);
    }
};

using SetTubeLstm = bool (*)(ModelEngine*, const LstmWeights&, const DenseWeights&, float, bool);
using SetTransLstm = bool (*)(ModelEngine*, const LstmWeights&, const DenseWeights&, float, bool, const LstmWeights&,
                              const DenseWeights&, float, bool);

// The engine gets the documents' weights again, with the built-in copy's norm
// factors and residual flags (one residual flag for both transformer models).
template <int H>
void handLargerModelsToEngine(ModelEngine* engine, SetTubeLstm setTube, SetTransLstm setTrans, const char* tubeName,
                              const char* transAName, const char* transBName, const TubeLstmSet<H>& tube,
                              const TransLstmPair<H>& trans)
{
    if (tube.loaded && setTube != nullptr)
    {
        ParsedLstm parsed;
        if (parsed.read(tubeName, H))
            setTube(engine, parsed.weights, parsed.dense, tube.norm, tube.residual);
    }
    if (trans.loaded && setTrans != nullptr)
    {
        ParsedLstm a;
        ParsedLstm b;
        if (a.read(transAName, H) && b.read(transBName, H))
            setTrans(engine, a.weights, a.dense, trans.normA, trans.residual, b.weights, b.dense, trans.normB,
                     trans.residual);
    }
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

//==============================================================================
void QuillmereProcessor::loadTubeLstm32(const json& tube, const json& fallback)
{
    const json& document = isUsableDocument(tube) || !isUsableDocument(fallback) ? tube : fallback;

    ParsedLstm parsed;
    if (!readLstmDocument(document, 32, parsed.weights, parsed.dense, parsed.norm, parsed.residual))
        return;

    tubeLstm32.norm = parsed.norm;
    tubeLstm32.residual = parsed.residual;
    fillBothChannels(tubeLstm32.models, parsed.weights, parsed.dense);

    if (isModelEngineInUse() && modelEngineOps.setTubeLstm32 != nullptr)
        modelEngineOps.setTubeLstm32(modelEngine, parsed.weights, parsed.dense, parsed.norm, parsed.residual);

    tubeLstm32.loaded = true;
}

void QuillmereProcessor::loadTransLstm32(const json& a, const json& b, const json& fallback)
{
    // Either document missing: both models come from the fallback, so the two
    // patterns never mix a trained model with the default one.
    const bool useFallback = (!isUsableDocument(a) || !isUsableDocument(b)) && isUsableDocument(fallback);
    const json& documentA = useFallback ? fallback : a;
    const json& documentB = useFallback ? fallback : b;

    ParsedLstm parsedA;
    ParsedLstm parsedB;
    if (!readLstmDocument(documentA, 32, parsedA.weights, parsedA.dense, parsedA.norm, parsedA.residual)
        || !readLstmDocument(documentB, 32, parsedB.weights, parsedB.dense, parsedB.norm, parsedB.residual))
        return;

    transLstm32.normA = parsedA.norm;
    transLstm32.normB = parsedB.norm;
    transLstm32.residual = parsedA.residual;
    for (int channel = 0; channel < 2; ++channel)
    {
        setLstmModelWeights(transLstm32.modelsA[channel], parsedA.weights, parsedA.dense);
        setLstmModelWeights(transLstm32.modelsB[channel], parsedB.weights, parsedB.dense);
    }

    if (isModelEngineInUse() && modelEngineOps.setTransLstm32 != nullptr)
        modelEngineOps.setTransLstm32(modelEngine, parsedA.weights, parsedA.dense, parsedA.norm, parsedA.residual,
                                      parsedB.weights, parsedB.dense, parsedB.norm, parsedA.residual);

    transLstm32.loaded = true;
}

void QuillmereProcessor::loadFilterCoefficients(const json& document)
{
    tubeLpfFreq = 18970.0f;
    xfmrHpfFreq = 5.0f;
    tubeHpfFreq = 24.0f;
    float lpfQ = 0.707f, xfmrQ = 0.707f, tubeQ = 0.707f;

    if (document.is_object())
    {
        struct Entry
        {
            const char* name;
            float& frequency;
            float& q;
        };
        const Entry entries[] = { { "tube_lpf", tubeLpfFreq, lpfQ },
                                  { "xfmr_hpf", xfmrHpfFreq, xfmrQ },
                                  { "tube_hpf", tubeHpfFreq, tubeQ } };
        for (const auto& entry : entries)
        {
            const auto member = document.find(entry.name);
            if (member == document.end() || !member->is_object())
                continue;
            entry.frequency = readFilterValue(*member, "fc", entry.frequency);
            entry.q = readFilterValue(*member, "Q", 0.707f);
        }
    }

    tubeLpfQ.store(lpfQ);
    xfmrHpfQ.store(xfmrQ);
    tubeHpfQ.store(tubeQ);
    tubeLpfBaseQ = lpfQ;
    xfmrHpfBaseQ = xfmrQ;
    tubeHpfBaseQ = tubeQ;
}

void QuillmereProcessor::loadNeuralModels()
{
    {
        const json tube = loadEmbeddedJson("model_tube_R_lstm_sd_json");
        const json fallback = loadEmbeddedJson("default_model_json");
        const json transA = loadEmbeddedJson("model_trans_A_lstm_sd_json");
        const json transB = loadEmbeddedJson("model_trans_B_lstm_sd_json");
        const json filters = loadEmbeddedJson("filter_coefficients_json");

        loadTubeLstm32(tube, fallback);
        loadTransLstm32(transA, transB, fallback);
        loadFilterCoefficients(filters);
    }

    tubeTable.loadFromJson(loadEmbeddedJson("static_curves_tube_R_json"));
    transTableA.loadFromJson(loadEmbeddedJson("static_curves_trans_A_json"));
    transTableB.loadFromJson(loadEmbeddedJson("static_curves_trans_B_json"));

    tubeTable.computeNormalisation(tubeNormVector);
    transTableA.computeNormalisation(transNormVectorA);
    transTableB.computeNormalisation(transNormVectorB);

    loadFilmModels();

    const bool engineInUse = isModelEngineInUse();

    loadLargerModels<64>(&loadLstmModel64, "model_tube_R_lstm_sd_64_json", "model_trans_A_lstm_sd_64_json",
                         "model_trans_B_lstm_sd_64_json", tubeLstm64, transLstm64);
    if (engineInUse)
        handLargerModelsToEngine<64>(modelEngine, modelEngineOps.setTubeLstm64, modelEngineOps.setTransLstm64,
                                     "model_tube_R_lstm_sd_64_json", "model_trans_A_lstm_sd_64_json",
                                     "model_trans_B_lstm_sd_64_json", tubeLstm64, transLstm64);

    loadLargerModels<96>(&loadLstmModel96, "model_tube_R_lstm_sd_96_json", "model_trans_A_lstm_sd_96_json",
                         "model_trans_B_lstm_sd_96_json", tubeLstm96, transLstm96);
    if (engineInUse)
        handLargerModelsToEngine<96>(modelEngine, modelEngineOps.setTubeLstm96, modelEngineOps.setTransLstm96,
                                     "model_tube_R_lstm_sd_96_json", "model_trans_A_lstm_sd_96_json",
                                     "model_trans_B_lstm_sd_96_json", tubeLstm96, transLstm96);

    expansionTable.loadFromJson(loadEmbeddedJson("expansion_diff_hardware_json"));
}
