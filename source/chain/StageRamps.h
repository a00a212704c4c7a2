#pragma once

#include <cmath>

// Every smoother of the chain ramps over 5 ms: the stages at the oversampled
// rate take a new step count when the factor changes.
struct StageRamps
{
    static constexpr double seconds = 0.005;
    static int steps(double rate) noexcept { return static_cast<int>(std::floor(rate * seconds)); }
};
