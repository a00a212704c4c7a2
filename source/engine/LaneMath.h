#pragma once

// Lane-wise single-precision arithmetic of the network kernels, on the widest
// float vector the translation unit is built for: 4 lanes (SSE2) at the x86-64
// baseline, 8 in an AVX2 build, 16 in an AVX-512 build. A batch of 8 or 16
// lanes is processed as one or more such vectors; every operation is lane by
// lane, so the vector width never changes a result.
//
// Every translation unit that includes this header must be compiled with
// -ffp-contract=off: the results are defined down to which multiplies and adds
// are fused, and the builds for different instruction sets must agree bit for
// bit. The fused operations go through fusedMultiplyAdd only.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#if defined(__AVX512F__)
#define QUILLMERE_LANE_ISA lanes_avx512
#elif defined(__AVX2__) && defined(__FMA__)
#define QUILLMERE_LANE_ISA lanes_avx2
#elif defined(__AVX__) || defined(__FMA__)
#error "build the network kernels for the baseline, for AVX2 with FMA, or for AVX-512"
#else
#define QUILLMERE_LANE_ISA lanes_baseline
#endif

// Each instruction-set build gets its own copy of every inline function, type
// and template instance, in an inline namespace of its own: the linker must
// never hand a baseline caller the code of a vector build, or the reverse.
inline namespace QUILLMERE_LANE_ISA
{
namespace lanes
{

#if defined(__AVX512F__)
constexpr int registerLanes = 16;
#elif defined(__AVX2__)
constexpr int registerLanes = 8;
#else
constexpr int registerLanes = 4;
#endif

template <int N>
struct VectorTypes
{
    static_assert(N == 4 || N == 8 || N == 16, "vectors of 4, 8 or 16 floats");
    typedef float F __attribute__((vector_size(N * sizeof(float))));
    typedef std::uint32_t U __attribute__((vector_size(N * sizeof(float))));
    typedef std::int32_t Mask __attribute__((vector_size(N * sizeof(float)))); // all ones or all zeros per lane
};

template <int N> using FloatVec = typename VectorTypes<N>::F;
template <int N> using BitsVec = typename VectorTypes<N>::U;
template <int N> using MaskVec = typename VectorTypes<N>::Mask;

// The vector width used for a batch of the given number of lanes.
constexpr int vectorWidthFor(int lanes) noexcept
{
    return lanes < registerLanes ? lanes : registerLanes;
}

template <int N>
inline FloatVec<N> broadcast(float x) noexcept
{
    static_assert(N <= registerLanes, "no wider vectors than the build's registers");
#if defined(__AVX512F__)
    if constexpr (N == 16)
        return reinterpret_cast<FloatVec<N>>(_mm512_set1_ps(x));
    else
#endif
#if defined(__AVX2__)
    if constexpr (N == 8)
        return reinterpret_cast<FloatVec<N>>(_mm256_set1_ps(x));
    else
#endif
        return reinterpret_cast<FloatVec<N>>(_mm_set1_ps(x));
}

template <int N>
inline BitsVec<N> broadcastBits(std::uint32_t x) noexcept
{
    float f;
    std::memcpy(&f, &x, sizeof f);
    return reinterpret_cast<BitsVec<N>>(broadcast<N>(f));
}

template <int N>
inline FloatVec<N> load(const float* p) noexcept
{
    FloatVec<N> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int N>
inline void store(float* p, const FloatVec<N>& v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

template <int N>
inline FloatVec<N> select(const MaskVec<N>& mask, const FloatVec<N>& ifSet, const FloatVec<N>& ifClear) noexcept
{
    const auto m = reinterpret_cast<const BitsVec<N>&>(mask);
    return reinterpret_cast<FloatVec<N>>((reinterpret_cast<BitsVec<N>>(ifSet) & m)
                                         | (reinterpret_cast<BitsVec<N>>(ifClear) & ~m));
}

// One bit per lane, set where the mask is set.
template <int N>
inline unsigned laneBits(const MaskVec<N>& mask) noexcept
{
    static_assert(N <= registerLanes, "no wider vectors than the build's registers");
#if defined(__AVX512F__)
    if constexpr (N == 16) // the sign bit of each lane; AVX-512F only (movepi32_mask needs DQ)
        return _mm512_cmplt_epi32_mask(reinterpret_cast<__m512i>(mask), _mm512_setzero_si512());
    else
#endif
#if defined(__AVX2__)
    if constexpr (N == 8)
        return static_cast<unsigned>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
    else
#endif
        return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
}

//==============================================================================
// a·b + c with one rounding, lane by lane.
#if defined(__FMA__)
template <int N>
inline FloatVec<N> fusedMultiplyAdd(const FloatVec<N>& a, const FloatVec<N>& b, const FloatVec<N>& c) noexcept
{
#if defined(__AVX512F__)
    if constexpr (N == 16)
        return reinterpret_cast<FloatVec<N>>(_mm512_fmadd_ps(reinterpret_cast<__m512>(a), reinterpret_cast<__m512>(b),
                                                             reinterpret_cast<__m512>(c)));
    else
#endif
    if constexpr (N == 8)
        return reinterpret_cast<FloatVec<N>>(_mm256_fmadd_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b),
                                                             reinterpret_cast<__m256>(c)));
    else
        return reinterpret_cast<FloatVec<N>>(_mm_fmadd_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b),
                                                          reinterpret_cast<__m128>(c)));
}
#else
namespace detail
{
// Bit mask (bits 0 and 2 of a movemask) of the doubles in s whose rounding to
// float may differ from the single rounding of the exact sum they came from.
// The exact a·b + c lies within half a double unit of s, and every float
// rounding boundary is a double, so the two roundings can differ only when s
// sits exactly on a boundary: in the normal range a float midpoint, whose low
// 29 mantissa bits are 1 followed by 28 zeros. Results below the smallest
// normal float (a coarser grid) are all counted.
inline int roundingBoundaries(__m128d s) noexcept
{
    const __m128i low29 = _mm_and_si128(_mm_castpd_si128(s), _mm_set_epi32(0, 0x1fffffff, 0, 0x1fffffff));
    const __m128i midpoint = _mm_cmpeq_epi32(low29, _mm_set_epi32(0, 0x10000000, 0, 0x10000000));
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), s);
    const __m128d tiny = _mm_and_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(0x1p-126)), _mm_cmpneq_pd(s, _mm_setzero_pd()));
    return (_mm_movemask_ps(_mm_castsi128_ps(midpoint)) | _mm_movemask_ps(_mm_castpd_ps(tiny))) & 0x5;
}
} // namespace detail

template <int N>
inline FloatVec<N> fusedMultiplyAdd(const FloatVec<N>& a, const FloatVec<N>& b, const FloatVec<N>& c) noexcept
{
    static_assert(N == 4, "the baseline build works on 4-lane vectors");
    // Without the instruction: a·b is exact in double (48 significant bits), so
    // the sum is rounded once to double and once more to float; see
    // roundingBoundaries for when that can differ from one rounding. Those
    // vectors (rare, and every tiny result) take the library's exact fma.
    const __m128 av = reinterpret_cast<__m128>(a);
    const __m128 bv = reinterpret_cast<__m128>(b);
    const __m128 cv = reinterpret_cast<__m128>(c);
    const __m128d sumLow = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(av), _mm_cvtps_pd(bv)), _mm_cvtps_pd(cv));
    const __m128d sumHigh = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(av, av)), _mm_cvtps_pd(_mm_movehl_ps(bv, bv))),
                                       _mm_cvtps_pd(_mm_movehl_ps(cv, cv)));
    if ((detail::roundingBoundaries(sumLow) | detail::roundingBoundaries(sumHigh)) == 0)
        return reinterpret_cast<FloatVec<N>>(_mm_movelh_ps(_mm_cvtpd_ps(sumLow), _mm_cvtpd_ps(sumHigh)));

    FloatVec<N> r;
    for (int i = 0; i < N; ++i)
        r[i] = std::fma(a[i], b[i], c[i]);
    return r;
}
#endif

//==============================================================================
// exp(x): 0 at or below -88.3762589, +infinity at or above 88.3762589.
// Range reduction x = k·ln2 + r with k = round-to-even(x·log2(e)) and ln2 split
// into a short head and a tail, a degree-5 polynomial in r, and 2^k built in the
// exponent field (k + 127 = 0 gives exactly 0).
template <int N>
inline FloatVec<N> exp(const FloatVec<N>& x) noexcept
{
    using F = FloatVec<N>;
    using U = BitsVec<N>;
    constexpr float limit = 88.3762589f;
    constexpr float ln2Head = 0.693359375f;
    constexpr float ln2Tail = -0.000212194442f;
    // Adding 1.5·2^23 rounds any |v| < 2^22 to an integer, ties to even, in the
    // default rounding mode; the integer then sits in the low mantissa bits.
    constexpr float roundingShift = 12582912.0f;

    const F shift = broadcast<N>(roundingShift);
    const F shifted = x * broadcast<N>(1.44269502f) + shift;
    const F k = shifted - shift;
    const U scaleBits = (reinterpret_cast<U>(shifted) - reinterpret_cast<U>(shift) + broadcastBits<N>(127u)) << 23;

    // k has at most 8 significant bits and the head 9, so k·head is exact and
    // this subtraction is the fused multiply-add's single rounding.
    F r = x - k * broadcast<N>(ln2Head);
    r = fusedMultiplyAdd<N>(k, broadcast<N>(-ln2Tail), r);

    F p = fusedMultiplyAdd<N>(r, broadcast<N>(0.00139977958f), broadcast<N>(0.00839556288f));
    p = fusedMultiplyAdd<N>(r, p, broadcast<N>(0.0416654013f));
    p = fusedMultiplyAdd<N>(r, p, broadcast<N>(0.166662768f));
    p = fusedMultiplyAdd<N>(r, p, broadcast<N>(0.5f));

    const F e = (p * (r * r) + r) + broadcast<N>(1.0f);
    F y = e * reinterpret_cast<F>(scaleBits);
    y = select<N>(x <= broadcast<N>(-limit), broadcast<N>(0.0f), y);
    y = select<N>(x >= broadcast<N>(limit), broadcast<N>(HUGE_VALF), y);
    return y;
}

// 1 / (1 + exp(-p)): exactly 0 at or below -88.3762589 and exactly 1 for large p.
template <int N>
inline FloatVec<N> sigmoid(const FloatVec<N>& p) noexcept
{
    const auto one = broadcast<N>(1.0f);
    return one / (one + lanes::exp<N>(-p));
}

// tanh(z): an odd polynomial below |z| = 0.625, else 1 - 2 / (exp(2|z|) + 1)
// (exactly ±1 for large |z|), chosen lane by lane; each branch runs only when
// a lane of the vector needs it.
template <int N>
inline FloatVec<N> tanh(const FloatVec<N>& z) noexcept
{
    using F = FloatVec<N>;
    using U = BitsVec<N>;
    const U signBit = broadcastBits<N>(0x80000000u);
    const F a = reinterpret_cast<F>(reinterpret_cast<U>(z) & ~signBit);
    const auto polynomialLanes = a < broadcast<N>(5.0f / 8.0f);
    const unsigned polynomialBits = laneBits<N>(polynomialLanes);

    F t = broadcast<N>(0.0f);
    if (polynomialBits != 0)
    {
        const F w = a * a;
        F P = broadcast<N>(-0.00570498873f) * w + broadcast<N>(0.020639088f);
        P = P * w - broadcast<N>(0.0537397154f);
        P = P * w + broadcast<N>(0.133314416f);
        P = P * w - broadcast<N>(0.333332807f);
        t = a + (P * w) * a;
    }
    if (polynomialBits != (1u << N) - 1u)
    {
        const F q = broadcast<N>(1.0f) / (lanes::exp<N>(a + a) + broadcast<N>(1.0f));
        // 2·q is exact, so 1 - 2·q rounds once, as the fused form does.
        const F exponential = broadcast<N>(1.0f) - broadcast<N>(2.0f) * q;
        t = select<N>(polynomialLanes, t, exponential);
    }
    return reinterpret_cast<F>(reinterpret_cast<U>(t) | (reinterpret_cast<U>(z) & signBit));
}

// A non-finite sample would leave a recurrent state NaN until its next reset.
inline float finiteOrZero(float x) noexcept
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return (u & 0x7f800000u) == 0x7f800000u ? 0.0f : x;
}

//==============================================================================
// A batch of 8 or 16 lanes as plain floats, for the functions that take one.
template <int Lanes>
struct alignas(Lanes * sizeof(float)) Batch
{
    static_assert(Lanes == 8 || Lanes == 16, "batches are 8 or 16 lanes wide");
    float v[Lanes];
};

// Applies a vector function to a batch, one register-wide piece at a time.
template <int Lanes, typename Function>
inline Batch<Lanes> mapBatch(const Batch<Lanes>& in, Function&& function) noexcept
{
    constexpr int width = vectorWidthFor(Lanes);
    Batch<Lanes> out;
    for (int i = 0; i < Lanes; i += width)
        store<width>(&out.v[i], function(load<width>(&in.v[i])));
    return out;
}

} // namespace lanes
} // inline namespace QUILLMERE_LANE_ISA
