// The processor's models: copied at construction from the process's model
// bank (which read the embedded documents once), and handed to the model
// engine, when one is in use, from the bank's parsed documents. The loaders
// below replace a hidden-32 model or the filter corners from given documents;
// the bank's copies stay as they are.

#include "processor/PluginProcessor.h"

#include "processor/ModelBank.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace
{
using SetTubeLstm = bool (*)(ModelEngine*, const LstmWeights&, const DenseWeights&, float, bool);
using SetTransLstm = bool (*)(ModelEngine*, const LstmWeights&, const DenseWeights&, float, bool, const LstmWeights&,
                              const DenseWeights&, float, bool);

// The engine gets the documents' weights with the built-in copy's norm factors
// and residual flags (one residual flag for both transformer models).
template <int H>
void handModelsToEngine(ModelEngine* engine, SetTubeLstm setTube, SetTransLstm setTrans, const TubeLstmSet<H>& tube,
                        const ParsedLstm& tubeDocument, const TransLstmPair<H>& trans, const ParsedLstm& documentA,
                        const ParsedLstm& documentB)
{
    if (tube.loaded && setTube != nullptr)
        setTube(engine, tubeDocument.weights, tubeDocument.dense, tube.norm, tube.residual);
    if (trans.loaded && setTrans != nullptr)
        setTrans(engine, documentA.weights, documentA.dense, trans.normA, trans.residual, documentB.weights,
                 documentB.dense, trans.normB, trans.residual);
}
} // namespace

//==============================================================================
// The loaders of the hidden-32 models (an unusable document falls back to the
// one-input default model) and of the filter corners, replacing what the model
// bank gave this instance.
void QuillmereProcessor::loadTubeLstm32(const json& tube, const json& fallback)
{
    ParsedLstm parsed;
    if (!::loadTubeLstm32(models.tubeLstm32, parsed, tube, fallback))
        return;
    if (isModelEngineInUse() && modelEngineOps.setTubeLstm32 != nullptr)
        modelEngineOps.setTubeLstm32(modelEngine, parsed.weights, parsed.dense, parsed.norm, parsed.residual);
}

void QuillmereProcessor::loadTransLstm32(const json& a, const json& b, const json& fallback)
{
    ParsedLstm parsedA;
    ParsedLstm parsedB;
    if (!::loadTransLstm32(models.transLstm32, parsedA, parsedB, a, b, fallback))
        return;
    if (isModelEngineInUse() && modelEngineOps.setTransLstm32 != nullptr)
        modelEngineOps.setTransLstm32(modelEngine, parsedA.weights, parsedA.dense, parsedA.norm, parsedA.residual,
                                      parsedB.weights, parsedB.dense, parsedB.norm, parsedA.residual);
}

void QuillmereProcessor::loadFilterCoefficients(const json& document)
{
    takeFilterValues(readFilterDocument(document));
}

void QuillmereProcessor::takeFilterValues(const FilterDocumentValues& values)
{
    tubeLpfFreq = values.tubeLpfFreq;
    xfmrHpfFreq = values.xfmrHpfFreq;
    tubeHpfFreq = values.tubeHpfFreq;
    tubeLpfQ.store(values.tubeLpfQ);
    xfmrHpfQ.store(values.xfmrHpfQ);
    tubeHpfQ.store(values.tubeHpfQ);
    tubeLpfBaseQ = values.tubeLpfQ;
    xfmrHpfBaseQ = values.xfmrHpfQ;
    tubeHpfBaseQ = values.tubeHpfQ;
}

// Copies every model, table and filter value from the process's model bank and
// hands the engine its models; the constructor calls it.
void QuillmereProcessor::loadNeuralModels()
{
    const ModelBank& bank = ModelBank::shared();

    models = bank.models;
    takeFilterValues(bank.filters);

    if (!isModelEngineInUse())
        return;

    const auto& ops = modelEngineOps;
    if (models.tubeLstm32.loaded && ops.setTubeLstm32 != nullptr)
        ops.setTubeLstm32(modelEngine, bank.tubeDocument32.weights, bank.tubeDocument32.dense,
                          bank.tubeDocument32.norm, bank.tubeDocument32.residual);
    if (models.transLstm32.loaded && ops.setTransLstm32 != nullptr)
    {
        const auto& a = bank.transDocumentA32;
        const auto& b = bank.transDocumentB32;
        ops.setTransLstm32(modelEngine, a.weights, a.dense, a.norm, a.residual, b.weights, b.dense, b.norm,
                           a.residual);
    }
    // The FiLM models run on the built-in copy on every path (see FilmStages.cpp),
    // so the engine's FiLM groups stay empty: no instance parses the FiLM
    // documents again for a copy nothing would run.
    handModelsToEngine<64>(modelEngine, ops.setTubeLstm64, ops.setTransLstm64, models.tubeLstm64, bank.tubeDocument64,
                           models.transLstm64, bank.transDocumentA64, bank.transDocumentB64);
    handModelsToEngine<96>(modelEngine, ops.setTubeLstm96, ops.setTransLstm96, models.tubeLstm96, bank.tubeDocument96,
                           models.transLstm96, bank.transDocumentA96, bank.transDocumentB96);
}
