#pragma once

// The weight records read from an LSTM model document. The loaders own them on
// their stack; the network setters and the engine's set operations only read
// them. Both keep the document's gate-block order: input gate, forget gate,
// cell candidate, output gate, each one hidden size wide.

#include <vector>

using FloatRows = std::vector<std::vector<float>>;

struct LstmWeights
{
    FloatRows W;          // one row per model input, 4H values each ("lstm.weight_ih_l0" transposed)
    FloatRows U;          // H rows of 4H values ("lstm.weight_hh_l0" transposed)
    std::vector<float> b; // 4H values: input bias plus recurrent bias
};

struct DenseWeights
{
    FloatRows W;          // "linear.weight" as stored: one row of H values
    std::vector<float> b; // "linear.bias": one value
};
