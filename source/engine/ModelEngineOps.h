#pragma once

// The one table through which the processor reaches a ModelEngine build.
// Each instruction-set build (AVX2, AVX-512) fills all 49 entries; nothing
// outside a build touches the engine's fields, so each build may lay out its
// networks as its own kernels want them.

#include <cstdint>

struct ModelEngine;
struct LstmWeights;
struct DenseWeights;

// Loaded flag, norm factor and residual flag of one engine LSTM set.
struct ModelStatus
{
    bool loaded = false;
    float norm = 0.0f;
    std::uint32_t residual = 0; // only the low byte carries the flag
};

struct ModelEngineOps
{
    // 0..1: lifetime
    ModelEngine* (*create)() = nullptr;
    void (*destroy)(ModelEngine* e) = nullptr;

    // 2..13: status queries (the processor reads its own copy instead)
    ModelStatus (*tubeLstmStatus32)(const ModelEngine* e) = nullptr;
    ModelStatus (*tubeLstmStatus64)(const ModelEngine* e) = nullptr;
    ModelStatus (*tubeLstmStatus96)(const ModelEngine* e) = nullptr;
    ModelStatus (*transLstmStatus32)(const ModelEngine* e) = nullptr;
    ModelStatus (*transLstmStatus64)(const ModelEngine* e) = nullptr;
    ModelStatus (*transLstmStatus96)(const ModelEngine* e) = nullptr;
    float (*transLstmNorm)(const ModelEngine* e, int hidden, std::uint8_t index) = nullptr;
    bool (*transLstmResidual)(const ModelEngine* e, int hidden, std::uint8_t index) = nullptr;
    bool (*isTubeFilmLoaded)(const ModelEngine* e, int type) = nullptr;
    bool (*isTransFilmLoaded)(const ModelEngine* e, int type) = nullptr;
    float (*tubeFilmNorm)(const ModelEngine* e, int type) = nullptr;
    float (*transFilmNorm)(const ModelEngine* e, int type, std::uint8_t index) = nullptr;

    // 14..21: loading (constructing thread only)
    bool (*setTubeLstm32)(ModelEngine* e, const LstmWeights& w, const DenseWeights& d, float norm, bool residual) = nullptr;
    bool (*setTubeLstm64)(ModelEngine* e, const LstmWeights& w, const DenseWeights& d, float norm, bool residual) = nullptr;
    bool (*setTubeLstm96)(ModelEngine* e, const LstmWeights& w, const DenseWeights& d, float norm, bool residual) = nullptr;
    bool (*setTransLstm32)(ModelEngine* e, const LstmWeights& wA, const DenseWeights& dA, float normA, bool residualA,
                           const LstmWeights& wB, const DenseWeights& dB, float normB, bool residualB) = nullptr;
    bool (*setTransLstm64)(ModelEngine* e, const LstmWeights& wA, const DenseWeights& dA, float normA, bool residualA,
                           const LstmWeights& wB, const DenseWeights& dB, float normB, bool residualB) = nullptr;
    bool (*setTransLstm96)(ModelEngine* e, const LstmWeights& wA, const DenseWeights& dA, float normA, bool residualA,
                           const LstmWeights& wB, const DenseWeights& dB, float normB, bool residualB) = nullptr;
    bool (*loadTubeFilm)(ModelEngine* e, int type, const char* text, int size, float norm) = nullptr;
    bool (*loadTransFilm)(ModelEngine* e, int type, const char* textA, int sizeA, float normA,
                          const char* textB, int sizeB, float normB) = nullptr;

    // 22..30: one LSTM step per sample and channel (audio thread).
    // input points to 8 floats: scaled sample, conditioning value, six zeros.
    float (*runTubeLstm32)(ModelEngine* e, int channel, const float* input) = nullptr;
    float (*runTubeLstm64)(ModelEngine* e, int channel, const float* input) = nullptr;
    float (*runTubeLstm96)(ModelEngine* e, int channel, const float* input) = nullptr;
    float (*runTransLstmA32)(ModelEngine* e, int channel, const float* input) = nullptr;
    float (*runTransLstmB32)(ModelEngine* e, int channel, const float* input) = nullptr;
    float (*runTransLstmA64)(ModelEngine* e, int channel, const float* input) = nullptr;
    float (*runTransLstmB64)(ModelEngine* e, int channel, const float* input) = nullptr;
    float (*runTransLstmA96)(ModelEngine* e, int channel, const float* input) = nullptr;
    float (*runTransLstmB96)(ModelEngine* e, int channel, const float* input) = nullptr;

    // 31..34: FiLM block runs and their outputs
    void (*runTubeFilm)(ModelEngine* e, int type, const float* const* channels, int numSamples, int numChannels,
                        float gain, float cond) = nullptr;
    void (*runTransFilm)(ModelEngine* e, int type, std::uint8_t index, const float* const* channels, int numSamples,
                         int numChannels, float gain, float cond) = nullptr;
    float (*tubeFilmOutput)(const ModelEngine* e, int type, int channel, int i) = nullptr;
    float (*transFilmOutput)(const ModelEngine* e, int type, int channel, int i) = nullptr;

    // 35..37: state (audio thread) and FiLM preparation (prepareToPlay's thread)
    void (*resetAll)(ModelEngine* e) = nullptr;
    void (*warmUp)(ModelEngine* e, int steps) = nullptr;
    void (*prepareFilm)(ModelEngine* e, int blockSize) = nullptr;

    // 38..46: one LSTM step of both channel instances of a model together
    // (audio thread), the weights read once for the two: outputs[c] is what
    // the single entry above would return for channel c and input c, and
    // both instances are left exactly as two single steps leave them. input0
    // and input1 point to 8 floats each, as for the single entries.
    void (*runTubeLstmPair32)(ModelEngine* e, const float* input0, const float* input1, float (&outputs)[2]) = nullptr;
    void (*runTubeLstmPair64)(ModelEngine* e, const float* input0, const float* input1, float (&outputs)[2]) = nullptr;
    void (*runTubeLstmPair96)(ModelEngine* e, const float* input0, const float* input1, float (&outputs)[2]) = nullptr;
    void (*runTransLstmAPair32)(ModelEngine* e, const float* input0, const float* input1, float (&outputs)[2]) = nullptr;
    void (*runTransLstmBPair32)(ModelEngine* e, const float* input0, const float* input1, float (&outputs)[2]) = nullptr;
    void (*runTransLstmAPair64)(ModelEngine* e, const float* input0, const float* input1, float (&outputs)[2]) = nullptr;
    void (*runTransLstmBPair64)(ModelEngine* e, const float* input0, const float* input1, float (&outputs)[2]) = nullptr;
    void (*runTransLstmAPair96)(ModelEngine* e, const float* input0, const float* input1, float (&outputs)[2]) = nullptr;
    void (*runTransLstmBPair96)(ModelEngine* e, const float* input0, const float* input1, float (&outputs)[2]) = nullptr;

    // 47, 48: the spare state of the tube LSTM of one hidden size (32, 64 or
    // 96; audio thread). Keep copies the hidden and cell states of both
    // channel instances into the spare; exchange swaps them with it. Stepping
    // between two exchanges runs the spare's history instead of the
    // instances' own, which come back untouched.
    void (*keepTubeLstmSpare)(ModelEngine* e, int hidden) = nullptr;
    void (*exchangeTubeLstmSpare)(ModelEngine* e, int hidden) = nullptr;
};

// The entries in table order; new entries only ever go at the end.
constexpr int modelEngineOpsEntryCount = 49;
static_assert(sizeof(ModelEngineOps) == modelEngineOpsEntryCount * sizeof(void (*)()),
              "ModelEngineOps must hold exactly its 49 function pointers");

// True when no entry of the table is set.
bool isEmpty(const ModelEngineOps& ops) noexcept;
