#pragma once

// The CPU's peak multiply-add rate for one vector width: twelve independent
// accumulator chains (enough to cover the latency of two pipes) updated by a
// register-only loop for at least `seconds`. Each instruction set instantiates
// it in a file compiled for that set, with its own vector type.

#include <chrono>

template <typename Vector, int Lanes, typename MulAdd, typename FirstLane>
double measurePeakMulAdds(double seconds, Vector (*broadcast)(float), MulAdd mulAdd, FirstLane firstLane) noexcept
{
    constexpr int chains = 12;
    constexpr long inner = 1 << 16;
    Vector acc[chains];
    for (int c = 0; c < chains; ++c)
        acc[c] = broadcast(0.001f * static_cast<float>(c));
    const Vector m = broadcast(0.9999f);
    const Vector b = broadcast(1e-4f);

    long rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0.0;
    do
    {
        for (long i = 0; i < inner; ++i)
        {
#pragma GCC unroll 12
            for (int c = 0; c < chains; ++c)
                acc[c] = mulAdd(acc[c], m, b);
        }
        ++rounds;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);

    // The chains' results are used, so the loop cannot be dropped.
    float sink = 0.0f;
    for (int c = 0; c < chains; ++c)
        sink += firstLane(acc[c]);
    volatile float keep = sink;
    (void) keep;
    return static_cast<double>(rounds) * inner * chains * Lanes / elapsed;
}
