#pragma once

// The models, curve tables and filter corners the plug-in carries, read from
// the embedded documents once per process and immutable afterwards. Every
// processor copies its working instances from here (a network's weights and
// state live in one record) and hands the engine the parsed weights kept here,
// so creating a processor parses no document.

#include "engine/ModelWeights.h"
#include "engine/RestOutput.h"
#include "chain/NeuralModelSet.h"

#include <nlohmann/json_fwd.hpp>


// One LSTM document as read: the weights, the dense layer, the norm factor,
// the residual flag and the rest table (empty when the document has none).
struct ParsedLstm
{
    LstmWeights weights;
    DenseWeights dense;
    float norm = 1.0f;
    bool residual = false;
    RestOutputTable rest;

    // False when the document is not a usable model of that hidden size.
    bool read(const nlohmann::json& document, int hiddenSize);
};

// Corners and Q values of the filter-coefficient document, or these defaults
// where the document has no usable value.
struct FilterDocumentValues
{
    float tubeLpfFreq = 18970.0f;
    float tubeLpfQ = 0.707f;
    float xfmrHpfFreq = 5.0f;
    float xfmrHpfQ = 0.707f;
    float tubeHpfFreq = 24.0f;
    float tubeHpfQ = 0.707f;
};

FilterDocumentValues readFilterDocument(const nlohmann::json& document);

// The hidden-32 models with their fallback: an unusable tube document takes
// the one-input default model; either transformer document unusable, both
// patterns take it. The parsed documents are written for the engine; false
// (and nothing written) when even the fallback is unusable.
bool loadTubeLstm32(TubeLstmSet<32>& set, ParsedLstm& parsed, const nlohmann::json& tube,
                    const nlohmann::json& fallback);
bool loadTransLstm32(TransLstmPair<32>& pair, ParsedLstm& parsedA, ParsedLstm& parsedB, const nlohmann::json& a,
                     const nlohmann::json& b, const nlohmann::json& fallback);

// The embedded document under a resource name, or an empty object when it is
// absent or does not parse.
nlohmann::json loadEmbeddedJson(const char* resourceName);

// The FiLM documents of each group, in FiLM type order: 0 the 16-channel
// group, 1 the 24-channel, 2 the 8-channel.
struct FilmResourceNames
{
    const char* tube;
    const char* transA;
    const char* transB;
};
extern const FilmResourceNames filmResourceNames[3];

class alignas(32) ModelBank
{
public:
    // The process's bank, read on the first call (thread-safe; later callers
    // wait for the first to finish) and never changed afterwards.
    static const ModelBank& shared();

    ModelBank();

    // Built-in networks with their loaded flags, norm factors, residual flags
    // and warmed states; FiLM groups, curve tables and the expansion table.
    NeuralModelSet models;

    // The parsed documents of the networks that loaded, for the engine.
    ParsedLstm tubeDocument32, transDocumentA32, transDocumentB32;
    ParsedLstm tubeDocument64, transDocumentA64, transDocumentB64;
    ParsedLstm tubeDocument96, transDocumentA96, transDocumentB96;

    FilterDocumentValues filters;
};
