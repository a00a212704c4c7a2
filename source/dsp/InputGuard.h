#pragma once

#include <cmath>

// What may enter the chain. A sample that is not a number or infinite becomes
// silence; a finite one is bounded to +-inputLimit (+48 dBFS), far above any
// real signal. A finite but absurd sample (a broken plug-in upstream, a
// damaged file) would otherwise drive filters whose slowest poles sit at a few
// hertz to states hundreds of decibels high that take seconds to decay, and
// past the single-precision range of the stages.
inline constexpr double inputLimit = 256.0;

template <typename Sample>
Sample guardInputSample(Sample x) noexcept
{
    if (!std::isfinite(x))
        return Sample(0);
    constexpr auto limit = static_cast<Sample>(inputLimit);
    return x > limit ? limit : (x < -limit ? -limit : x);
}
