// The per-chunk arithmetic of the FiLM convolution stack, compiled with
// -mavx2 -mfma and run only on processors that have both (FilmNet.cpp
// chooses). Fused multiply-adds are allowed here: the net has no bit-identity
// requirement, only a tolerance against a float64 reference.
//
// Everything but the entry function has internal linkage, and nothing of the
// standard library or of Eigen is instantiated: a template instance compiled
// here would be a weak symbol that the linker could hand to a baseline caller,
// which would then stop with an illegal instruction on an older processor.
// Hence raw pointers, plain loops and intrinsics only.
//
// Layout of the work: the channels of a row lie along the 8 lanes (C / 8
// vectors per row), and a block of R consecutive rows is accumulated in
// registers (R x C / 8 accumulators), each weight vector loaded once per block
// and each input value broadcast once per block. The bias, FiLM step, tanh,
// skip sum and residual run on the accumulators before they leave the
// registers, so the convolution result never goes through memory.

#include "engine/FilmKernels.h"

#include <immintrin.h>

namespace
{
constexpr int lanes = 8;

// The rational tanh of the baseline copy (a 13/6-degree interpolant, the
// argument clamped where it evaluates to exactly +-1, the identity below
// 0.0004), so both copies agree to a few units in the last place.
inline __m256 rationalTanh(__m256 z) noexcept
{
    const __m256 clampHigh = _mm256_set1_ps(7.99881172180175781f);
    const __m256 clampLow = _mm256_set1_ps(-7.99881172180175781f);
    const __m256 x = _mm256_max_ps(_mm256_min_ps(z, clampHigh), clampLow);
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

struct Shared
{
    const float* resProjWeights;
    const float* resProjBias;
    float* skip;
};

// Rows t0 .. t0 + R - 1 of one layer of V x 8 channels with Cin inputs per
// row. First: layer 0 (the skip sum starts here, the residual is the input
// projection); Out: the layer feeds a next one.
template <int V, int Cin, int R, bool First, bool Out>
inline void rowBlock(const FilmChunkLayer& layer, const Shared& shared, int t0) noexcept
{
    constexpr int C = V * lanes;
    // Short blocks (the tails, blocks of a few samples) spread the taps over
    // up to three sets of accumulators, so that enough independent
    // multiply-add chains are in flight to hide the instruction's latency.
    constexpr int sets = R * V >= 12 ? 1 : (R * V >= 6 ? 2 : 3);
    __m256 acc[sets][R][V];
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v)
    {
        const __m256 b = _mm256_loadu_ps(layer.bias + v * lanes);
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r)
        {
            acc[0][r][v] = b;
#pragma GCC unroll 4
            for (int s = 1; s < sets; ++s)
                acc[s][r][v] = _mm256_setzero_ps();
        }
    }

    const int d = layer.dilation;
#pragma GCC unroll 4
    for (int tap = 0; tap < 3; ++tap)
    {
        auto& sum = acc[tap % sets];
        const float* x = layer.input + (t0 - tap * d) * Cin;
        const float* w = layer.weights + tap * Cin * C;
        for (int k = 0; k < Cin; ++k)
        {
            __m256 wk[V];
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v)
                wk[v] = _mm256_loadu_ps(w + k * C + v * lanes);
#pragma GCC unroll 16
            for (int r = 0; r < R; ++r)
            {
                const __m256 xr = _mm256_broadcast_ss(x + r * Cin + k);
#pragma GCC unroll 16
                for (int v = 0; v < V; ++v)
                    sum[r][v] = _mm256_fmadd_ps(xr, wk[v], sum[r][v]);
            }
        }
    }
#pragma GCC unroll 4
    for (int s = 1; s < sets; ++s)
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v)
                acc[0][r][v] = _mm256_add_ps(acc[0][r][v], acc[s][r][v]);

    const float* input = layer.input + t0 * Cin;
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v)
    {
        const __m256 gamma = _mm256_loadu_ps(layer.gamma + v * lanes);
        const __m256 beta = _mm256_loadu_ps(layer.beta + v * lanes);
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r)
        {
            const __m256 a = rationalTanh(_mm256_fmadd_ps(acc[0][r][v], gamma, beta));
            float* skip = shared.skip + (t0 + r) * C + v * lanes;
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
                    residual = _mm256_fmadd_ps(_mm256_broadcast_ss(pair + 1),
                                               _mm256_loadu_ps(shared.resProjWeights + C + v * lanes),
                                               _mm256_loadu_ps(shared.resProjBias + v * lanes));
                    residual = _mm256_fmadd_ps(_mm256_broadcast_ss(pair),
                                               _mm256_loadu_ps(shared.resProjWeights + v * lanes), residual);
                }
                else
                {
                    residual = _mm256_loadu_ps(input + r * Cin + v * lanes);
                }
                _mm256_storeu_ps(layer.output + (t0 + r) * C + v * lanes, _mm256_add_ps(a, residual));
            }
        }
    }
}

// The last rows < R of a chunk, one block of exactly that many.
template <int V, int Cin, int R, bool First, bool Out>
inline void tailBlock(const FilmChunkLayer& layer, const Shared& shared, int t0, int rows) noexcept
{
    if constexpr (R > 1)
    {
        if (rows == R - 1)
            rowBlock<V, Cin, R - 1, First, Out>(layer, shared, t0);
        else
            tailBlock<V, Cin, R - 1, First, Out>(layer, shared, t0, rows);
    }
}

template <int V, int Cin, int R, bool First, bool Out>
void runLayer(const FilmChunkLayer& layer, const Shared& shared, int n) noexcept
{
    int t = 0;
    for (; t + R <= n; t += R)
        rowBlock<V, Cin, R, First, Out>(layer, shared, t);
    if (t < n)
        tailBlock<V, Cin, R, First, Out>(layer, shared, t, n - t);
}

// Rows per block: as many as keep the accumulators, one row of weights and a
// broadcast within the 16 vector registers.
template <int V>
constexpr int rowsPerBlock = 12 / V;

template <int V>
void runChunk(const FilmChunk& chunk) noexcept
{
    constexpr int C = V * lanes;
    constexpr int R = rowsPerBlock<V>;
    const Shared shared { chunk.resProjWeights, chunk.resProjBias, chunk.skip };
    const int n = chunk.rows;
    const int L = chunk.layers;
    if (L == 1)
    {
        runLayer<V, 2, R, true, false>(chunk.layer[0], shared, n);
        return;
    }
    runLayer<V, 2, R, true, true>(chunk.layer[0], shared, n);
    for (int l = 1; l < L - 1; ++l)
        runLayer<V, C, R, false, true>(chunk.layer[l], shared, n);
    runLayer<V, C, R, false, false>(chunk.layer[L - 1], shared, n);
}
} // namespace

bool runFilmChunkAvx2(const FilmChunk& chunk) noexcept
{
    if (chunk.layers < 1 || chunk.rows < 1)
        return false;
    switch (chunk.channels)
    {
        case 8: runChunk<1>(chunk); return true;
        case 16: runChunk<2>(chunk); return true;
        case 24: runChunk<3>(chunk); return true;
        default: return false;
    }
}
