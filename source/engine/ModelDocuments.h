#pragma once

// Readers of the embedded model documents. Documents are compiled in, but the
// readers still treat them as untrusted input: every member is read with
// checked access, every shape is checked against the model that receives it,
// and a document that breaks any rule loads nothing.

#include "engine/ModelWeights.h"

#include <nlohmann/json.hpp>

#include <cstdint>

// The parsed document, or an empty object when the text is null, at most two
// bytes long or not strict JSON.
nlohmann::json parseModelDocument(const char* text, int size);

// How many model documents (LSTM and FiLM texts) the process has parsed so
// far; noteModelDocumentParsed counts one, called by every parser of them.
std::uint64_t modelDocumentsParsed() noexcept;
void noteModelDocumentParsed() noexcept;

// Neither null nor an empty object nor an empty array.
bool isUsableDocument(const nlohmann::json& document) noexcept;

// The transpose of R rows of K values each (K = the first row's length), or an
// empty result when the input is empty or its rows differ in length.
FloatRows transposeMatrix(const FloatRows& rows);

// Fills both records from an LSTM document: W and U transposed, the two biases
// summed, the dense layer as stored. Every number must be finite as a float,
// every matrix rectangular and the two biases equally long. Any fault leaves
// all five sequences empty and returns false; so does a missing key.
bool parseLstmWeights(const nlohmann::json& document, LstmWeights& weights, DenseWeights& dense);

// Checks the records against hidden size H exactly: W one or two rows of 4H,
// U H rows of 4H, b 4H values, dense W one row of H, dense b one value. A
// one-input record gets a zero second row, so every consumer sees two inputs.
bool fitLstmWeights(LstmWeights& weights, const DenseWeights& dense, int hiddenSize);

// The number under key in the document's "__metadata__", or the default when
// the document is not an object or the metadata or key is absent. Throws the
// JSON library's exception when "__metadata__" is not an object or the member
// is not a number.
float readMetadataFloat(const nlohmann::json& document, const char* key, float defaultValue);

// The boolean "residual" of a metadata object, or the default when absent.
// Throws when the metadata is not an object or the member is not a boolean.
bool readMetadataBool(const nlohmann::json& metadata, bool defaultValue);

// A norm factor divides the signal downstream: it must be finite and above 0.
bool isValidNormFactor(float norm) noexcept;

// Norm factor and residual flag of an LSTM document: "norm_factor" (default
// 1.0) and "residual" (default false) of its metadata. Throws like the two
// readers above; returns false for a norm factor that is not valid.
bool readLstmMetadata(const nlohmann::json& document, float& norm, bool& residual);

// One LSTM document made ready for a model of hidden size H: parsed weights
// of exactly the right shape and valid metadata. Never throws; false leaves
// the outputs unspecified and the caller loads nothing.
bool readLstmDocument(const nlohmann::json& document, int hiddenSize, LstmWeights& weights, DenseWeights& dense,
                      float& norm, bool& residual);
