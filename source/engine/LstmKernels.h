#pragma once

// Definitions of the LSTM family declared in LstmModel.h. Include this only in
// a source file, compiled with -ffp-contract=off, that instantiates the family
// for one instruction-set build: LstmModel.cpp does so for the plug-in's
// baseline; a vector build compiles its own instances with its own flags.

#include "engine/LstmModel.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

inline namespace QUILLMERE_LANE_ISA
{
namespace lstm_detail
{

// Output columns of the recurrent products kept in registers at once. Gates
// (and, for a stereo pair, channels) run side by side, each column with an
// accumulator of its own, so that enough independent sums are in flight to
// hide the adder's latency; the order of each sum over k stays the same.
// About three quarters of the vector registers hold accumulators (24 of the
// 32 AVX-512 registers, 12 of the 16 below), the rest the broadcast h[k] and
// the weights just loaded. A pass covers as many columns as that allows and
// divides H evenly, preferring whole cache lines of each weight row: a pass
// that ends inside a line fetches it again for the next pass, and the weights
// of hidden 64 and 96 come from the second-level cache at every step.
constexpr int accumulatorVectors = lanes::registerLanes == 16 ? 24 : 12;
constexpr int cacheLineFloats = 16;

template <int H, int W, int Channels, int Gates>
constexpr int columnsFor()
{
    constexpr int mostVectors = accumulatorVectors / (Gates * Channels);
    int columns = W;
    int lineColumns = 0;
    for (int vectors = 1; vectors <= mostVectors; ++vectors)
        if (H % (vectors * W) == 0)
        {
            columns = vectors * W;
            if (columns % cacheLineFloats == 0)
                lineColumns = columns;
        }
    return lineColumns > 0 ? lineColumns : columns;
}

// Two gates per pass or one at a time with up to twice the columns: the one
// that covers whole cache lines, and when both (or neither) do, the one with
// more sums in flight (two gates on a tie).
template <int H, int W, int Channels>
constexpr int gatesPerPass()
{
    constexpr int two = columnsFor<H, W, Channels, 2>();
    constexpr int one = columnsFor<H, W, Channels, 1>();
    constexpr bool twoLines = two % cacheLineFloats == 0;
    constexpr bool oneLines = one % cacheLineFloats == 0;
    if (twoLines != oneLines)
        return twoLines ? 2 : 1;
    return 2 * two >= one ? 2 : 1;
}

// For each gate g and channel c: out[g][c] = h[c]·U[g], each element summed
// over k in order from zero. The channels share the weights, so each weight is
// loaded once for all of them.
template <int H, int L, int Channels, int Gates>
inline void recurrentProducts(const float* const (&h)[Channels], const float (*const (&U)[Gates])[H],
                              float* const (&out)[Gates][Channels]) noexcept
{
    constexpr int W = lanes::vectorWidthFor(L);
    constexpr int columns = columnsFor<H, W, Channels, Gates>();
    constexpr int vectors = columns / W;
    using V = lanes::FloatVec<W>;

    for (int j0 = 0; j0 < H; j0 += columns)
    {
        V acc[Gates][Channels][vectors];
        for (int g = 0; g < Gates; ++g)
            for (int c = 0; c < Channels; ++c)
                for (int q = 0; q < vectors; ++q)
                    acc[g][c][q] = lanes::broadcast<W>(0.0f);
        for (int k = 0; k < H; ++k)
        {
            V hk[Channels];
            for (int c = 0; c < Channels; ++c)
                hk[c] = lanes::broadcast<W>(h[c][k]);
#pragma GCC unroll 16
            for (int q = 0; q < vectors; ++q)
                for (int g = 0; g < Gates; ++g)
                {
                    V u = lanes::load<W>(&U[g][k][j0 + q * W]);
                    if constexpr (Channels > 1)
                    {
                        // Held in a register: otherwise the compiler folds the
                        // load into every channel's multiply and reads each
                        // weight once per channel, and the loads become the
                        // bottleneck.
                        __asm__("" : "+v"(u));
                    }
                    for (int c = 0; c < Channels; ++c)
                        acc[g][c][q] = acc[g][c][q] + hk[c] * u;
                }
        }
        for (int g = 0; g < Gates; ++g)
            for (int c = 0; c < Channels; ++c)
                for (int q = 0; q < vectors; ++q)
                    lanes::store<W>(&out[g][c][j0 + q * W], acc[g][c][q]);
    }
}

// The four recurrent products of a step for every channel, all from the h of
// the previous step: forget, input and output gate into ft, it, ot, the cell
// candidate into recurrentOut. The weights are read from `weights` alone.
template <int H, int L, int Channels>
inline void allRecurrentProducts(const LstmLayer<H, L>& weights, LstmLayer<H, L>* const (&layers)[Channels]) noexcept
{
    const float* h[Channels];
    float* out[4][Channels];
    for (int c = 0; c < Channels; ++c)
    {
        h[c] = layers[c]->h;
        out[0][c] = layers[c]->ft;
        out[1][c] = layers[c]->it;
        out[2][c] = layers[c]->ot;
        out[3][c] = layers[c]->recurrentOut;
    }
    const float (*const U[4])[H] = { weights.Uf, weights.Ui, weights.Uo, weights.Uc };
    constexpr int gates = gatesPerPass<H, lanes::vectorWidthFor(L), Channels>();
    for (int g0 = 0; g0 < 4; g0 += gates)
    {
        const float (*passWeights[gates])[H];
        float* passOut[gates][Channels];
        for (int g = 0; g < gates; ++g)
        {
            passWeights[g] = U[g0 + g];
            for (int c = 0; c < Channels; ++c)
                passOut[g][c] = out[g0 + g][c];
        }
        recurrentProducts<H, L, Channels, gates>(h, passWeights, passOut);
    }
}

// (0 + x0·w0) + x1·w1, without fusing.
template <int W>
inline lanes::FloatVec<W> inputProduct(float x0, float x1, const float* w0, const float* w1) noexcept
{
    return (lanes::broadcast<W>(0.0f) + lanes::broadcast<W>(x0) * lanes::load<W>(w0))
           + lanes::broadcast<W>(x1) * lanes::load<W>(w1);
}

// (recurrent + bias) + input product, in that order.
template <int W>
inline lanes::FloatVec<W> preActivation(const float* recurrent, const float* bias, const lanes::FloatVec<W>& input) noexcept
{
    return (lanes::load<W>(recurrent) + lanes::load<W>(bias)) + input;
}

// Per-lane sums across the batches of L lanes, then the lanes pairwise in a
// fixed tree.
template <int H, int L>
inline float denseSum(const float (&h)[H], const float (&w)[H]) noexcept
{
    constexpr int W = lanes::vectorWidthFor(L);
    using V = lanes::FloatVec<W>;
    V acc[L / W];
    for (int q = 0; q < L / W; ++q)
        acc[q] = lanes::broadcast<W>(0.0f);
    for (int b = 0; b < H; b += L)
        for (int q = 0; q < L / W; ++q)
            acc[q] = acc[q] + lanes::load<W>(&h[b + q * W]) * lanes::load<W>(&w[b + q * W]);

    float sums[L];
    for (int q = 0; q < L / W; ++q)
        lanes::store<W>(&sums[q * W], acc[q]);

    float quarter[4];
    if constexpr (L == 8)
    {
        for (int i = 0; i < 4; ++i)
            quarter[i] = sums[i] + sums[i + 4];
    }
    else
    {
        for (int i = 0; i < 4; ++i)
            quarter[i] = (sums[i + 12] + sums[i + 8]) + (sums[i + 4] + sums[i]);
    }
    return (quarter[0] + quarter[1]) + (quarter[2] + quarter[3]);
}

inline bool rowsFit(const FloatRows& rows, std::size_t count, std::size_t length) noexcept
{
    if (rows.size() != count)
        return false;
    return std::all_of(rows.begin(), rows.end(), [length](const auto& row) { return row.size() == length; });
}

} // namespace lstm_detail

//==============================================================================
template <int H, int L>
void constructLstmModel(LstmModel<H, L>& model) noexcept
{
    static_assert(std::is_trivially_copyable_v<LstmModel<H, L>>, "the model is plain data");
    // All-zero bits are +0.0f in every field.
    std::memset(static_cast<void*>(&model), 0, sizeof(model));
}

template <int H, int L>
bool setLstmInputWeights(LstmLayer<H, L>& layer, const FloatRows& W) noexcept
{
    if (W.empty() || W.size() > 2 || !lstm_detail::rowsFit(W, W.size(), 4 * H))
        return false;

    for (int r = 0; r < 2; ++r)
    {
        const bool present = static_cast<std::size_t>(r) < W.size();
        for (int j = 0; j < H; ++j)
        {
            layer.Wi[r][j] = present ? W[r][j] : 0.0f;
            layer.Wf[r][j] = present ? W[r][H + j] : 0.0f;
            layer.Wc[r][j] = present ? W[r][2 * H + j] : 0.0f;
            layer.Wo[r][j] = present ? W[r][3 * H + j] : 0.0f;
        }
    }
    return true;
}

template <int H, int L>
bool setLstmRecurrentWeights(LstmLayer<H, L>& layer, const FloatRows& U) noexcept
{
    if (!lstm_detail::rowsFit(U, H, 4 * H))
        return false;

    for (int k = 0; k < H; ++k)
        for (int j = 0; j < H; ++j)
        {
            layer.Ui[k][j] = U[k][j];
            layer.Uf[k][j] = U[k][H + j];
            layer.Uc[k][j] = U[k][2 * H + j];
            layer.Uo[k][j] = U[k][3 * H + j];
        }
    return true;
}

template <int H, int L>
bool setLstmBias(LstmLayer<H, L>& layer, const std::vector<float>& b) noexcept
{
    if (b.size() != static_cast<std::size_t>(4 * H))
        return false;

    for (int j = 0; j < H; ++j)
    {
        layer.bi[j] = b[j];
        layer.bf[j] = b[H + j];
        layer.bc[j] = b[2 * H + j];
        layer.bo[j] = b[3 * H + j];
    }
    return true;
}

template <int H, int L>
bool setDenseWeights(LstmModel<H, L>& model, const FloatRows& W) noexcept
{
    if (!lstm_detail::rowsFit(W, 1, H))
        return false;
    std::copy(W[0].begin(), W[0].end(), model.denseWeights);
    return true;
}

template <int H, int L>
bool setLstmModelWeights(LstmModel<H, L>& model, const LstmWeights& w, const DenseWeights& d) noexcept
{
    using namespace lstm_detail;
    const bool fits = !w.W.empty() && w.W.size() <= 2 && rowsFit(w.W, w.W.size(), 4 * H)
                      && rowsFit(w.U, H, 4 * H) && w.b.size() == static_cast<std::size_t>(4 * H)
                      && rowsFit(d.W, 1, H) && d.b.size() == 1;
    if (!fits)
        return false;

    setLstmInputWeights(model.layer, w.W);
    setLstmRecurrentWeights(model.layer, w.U);
    setLstmBias(model.layer, w.b);
    setDenseWeights(model, d.W);
    model.denseBias = d.b[0];
    return true;
}

//==============================================================================
template <int H, int L>
void lstmKernelMatMul(const float* input, const float (&W)[2][H], float (&out)[H]) noexcept
{
    constexpr int w = lanes::vectorWidthFor(L);
    const float x0 = lanes::finiteOrZero(input[0]);
    const float x1 = lanes::finiteOrZero(input[1]);
    for (int j = 0; j < H; j += w)
        lanes::store<w>(&out[j], lstm_detail::inputProduct<w>(x0, x1, &W[0][j], &W[1][j]));
}

template <int H, int L>
void lstmRecurrentMatMul(const float (&h)[H], const float (&U)[H][H], float (&out)[H]) noexcept
{
    for (int j = 0; j < H; ++j)
        out[j] = 0.0f;
    for (int k = 0; k < H; ++k)
        for (int j = 0; j < H; ++j)
            out[j] = out[j] + h[k] * U[k][j];
}

namespace lstm_detail
{
// The cell and hidden update of one channel whose weights live in `weights`
// (the channel's own layer, or the first channel's of a pair).
template <int H, int L>
inline void computeOutputs(const LstmLayer<H, L>& weights, LstmLayer<H, L>& state) noexcept
{
    constexpr int w = lanes::vectorWidthFor(L);
    using namespace lanes;
    for (int j = 0; j < H; j += w)
    {
        const auto g = lanes::tanh<w>(preActivation<w>(&state.recurrentOut[j], &weights.bc[j], load<w>(&state.kernelOut[j])));
        const auto forgetTimesC = load<w>(&state.ft[j]) * load<w>(&state.c[j]);
        store<w>(&state.c[j], fusedMultiplyAdd<w>(g, load<w>(&state.it[j]), forgetTimesC));
    }
    for (int j = 0; j < H; j += w)
        store<w>(&state.h[j], load<w>(&state.ot[j]) * lanes::tanh<w>(load<w>(&state.c[j])));
}

// Gates of one channel whose recurrent products wait in ft, it, ot and
// recurrentOut, then its cell and hidden update.
template <int H, int L>
inline void finishStep(const LstmLayer<H, L>& weights, LstmLayer<H, L>& state, const float* input) noexcept
{
    constexpr int w = lanes::vectorWidthFor(L);
    const float x0 = lanes::finiteOrZero(input[0]);
    const float x1 = lanes::finiteOrZero(input[1]);
    for (int j = 0; j < H; j += w)
    {
        const auto f = preActivation<w>(&state.ft[j], &weights.bf[j], inputProduct<w>(x0, x1, &weights.Wf[0][j], &weights.Wf[1][j]));
        const auto i = preActivation<w>(&state.it[j], &weights.bi[j], inputProduct<w>(x0, x1, &weights.Wi[0][j], &weights.Wi[1][j]));
        const auto o = preActivation<w>(&state.ot[j], &weights.bo[j], inputProduct<w>(x0, x1, &weights.Wo[0][j], &weights.Wo[1][j]));
        lanes::store<w>(&state.ft[j], lanes::sigmoid<w>(f));
        lanes::store<w>(&state.it[j], lanes::sigmoid<w>(i));
        lanes::store<w>(&state.ot[j], lanes::sigmoid<w>(o));
        lanes::store<w>(&state.kernelOut[j], inputProduct<w>(x0, x1, &weights.Wc[0][j], &weights.Wc[1][j]));
    }
    computeOutputs(weights, state);
}
} // namespace lstm_detail

template <int H, int L>
void lstmComputeOutputs(LstmLayer<H, L>& layer) noexcept
{
    lstm_detail::computeOutputs(layer, layer);
}

template <int H, int L>
void lstmStep(LstmLayer<H, L>& layer, const float* input) noexcept
{
    // Every recurrent product of the step reads the previous h, so the four
    // gates share passes over it; the raw products of the forget, input
    // and output gates wait in their activation arrays.
    LstmLayer<H, L>* const layers[1] = { &layer };
    lstm_detail::allRecurrentProducts<H, L, 1>(layer, layers);
    lstm_detail::finishStep(layer, layer, input);
}

template <int H, int L>
void lstmStepPair(LstmLayer<H, L>& first, LstmLayer<H, L>& second, const float* input0, const float* input1) noexcept
{
    LstmLayer<H, L>* const layers[2] = { &first, &second };
    lstm_detail::allRecurrentProducts<H, L, 2>(first, layers);
    lstm_detail::finishStep(first, first, input0);
    lstm_detail::finishStep(first, second, input1);
}

namespace lstm_detail
{
template <int H, int L>
inline float dense(const LstmModel<H, L>& weights, LstmModel<H, L>& state) noexcept
{
    const float y = denseSum<H, L>(state.layer.h, weights.denseWeights) + weights.denseBias;
    for (int l = 0; l < L; ++l)
    {
        state.denseOut[l] = y;
        state.output[l] = y;
    }
    return y;
}

template <int H, int L>
inline void copyInput(LstmModel<H, L>& model, const float* input8) noexcept
{
    for (int l = 0; l < L; ++l)
        model.input[l] = l < 8 ? input8[l] : 0.0f;
}
} // namespace lstm_detail

template <int H, int L>
float denseForward(LstmModel<H, L>& model) noexcept
{
    return lstm_detail::dense(model, model);
}

template <int H, int L>
float runLstmModel(LstmModel<H, L>& model, const float* input8) noexcept
{
    lstm_detail::copyInput(model, input8);
    lstmStep(model.layer, model.input);
    return denseForward(model);
}

template <int H, int L>
void runLstmModelPair(LstmModel<H, L>& first, LstmModel<H, L>& second, const float* input0, const float* input1,
                      float (&outputs)[2]) noexcept
{
    lstm_detail::copyInput(first, input0);
    lstm_detail::copyInput(second, input1);
    lstmStepPair(first.layer, second.layer, first.input, second.input);
    outputs[0] = lstm_detail::dense(first, first);
    outputs[1] = lstm_detail::dense(first, second);
}

template <int H, int L>
void resetLstmState(LstmLayer<H, L>& layer) noexcept
{
    std::fill(std::begin(layer.h), std::end(layer.h), 0.0f);
    std::fill(std::begin(layer.c), std::end(layer.c), 0.0f);
}

template <int H, int L>
void warmUpLstm(int steps, const float* input8, LstmModel<H, L>& model) noexcept
{
    for (int s = 0; s < steps; ++s)
        runLstmModel(model, input8);
}

template <int L>
lanes::Batch<L> simdExp(const lanes::Batch<L>& x) noexcept
{
    return lanes::mapBatch(x, [](const auto& v) { return lanes::exp<lanes::vectorWidthFor(L)>(v); });
}

template <int L>
lanes::Batch<L> simdTanh(const lanes::Batch<L>& x) noexcept
{
    return lanes::mapBatch(x, [](const auto& v) { return lanes::tanh<lanes::vectorWidthFor(L)>(v); });
}

} // inline namespace QUILLMERE_LANE_ISA

// Instantiates the whole family for hidden size H and L lanes in this build
// (at global scope or inside the build's inline namespace).
#define QUILLMERE_LSTM_INSTANTIATE(H, L)                                                                 \
    template void constructLstmModel<H, L>(LstmModel<H, L>&) noexcept;                                  \
    template bool setLstmInputWeights<H, L>(LstmLayer<H, L>&, const FloatRows&) noexcept;               \
    template bool setLstmRecurrentWeights<H, L>(LstmLayer<H, L>&, const FloatRows&) noexcept;           \
    template bool setLstmBias<H, L>(LstmLayer<H, L>&, const std::vector<float>&) noexcept;              \
    template bool setDenseWeights<H, L>(LstmModel<H, L>&, const FloatRows&) noexcept;                   \
    template bool setLstmModelWeights<H, L>(LstmModel<H, L>&, const LstmWeights&, const DenseWeights&) noexcept; \
    template void lstmKernelMatMul<H, L>(const float*, const float (&)[2][H], float (&)[H]) noexcept;   \
    template void lstmRecurrentMatMul<H, L>(const float (&)[H], const float (&)[H][H], float (&)[H]) noexcept; \
    template void lstmStep<H, L>(LstmLayer<H, L>&, const float*) noexcept;                              \
    template void lstmStepPair<H, L>(LstmLayer<H, L>&, LstmLayer<H, L>&, const float*, const float*) noexcept; \
    template void runLstmModelPair<H, L>(LstmModel<H, L>&, LstmModel<H, L>&, const float*, const float*, float (&)[2]) noexcept; \
    template void lstmComputeOutputs<H, L>(LstmLayer<H, L>&) noexcept;                                  \
    template float denseForward<H, L>(LstmModel<H, L>&) noexcept;                                       \
    template float runLstmModel<H, L>(LstmModel<H, L>&, const float*) noexcept;                         \
    template void resetLstmState<H, L>(LstmLayer<H, L>&) noexcept;                                      \
    template void warmUpLstm<H, L>(int, const float*, LstmModel<H, L>&) noexcept;
