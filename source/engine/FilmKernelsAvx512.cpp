// The per-chunk arithmetic of the FiLM convolution stack for processors with
// AVX-512 (F, BW and VL), compiled with those flags and run only where
// FilmNet.cpp found them. It computes what FilmKernelsAvx2.cpp computes with
// wider registers: the 16 channels of a row lie in one 16-lane register, the
// 24 channels in two (see splitBlock), and the 32 registers hold
// twice the rows per block, so that each weight vector loaded serves more
// rows. Fused multiply-adds are allowed, as in the AVX2 copy: the net agrees
// with the baseline copy within rounding, not bit for bit.
//
// Every name lives in the lanes_avx512 namespace (the disassembly test allows
// AVX-512 instructions there only), everything but the entry function has
// internal linkage, and nothing of the standard library is instantiated, so no
// code of this file can be linked in for a baseline caller.

#include "engine/FilmKernels.h"

// GCC 12's AVX-512 headers make the pass-through operand of min and max from
// an undefined value, which -Wuninitialized reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

namespace lanes_avx512
{
namespace
{
// The rational tanh of the baseline copy (a 13/6-degree interpolant, the
// argument clamped where it evaluates to exactly +-1, the identity below
// 0.0004), on 16 lanes and on 8.
inline __m512 rationalTanh(__m512 z) noexcept
{
    const __m512 clamp = _mm512_set1_ps(7.99881172180175781f);
    const __m512 x = _mm512_max_ps(_mm512_min_ps(z, clamp), _mm512_set1_ps(-7.99881172180175781f));
    const __m512 absZ = _mm512_castsi512_ps(_mm512_and_epi32(_mm512_castps_si512(z), _mm512_set1_epi32(0x7fffffff)));
    const __mmask16 tiny = _mm512_cmp_ps_mask(absZ, _mm512_set1_ps(0.0004f), _CMP_LT_OQ);

    const __m512 x2 = _mm512_mul_ps(x, x);
    __m512 p = _mm512_fmadd_ps(x2, _mm512_set1_ps(-2.76076847742355e-16f), _mm512_set1_ps(2.00018790482477e-13f));
    p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(-8.60467152213735e-11f));
    p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(5.12229709037114e-08f));
    p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(1.48572235717979e-05f));
    p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(6.37261928875436e-04f));
    p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(4.89352455891786e-03f));
    p = _mm512_mul_ps(x, p);

    __m512 q = _mm512_fmadd_ps(x2, _mm512_set1_ps(1.19825839466702e-06f), _mm512_set1_ps(1.18534705686654e-04f));
    q = _mm512_fmadd_ps(x2, q, _mm512_set1_ps(2.26843463243900e-03f));
    q = _mm512_fmadd_ps(x2, q, _mm512_set1_ps(4.89352518554385e-03f));

    return _mm512_mask_blend_ps(tiny, _mm512_div_ps(p, q), x);
}

inline __m256 rationalTanh(__m256 z) noexcept
{
    const __m256 clamp = _mm256_set1_ps(7.99881172180175781f);
    const __m256 x = _mm256_max_ps(_mm256_min_ps(z, clamp), _mm256_set1_ps(-7.99881172180175781f));
    const __m256 absZ = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), z);
    const __m256 tiny = _mm256_cmp_ps(absZ, _mm256_set1_ps(0.0004f), _CMP_LT_OQ);

    const __m256 x2 = _mm256_mul_ps(x, x);
    __m256 p = _mm256_fmadd_ps(x2, _mm256_set1_ps(-2.76076847742355e-16f), _mm256_set1_ps(2.00018790482477e-13f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(-8.60467152213735e-11f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(5.12229709037114e-08f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(1.48572235717979e-05f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(6.37261928875436e-04f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(4.89352455891786e-03f));
    p = _mm256_mul_ps(x, p);

    __m256 q = _mm256_fmadd_ps(x2, _mm256_set1_ps(1.19825839466702e-06f), _mm256_set1_ps(1.18534705686654e-04f));
    q = _mm256_fmadd_ps(x2, q, _mm256_set1_ps(2.26843463243900e-03f));
    q = _mm256_fmadd_ps(x2, q, _mm256_set1_ps(4.89352518554385e-03f));

    return _mm256_blendv_ps(_mm256_div_ps(p, q), x, tiny);
}

// One row's channels: Z 16-lane registers and, when Y is 1, one 8-lane
// register after them. The 8-lane accumulators are kept as the low halves of
// 16-lane registers (the high halves zero) so that one array type serves both;
// only the low half is ever loaded, computed or stored.
template <int Z, int Y>
struct RowShape
{
    static constexpr int wide = Z;
    static constexpr int narrow = Y;
    static constexpr int channels = 16 * Z + 8 * Y;
    static constexpr int vectors = Z + Y;
};

// Two adjacent floats in every lane pair.
inline __m512 broadcastPair(const float* p) noexcept
{
    double pair;
    __builtin_memcpy(&pair, p, sizeof pair);
    return _mm512_castpd_ps(_mm512_set1_pd(pair));
}

struct Shared
{
    const float* resProjWeights;
    const float* resProjBias;
    float* skip;
};

template <typename Shape>
inline __m512 loadPart(const float* p, int v) noexcept
{
    if (v < Shape::wide)
        return _mm512_loadu_ps(p + 16 * v);
    return _mm512_zextps256_ps512(_mm256_loadu_ps(p + 16 * v));
}

// Rows t0 .. t0 + R - 1 of one layer with Cin inputs per row. First: layer 0
// (the skip sum starts here, the residual is the input projection); Out: the
// layer feeds a next one.
template <typename Shape, int Cin, int R, bool First, bool Out>
inline void rowBlock(const FilmChunkLayer& layer, const Shared& shared, int t0) noexcept
{
    constexpr int C = Shape::channels;
    constexpr int V = Shape::vectors;
    constexpr int Z = Shape::wide;
    // Short blocks (the tails, blocks of a few samples) spread the taps over
    // up to three sets of accumulators, so that enough independent
    // multiply-add chains are in flight to hide the instruction's latency.
    constexpr int sets = R * V >= 8 ? 1 : (R * V >= 4 ? 2 : 3);
    __m512 acc[sets][R][V];
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v)
    {
        const __m512 b = loadPart<Shape>(layer.bias, v);
#pragma GCC unroll 32
        for (int r = 0; r < R; ++r)
        {
            acc[0][r][v] = b;
#pragma GCC unroll 4
            for (int s = 1; s < sets; ++s)
                acc[s][r][v] = _mm512_setzero_ps();
        }
    }

    const int d = layer.dilation;
#pragma GCC unroll 4
    for (int tap = 0; tap < 3; ++tap)
    {
        auto& sum = acc[tap % sets];
        const float* x = layer.input + (t0 - tap * d) * Cin;
        const float* w = layer.weights + tap * Cin * C;
        static_assert(Cin % 2 == 0, "the inputs go in pairs");
        for (int k = 0; k < Cin; k += 2)
        {
            __m512 wk[2][V];
#pragma GCC unroll 2
            for (int i = 0; i < 2; ++i)
#pragma GCC unroll 16
                for (int v = 0; v < V; ++v)
                    wk[i][v] = loadPart<Shape>(w + (k + i) * C, v);
#pragma GCC unroll 32
            for (int r = 0; r < R; ++r)
            {
                // One load for both inputs; each input's broadcast is a
                // shuffle of it, so loads stay below the multiply-adds.
                const __m512 xPair = broadcastPair(x + r * Cin + k);
                const __m512 xk[2] = { _mm512_moveldup_ps(xPair), _mm512_movehdup_ps(xPair) };
#pragma GCC unroll 2
                for (int i = 0; i < 2; ++i)
                {
#pragma GCC unroll 16
                    for (int v = 0; v < Z; ++v)
                        sum[r][v] = _mm512_fmadd_ps(xk[i], wk[i][v], sum[r][v]);
                    if constexpr (Shape::narrow != 0)
                        sum[r][Z] = _mm512_zextps256_ps512(_mm256_fmadd_ps(_mm512_castps512_ps256(xk[i]),
                                                                           _mm512_castps512_ps256(wk[i][Z]),
                                                                           _mm512_castps512_ps256(sum[r][Z])));
                }
            }
        }
    }
#pragma GCC unroll 4
    for (int s = 1; s < sets; ++s)
#pragma GCC unroll 32
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v)
                acc[0][r][v] = _mm512_add_ps(acc[0][r][v], acc[s][r][v]);

    const float* input = layer.input + t0 * Cin;
#pragma GCC unroll 16
    for (int v = 0; v < Z; ++v)
    {
        const __m512 gamma = _mm512_loadu_ps(layer.gamma + 16 * v);
        const __m512 beta = _mm512_loadu_ps(layer.beta + 16 * v);
#pragma GCC unroll 32
        for (int r = 0; r < R; ++r)
        {
            const __m512 a = rationalTanh(_mm512_fmadd_ps(acc[0][r][v], gamma, beta));
            float* skip = shared.skip + (t0 + r) * C + 16 * v;
            if constexpr (First)
                _mm512_storeu_ps(skip, a);
            else
                _mm512_storeu_ps(skip, _mm512_add_ps(_mm512_loadu_ps(skip), a));

            if constexpr (Out)
            {
                __m512 residual;
                if constexpr (First)
                {
                    const float* pair = input + r * Cin;
                    residual = _mm512_fmadd_ps(_mm512_set1_ps(pair[1]), _mm512_loadu_ps(shared.resProjWeights + C + 16 * v),
                                               _mm512_loadu_ps(shared.resProjBias + 16 * v));
                    residual = _mm512_fmadd_ps(_mm512_set1_ps(pair[0]), _mm512_loadu_ps(shared.resProjWeights + 16 * v),
                                               residual);
                }
                else
                {
                    residual = _mm512_loadu_ps(input + r * Cin + 16 * v);
                }
                _mm512_storeu_ps(layer.output + (t0 + r) * C + 16 * v, _mm512_add_ps(a, residual));
            }
        }
    }
    if constexpr (Shape::narrow != 0)
    {
        constexpr int offset = 16 * Z;
        const __m256 gamma = _mm256_loadu_ps(layer.gamma + offset);
        const __m256 beta = _mm256_loadu_ps(layer.beta + offset);
#pragma GCC unroll 32
        for (int r = 0; r < R; ++r)
        {
            const __m256 a = rationalTanh(_mm256_fmadd_ps(_mm512_castps512_ps256(acc[0][r][Z]), gamma, beta));
            float* skip = shared.skip + (t0 + r) * C + offset;
            if constexpr (First)
                _mm256_storeu_ps(skip, a);
            else
                _mm256_storeu_ps(skip, _mm256_add_ps(_mm256_loadu_ps(skip), a));

            if constexpr (Out)
            {
                __m256 residual;
                if constexpr (First)
                {
                    const float* pair = input + r * Cin;
                    residual = _mm256_fmadd_ps(_mm256_set1_ps(pair[1]), _mm256_loadu_ps(shared.resProjWeights + C + offset),
                                               _mm256_loadu_ps(shared.resProjBias + offset));
                    residual = _mm256_fmadd_ps(_mm256_set1_ps(pair[0]), _mm256_loadu_ps(shared.resProjWeights + offset),
                                               residual);
                }
                else
                {
                    residual = _mm256_loadu_ps(input + r * Cin + offset);
                }
                _mm256_storeu_ps(layer.output + (t0 + r) * C + offset, _mm256_add_ps(a, residual));
            }
        }
    }
}

// The last rows < R of a chunk, one block of exactly that many.
template <typename Shape, int Cin, int R, bool First, bool Out>
inline void tailBlock(const FilmChunkLayer& layer, const Shared& shared, int t0, int rows) noexcept
{
    if constexpr (R > 1)
    {
        if (rows == R - 1)
            rowBlock<Shape, Cin, R - 1, First, Out>(layer, shared, t0);
        else
            tailBlock<Shape, Cin, R - 1, First, Out>(layer, shared, t0, rows);
    }
}

template <typename Shape, int Cin, int R, bool First, bool Out>
void runLayer(const FilmChunkLayer& layer, const Shared& shared, int n) noexcept
{
    int t = 0;
    for (; t + R <= n; t += R)
        rowBlock<Shape, Cin, R, First, Out>(layer, shared, t);
    if (t < n)
        tailBlock<Shape, Cin, R, First, Out>(layer, shared, t, n - t);
}

//==============================================================================
// 24 channels: a row's channels 0-15 in one 16-lane register, as for 16
// channels, and its channels 16-23 in a second one that takes two inputs at
// once, interleaved: lane 2i sums the even inputs' terms of channel 16 + i
// (and the bias), lane 2i + 1 the odd inputs'. The two halves are added when
// the row leaves the registers. Each multiply-add is 16 lanes wide, so a row
// costs one and a half per input (three with 8-lane registers), and the
// interleaved input pair is a single 8-byte broadcast, with no lane moves.

constexpr int splitChannels = 24;

// Lane 2i from the first operand's lane i, lane 2i + 1 from the second's
// lane 8 + i (indices into the two operands side by side).
inline __m512i interleaveIndex() noexcept
{
    return _mm512_set_epi32(31, 7, 30, 6, 29, 5, 28, 4, 27, 3, 26, 2, 25, 1, 24, 0);
}

// Input k's and input k + 1's weights of channels 16-23, interleaved; the
// rows of the two inputs lie one after the other at w.
inline __m512 interleavedHighWeights(const float* w, __m512i index) noexcept
{
    const __m512 a = _mm512_loadu_ps(w + 16);                 // input k: 16-23, input k + 1: 0-7
    const __m512 b = _mm512_loadu_ps(w + splitChannels + 8);  // input k + 1: 8-23
    return _mm512_permutex2var_ps(a, index, b);
}

// Channels 16-23 of a row from its interleaved register, in the low half.
inline __m256 foldHigh(__m512 interleaved) noexcept
{
    const __m512i even = _mm512_set_epi32(15, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512 sorted = _mm512_permutexvar_ps(even, interleaved);
    return _mm256_add_ps(_mm512_castps512_ps256(sorted),
                         _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(sorted), 1)));
}

// Rows t0 .. t0 + R - 1 of one 24-channel layer with Cin (even) inputs.
template <int Cin, int R, bool First, bool Out>
inline void splitBlock(const FilmChunkLayer& layer, const Shared& shared, int t0) noexcept
{
    static_assert(Cin % 2 == 0, "the inputs go in pairs");
    constexpr int C = splitChannels;
    constexpr int sets = 2 * R >= 8 ? 1 : (2 * R >= 4 ? 2 : 3);
    __m512 low[sets][R];
    __m512 high[sets][R];
    {
        const __m512 biasLow = _mm512_loadu_ps(layer.bias);
        // The bias of channels 16-23 in the even lanes, zeros in the odd.
        const __m512 biasHigh = _mm512_permutex2var_ps(_mm512_zextps256_ps512(_mm256_loadu_ps(layer.bias + 16)),
                                                       interleaveIndex(), _mm512_setzero_ps());
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r)
        {
            low[0][r] = biasLow;
            high[0][r] = biasHigh;
#pragma GCC unroll 4
            for (int s = 1; s < sets; ++s)
                low[s][r] = high[s][r] = _mm512_setzero_ps();
        }
    }

    const __m512i index = interleaveIndex();
    const int d = layer.dilation;
#pragma GCC unroll 4
    for (int tap = 0; tap < 3; ++tap)
    {
        auto& sumLow = low[tap % sets];
        auto& sumHigh = high[tap % sets];
        const float* x = layer.input + (t0 - tap * d) * Cin;
        const float* w = layer.weights + tap * Cin * C;
        for (int k = 0; k < Cin; k += 2)
        {
            const __m512 w0 = _mm512_loadu_ps(w + k * C);
            const __m512 w1 = _mm512_loadu_ps(w + (k + 1) * C);
            const __m512 wHigh = interleavedHighWeights(w + k * C, index);
#pragma GCC unroll 16
            for (int r = 0; r < R; ++r)
            {
                // One load for both inputs; each input's broadcast is a
                // shuffle of it, so loads stay below the multiply-adds.
                const __m512 xPair = broadcastPair(x + r * Cin + k);
                sumLow[r] = _mm512_fmadd_ps(_mm512_moveldup_ps(xPair), w0, sumLow[r]);
                sumLow[r] = _mm512_fmadd_ps(_mm512_movehdup_ps(xPair), w1, sumLow[r]);
                sumHigh[r] = _mm512_fmadd_ps(xPair, wHigh, sumHigh[r]);
            }
        }
    }
#pragma GCC unroll 4
    for (int s = 1; s < sets; ++s)
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r)
        {
            low[0][r] = _mm512_add_ps(low[0][r], low[s][r]);
            high[0][r] = _mm512_add_ps(high[0][r], high[s][r]);
        }

    const __m512 gammaLow = _mm512_loadu_ps(layer.gamma);
    const __m512 betaLow = _mm512_loadu_ps(layer.beta);
    const __m256 gammaHigh = _mm256_loadu_ps(layer.gamma + 16);
    const __m256 betaHigh = _mm256_loadu_ps(layer.beta + 16);
    const float* input = layer.input + t0 * Cin;
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
    {
        const __m512 a = rationalTanh(_mm512_fmadd_ps(low[0][r], gammaLow, betaLow));
        const __m256 b = rationalTanh(_mm256_fmadd_ps(foldHigh(high[0][r]), gammaHigh, betaHigh));
        float* skip = shared.skip + (t0 + r) * C;
        if constexpr (First)
        {
            _mm512_storeu_ps(skip, a);
            _mm256_storeu_ps(skip + 16, b);
        }
        else
        {
            _mm512_storeu_ps(skip, _mm512_add_ps(_mm512_loadu_ps(skip), a));
            _mm256_storeu_ps(skip + 16, _mm256_add_ps(_mm256_loadu_ps(skip + 16), b));
        }

        if constexpr (Out)
        {
            __m512 residualLow;
            __m256 residualHigh;
            if constexpr (First)
            {
                const float* pair = input + r * Cin;
                const __m512 sample = _mm512_set1_ps(pair[0]);
                const __m512 cond = _mm512_set1_ps(pair[1]);
                residualLow = _mm512_fmadd_ps(cond, _mm512_loadu_ps(shared.resProjWeights + C),
                                              _mm512_loadu_ps(shared.resProjBias));
                residualLow = _mm512_fmadd_ps(sample, _mm512_loadu_ps(shared.resProjWeights), residualLow);
                residualHigh = _mm256_fmadd_ps(_mm512_castps512_ps256(cond), _mm256_loadu_ps(shared.resProjWeights + C + 16),
                                               _mm256_loadu_ps(shared.resProjBias + 16));
                residualHigh = _mm256_fmadd_ps(_mm512_castps512_ps256(sample), _mm256_loadu_ps(shared.resProjWeights + 16),
                                               residualHigh);
            }
            else
            {
                residualLow = _mm512_loadu_ps(input + r * Cin);
                residualHigh = _mm256_loadu_ps(input + r * Cin + 16);
            }
            float* out = layer.output + (t0 + r) * C;
            _mm512_storeu_ps(out, _mm512_add_ps(a, residualLow));
            _mm256_storeu_ps(out + 16, _mm256_add_ps(b, residualHigh));
        }
    }
}

template <int Cin, int R, bool First, bool Out>
inline void splitTail(const FilmChunkLayer& layer, const Shared& shared, int t0, int rows) noexcept
{
    if constexpr (R > 1)
    {
        if (rows == R - 1)
            splitBlock<Cin, R - 1, First, Out>(layer, shared, t0);
        else
            splitTail<Cin, R - 1, First, Out>(layer, shared, t0, rows);
    }
}

// Rows per block: 20 accumulators, three weight registers, the broadcasts
// and the index within the 32 registers.
constexpr int splitRowsPerBlock = 10;

template <int Cin, bool First, bool Out>
void runSplitLayer(const FilmChunkLayer& layer, const Shared& shared, int n) noexcept
{
    constexpr int R = splitRowsPerBlock;
    int t = 0;
    for (; t + R <= n; t += R)
        splitBlock<Cin, R, First, Out>(layer, shared, t);
    if (t < n)
        splitTail<Cin, R, First, Out>(layer, shared, t, n - t);
}

void runSplitChunk(const FilmChunk& chunk) noexcept
{
    constexpr int C = splitChannels;
    const Shared shared { chunk.resProjWeights, chunk.resProjBias, chunk.skip };
    const int n = chunk.rows;
    const int L = chunk.layers;
    if (L == 1)
    {
        runSplitLayer<2, true, false>(chunk.layer[0], shared, n);
        return;
    }
    runSplitLayer<2, true, true>(chunk.layer[0], shared, n);
    for (int l = 1; l < L - 1; ++l)
        runSplitLayer<C, false, true>(chunk.layer[l], shared, n);
    runSplitLayer<C, false, false>(chunk.layer[L - 1], shared, n);
}

// Rows per block: as many as keep the accumulators, one row of weights and a
// broadcast within the 32 vector registers with some to spare.
template <typename Shape>
constexpr int rowsPerBlock = 24 / Shape::vectors;

template <typename Shape>
void runChunk(const FilmChunk& chunk) noexcept
{
    constexpr int C = Shape::channels;
    constexpr int R = rowsPerBlock<Shape>;
    const Shared shared { chunk.resProjWeights, chunk.resProjBias, chunk.skip };
    const int n = chunk.rows;
    const int L = chunk.layers;
    if (L == 1)
    {
        runLayer<Shape, 2, R, true, false>(chunk.layer[0], shared, n);
        return;
    }
    runLayer<Shape, 2, R, true, true>(chunk.layer[0], shared, n);
    for (int l = 1; l < L - 1; ++l)
        runLayer<Shape, C, R, false, true>(chunk.layer[l], shared, n);
    runLayer<Shape, C, R, false, false>(chunk.layer[L - 1], shared, n);
}
} // namespace

bool runFilmChunkAvx512(const FilmChunk& chunk) noexcept
{
    if (chunk.layers < 1 || chunk.rows < 1)
        return false;
    switch (chunk.channels)
    {
        case 16: runChunk<RowShape<1, 0>>(chunk); return true;
        case 24: runSplitChunk(chunk); return true;
        default: return false;
    }
}
} // namespace lanes_avx512
