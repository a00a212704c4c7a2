#pragma once

// The processor's own copy of the LSTM models: the one the chain runs when no
// engine is in use, and whose loaded flags, norm factors and residual flags
// decide what the chain runs in either case.

#include "engine/LstmModel.h"

// One tube model: two instances (index = audio channel) with the same weights.
template <int Hidden>
struct TubeLstmSet
{
    LstmModel<Hidden> models[2];
    bool residual = false;
    bool loaded = false;
    float norm = 1.0f;
};

// Transformer patterns A and B: two instances of each, one residual flag
// (taken from document A) for both.
template <int Hidden>
struct TransLstmPair
{
    LstmModel<Hidden> modelsA[2];
    LstmModel<Hidden> modelsB[2];
    bool residual = false;
    bool loaded = false; // both models loaded
    float normA = 1.0f;
    float normB = 1.0f;
};
