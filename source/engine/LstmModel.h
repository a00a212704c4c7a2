#pragma once

// The per-sample LSTM of the tube and transformer stages: one LSTM layer of
// hidden size H (32, 64 or 96) with two inputs (the normalised sample and the
// conditioning value) and a dense layer of one output. A fixed-size record held
// by value (two per model, one per audio channel): nothing is allocated, and
// every array is aligned to the batch width so the kernels use full-width
// aligned vectors.
//
// The arithmetic lives in LstmKernels.h and is instantiated by LstmModel.cpp
// in the engine library (with -ffp-contract=off); this header only declares
// it, so a caller such as the processor cannot compile a copy of its own with
// other flags. A stereo model holds two instances; the largest (hidden 96) is
// about 150 kB.

#include "engine/LaneMath.h"
#include "engine/ModelWeights.h"

#include <vector>

inline namespace QUILLMERE_LANE_ISA
{

template <int Hidden, int Lanes = 8>
struct alignas(Lanes * sizeof(float)) LstmLayer
{
    static_assert(Hidden % Lanes == 0, "the hidden size is a whole number of batches");
    static constexpr int hiddenSize = Hidden;
    static constexpr int batchAlign = Lanes * static_cast<int>(sizeof(float));

    alignas(batchAlign) float h[Hidden] {}; // hidden state, also the layer's output

    // Input weights per gate: row r multiplies model input r.
    alignas(batchAlign) float Wf[2][Hidden] {};
    alignas(batchAlign) float Wi[2][Hidden] {};
    alignas(batchAlign) float Wo[2][Hidden] {};
    alignas(batchAlign) float Wc[2][Hidden] {};
    alignas(batchAlign) float kernelOut[Hidden] {}; // input product of the cell candidate

    // Recurrent weights per gate: row k holds the weights from hidden unit k.
    alignas(batchAlign) float Uf[Hidden][Hidden] {};
    alignas(batchAlign) float Ui[Hidden][Hidden] {};
    alignas(batchAlign) float Uo[Hidden][Hidden] {};
    alignas(batchAlign) float Uc[Hidden][Hidden] {};

    // Input bias plus recurrent bias.
    alignas(batchAlign) float bf[Hidden] {};
    alignas(batchAlign) float bi[Hidden] {};
    alignas(batchAlign) float bo[Hidden] {};
    alignas(batchAlign) float bc[Hidden] {};

    // Gate activations of the current step.
    alignas(batchAlign) float ft[Hidden] {};
    alignas(batchAlign) float it[Hidden] {};
    alignas(batchAlign) float ot[Hidden] {};
    alignas(batchAlign) float recurrentOut[Hidden] {}; // recurrent product of the cell candidate

    alignas(batchAlign) float c[Hidden] {}; // cell state
};

template <int Hidden, int Lanes = 8>
struct alignas(Lanes * sizeof(float)) LstmModel
{
    static constexpr int hiddenSize = Hidden;
    static constexpr int lanes = Lanes;
    static constexpr int batchAlign = Lanes * static_cast<int>(sizeof(float));

    // Lane 0 the normalised sample, lane 1 the conditioning value, the rest zero.
    alignas(batchAlign) float input[Lanes] {};
    alignas(batchAlign) float denseOut[Lanes] {}; // the last result in every lane
    alignas(batchAlign) float output[Lanes] {};   // the same broadcast result
    float denseBias = 0.0f;
    alignas(batchAlign) float denseWeights[Hidden] {};
    LstmLayer<Hidden, Lanes> layer;
};

using LstmModel32 = LstmModel<32>;
using LstmModel64 = LstmModel<64>;
using LstmModel96 = LstmModel<96>;

//==============================================================================
// The family, one definition for every hidden size and lane count.

// Zero weights, biases, states and lanes: the model then outputs 0.
template <int H, int L> void constructLstmModel(LstmModel<H, L>& model) noexcept;

// Setters from the parsed records (gate blocks in document order). Each checks
// the shape exactly and changes nothing when it does not fit: W one or two rows
// of 4H (a one-input model gets a zero conditioning row), U H rows of 4H, b 4H
// values, dense W one row of H values.
template <int H, int L> bool setLstmInputWeights(LstmLayer<H, L>& layer, const FloatRows& W) noexcept;
template <int H, int L> bool setLstmRecurrentWeights(LstmLayer<H, L>& layer, const FloatRows& U) noexcept;
template <int H, int L> bool setLstmBias(LstmLayer<H, L>& layer, const std::vector<float>& b) noexcept;
template <int H, int L> bool setDenseWeights(LstmModel<H, L>& model, const FloatRows& W) noexcept;

// All four setters plus the dense bias, all or nothing: when any record does
// not fit, the model is left untouched.
template <int H, int L>
bool setLstmModelWeights(LstmModel<H, L>& model, const LstmWeights& w, const DenseWeights& d) noexcept;

// out[j] = (0 + x0·W[0][j]) + x1·W[1][j], x being input lanes 0 and 1 with a
// non-finite value taken as 0; no fused multiply-add.
template <int H, int L>
void lstmKernelMatMul(const float* input, const float (&W)[2][H], float (&out)[H]) noexcept;

// out[j] = sum over k = 0 .. H-1 of h[k]·U[k][j], accumulated into zero in the
// order of k with separate multiplies and adds.
template <int H, int L>
void lstmRecurrentMatMul(const float (&h)[H], const float (&U)[H][H], float (&out)[H]) noexcept;

// One LSTM step on the input lanes: gates, cell state and hidden state.
template <int H, int L> void lstmStep(LstmLayer<H, L>& layer, const float* input) noexcept;

// One step of both channels of a stereo model: the two layers must hold the
// same weights, which are read from the first only (once for both channels);
// each channel keeps its own state. The results are those of two lstmStep calls.
template <int H, int L>
void lstmStepPair(LstmLayer<H, L>& first, LstmLayer<H, L>& second, const float* input0, const float* input1) noexcept;

// The cell and hidden update of a step whose gates are in ft, it, ot and whose
// candidate products are in recurrentOut and kernelOut.
template <int H, int L> void lstmComputeOutputs(LstmLayer<H, L>& layer) noexcept;

// y = denseWeights·h + denseBias, summed per lane across the batches, then the
// lanes pairwise; y goes into every lane of denseOut and output.
template <int H, int L> float denseForward(LstmModel<H, L>& model) noexcept;

// The forward pass of one sample: copy 8 input lanes, one step, the dense layer.
template <int H, int L> float runLstmModel(LstmModel<H, L>& model, const float* input8) noexcept;

// The forward pass of both channels of a stereo model (see lstmStepPair).
template <int H, int L>
void runLstmModelPair(LstmModel<H, L>& first, LstmModel<H, L>& second, const float* input0, const float* input1,
                      float (&outputs)[2]) noexcept;

// h and c to zero; weights and lanes stay.
template <int H, int L> void resetLstmState(LstmLayer<H, L>& layer) noexcept;

// steps forward passes on the same input, keeping state from pass to pass.
template <int H, int L> void warmUpLstm(int steps, const float* input8, LstmModel<H, L>& model) noexcept;

template <int L> lanes::Batch<L> simdExp(const lanes::Batch<L>& x) noexcept;
template <int L> lanes::Batch<L> simdTanh(const lanes::Batch<L>& x) noexcept;

#define QUILLMERE_LSTM_EXTERN(H, L)                                                                            \
    extern template void constructLstmModel<H, L>(LstmModel<H, L>&) noexcept;                                 \
    extern template bool setLstmInputWeights<H, L>(LstmLayer<H, L>&, const FloatRows&) noexcept;              \
    extern template bool setLstmRecurrentWeights<H, L>(LstmLayer<H, L>&, const FloatRows&) noexcept;          \
    extern template bool setLstmBias<H, L>(LstmLayer<H, L>&, const std::vector<float>&) noexcept;             \
    extern template bool setDenseWeights<H, L>(LstmModel<H, L>&, const FloatRows&) noexcept;                  \
    extern template bool setLstmModelWeights<H, L>(LstmModel<H, L>&, const LstmWeights&, const DenseWeights&) noexcept; \
    extern template void lstmKernelMatMul<H, L>(const float*, const float (&)[2][H], float (&)[H]) noexcept;  \
    extern template void lstmRecurrentMatMul<H, L>(const float (&)[H], const float (&)[H][H], float (&)[H]) noexcept; \
    extern template void lstmStep<H, L>(LstmLayer<H, L>&, const float*) noexcept;                             \
    extern template void lstmStepPair<H, L>(LstmLayer<H, L>&, LstmLayer<H, L>&, const float*, const float*) noexcept; \
    extern template void runLstmModelPair<H, L>(LstmModel<H, L>&, LstmModel<H, L>&, const float*, const float*, float (&)[2]) noexcept; \
    extern template void lstmComputeOutputs<H, L>(LstmLayer<H, L>&) noexcept;                                 \
    extern template float denseForward<H, L>(LstmModel<H, L>&) noexcept;                                      \
    extern template float runLstmModel<H, L>(LstmModel<H, L>&, const float*) noexcept;                        \
    extern template void resetLstmState<H, L>(LstmLayer<H, L>&) noexcept;                                     \
    extern template void warmUpLstm<H, L>(int, const float*, LstmModel<H, L>&) noexcept;

QUILLMERE_LSTM_EXTERN(32, 8)
QUILLMERE_LSTM_EXTERN(64, 8)
QUILLMERE_LSTM_EXTERN(96, 8)
extern template lanes::Batch<8> simdExp<8>(const lanes::Batch<8>&) noexcept;
extern template lanes::Batch<8> simdTanh<8>(const lanes::Batch<8>&) noexcept;

//==============================================================================
// The family's names per hidden size.

inline void constructLstmModel32(LstmModel32& m) noexcept { constructLstmModel(m); }
inline void constructLstmModel64(LstmModel64& m) noexcept { constructLstmModel(m); }
inline void constructLstmModel96(LstmModel96& m) noexcept { constructLstmModel(m); }

inline bool setLstmInputWeights32(LstmLayer<32>& l, const FloatRows& W) noexcept { return setLstmInputWeights(l, W); }
inline bool setLstmInputWeights64(LstmLayer<64>& l, const FloatRows& W) noexcept { return setLstmInputWeights(l, W); }
inline bool setLstmInputWeights96(LstmLayer<96>& l, const FloatRows& W) noexcept { return setLstmInputWeights(l, W); }

inline bool setLstmRecurrentWeights32(LstmLayer<32>& l, const FloatRows& U) noexcept { return setLstmRecurrentWeights(l, U); }
inline bool setLstmRecurrentWeights64(LstmLayer<64>& l, const FloatRows& U) noexcept { return setLstmRecurrentWeights(l, U); }
inline bool setLstmRecurrentWeights96(LstmLayer<96>& l, const FloatRows& U) noexcept { return setLstmRecurrentWeights(l, U); }

inline bool setLstmBias32(LstmLayer<32>& l, const std::vector<float>& b) noexcept { return setLstmBias(l, b); }
inline bool setLstmBias64(LstmLayer<64>& l, const std::vector<float>& b) noexcept { return setLstmBias(l, b); }
inline bool setLstmBias96(LstmLayer<96>& l, const std::vector<float>& b) noexcept { return setLstmBias(l, b); }

inline bool setDenseWeights32(LstmModel32& m, const FloatRows& W) noexcept { return setDenseWeights(m, W); }
inline bool setDenseWeights64(LstmModel64& m, const FloatRows& W) noexcept { return setDenseWeights(m, W); }
inline bool setDenseWeights96(LstmModel96& m, const FloatRows& W) noexcept { return setDenseWeights(m, W); }

inline void lstmKernelMatMul32(const float* x, const float (&W)[2][32], float (&out)[32]) noexcept { lstmKernelMatMul<32, 8>(x, W, out); }
inline void lstmKernelMatMul64(const float* x, const float (&W)[2][64], float (&out)[64]) noexcept { lstmKernelMatMul<64, 8>(x, W, out); }
inline void lstmKernelMatMul96(const float* x, const float (&W)[2][96], float (&out)[96]) noexcept { lstmKernelMatMul<96, 8>(x, W, out); }

inline void lstmRecurrentMatMul32(const float (&h)[32], const float (&U)[32][32], float (&out)[32]) noexcept { lstmRecurrentMatMul<32, 8>(h, U, out); }
inline void lstmRecurrentMatMul64(const float (&h)[64], const float (&U)[64][64], float (&out)[64]) noexcept { lstmRecurrentMatMul<64, 8>(h, U, out); }
inline void lstmRecurrentMatMul96(const float (&h)[96], const float (&U)[96][96], float (&out)[96]) noexcept { lstmRecurrentMatMul<96, 8>(h, U, out); }

inline void lstmStep32(LstmLayer<32>& l, const float* x) noexcept { lstmStep(l, x); }
inline void lstmStep64(LstmLayer<64>& l, const float* x) noexcept { lstmStep(l, x); }
inline void lstmStep96(LstmLayer<96>& l, const float* x) noexcept { lstmStep(l, x); }

inline void lstmComputeOutputs32(LstmLayer<32>& l) noexcept { lstmComputeOutputs(l); }
inline void lstmComputeOutputs64(LstmLayer<64>& l) noexcept { lstmComputeOutputs(l); }
inline void lstmComputeOutputs96(LstmLayer<96>& l) noexcept { lstmComputeOutputs(l); }

inline float runLstmModel32(LstmModel32& m, const float* x) noexcept { return runLstmModel(m, x); }
inline float runLstmModel64(LstmModel64& m, const float* x) noexcept { return runLstmModel(m, x); }
inline float runLstmModel96(LstmModel96& m, const float* x) noexcept { return runLstmModel(m, x); }

inline float denseForward96(LstmModel96& m) noexcept { return denseForward(m); }

inline void resetLstmState64(LstmLayer<64>& l) noexcept { resetLstmState(l); }
inline void resetLstmState96(LstmLayer<96>& l) noexcept { resetLstmState(l); }

inline void warmUpLstm64(int steps, const float* x, LstmModel64& m) noexcept { warmUpLstm(steps, x, m); }
inline void warmUpLstm96(int steps, const float* x, LstmModel96& m) noexcept { warmUpLstm(steps, x, m); }

inline lanes::Batch<8> simdExp8(const lanes::Batch<8>& x) noexcept { return simdExp<8>(x); }
inline lanes::Batch<8> simdTanh8(const lanes::Batch<8>& x) noexcept { return simdTanh<8>(x); }

} // inline namespace QUILLMERE_LANE_ISA
