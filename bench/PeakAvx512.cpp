// Compiled with -mavx512f: the 16-lane peak loop, called only when the
// processor has AVX-512.

#include "LstmBenchVector.h"
#include "PeakThroughput.h"

#include <immintrin.h>

double measurePeakFmaAvx512(double seconds) noexcept
{
    return measurePeakMulAdds<__m512, 16>(
        seconds, [](float v) { return _mm512_set1_ps(v); },
        [](__m512 a, __m512 m, __m512 b) { return _mm512_fmadd_ps(a, m, b); },
        [](__m512 a) { return _mm512_cvtss_f32(a); });
}
