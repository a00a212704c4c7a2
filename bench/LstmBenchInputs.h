#pragma once

// What every LSTM step benchmark feeds the networks, so that the baseline
// copy, the vector builds and the engine table all step the same network on
// the same signal and their counters compare.

#include "engine/ModelWeights.h"

#include <cmath>
#include <random>
#include <vector>

namespace lstm_bench
{
constexpr int stepsPerIteration = 256;

// A slow tone under a fast one, peaking below full scale.
inline const std::vector<float>& testSignal()
{
    static const std::vector<float> signal = [] {
        std::vector<float> s(stepsPerIteration);
        for (int n = 0; n < stepsPerIteration; ++n)
            s[n] = 0.8f * std::sin(0.07f * static_cast<float>(n)) + 0.1f * std::sin(1.3f * static_cast<float>(n));
        return s;
    }();
    return signal;
}

// Weights for hidden size H and two inputs, seeded by H: uniform within
// ±1/√H, the input weights three times that.
inline void makeRandomWeights(int H, LstmWeights& w, DenseWeights& d)
{
    std::mt19937 random(static_cast<unsigned>(H));
    const float scale = 1.0f / std::sqrt(static_cast<float>(H));
    std::uniform_real_distribution<float> uniform(-scale, scale);
    w.W.assign(2, std::vector<float>(4 * H));
    w.U.assign(H, std::vector<float>(4 * H));
    w.b.assign(4 * H, 0.0f);
    d.W.assign(1, std::vector<float>(H));
    d.b = { 0.01f };
    for (auto& row : w.W)
        for (auto& v : row)
            v = 3.0f * uniform(random);
    for (auto& row : w.U)
        for (auto& v : row)
            v = uniform(random);
    for (auto& v : w.b)
        v = uniform(random);
    for (auto& v : d.W[0])
        v = uniform(random);
}
} // namespace lstm_bench
