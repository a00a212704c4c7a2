#pragma once

// The LSTM family compiled a second time with the vector build's flags (AVX2
// and FMA), for checking that both builds compute the same bits.

#include <cstddef>

// True when this processor can run the AVX2 build.
bool avx2BuildRunsHere() noexcept;

// Copies a model of the baseline build (same layout) into the AVX2 build and
// runs steps forward passes on the (sample, conditioning) pairs in inputs,
// writing one output per step.
void runInAvx2Build(int hidden, const void* baselineModel, std::size_t modelBytes, const float* inputs, int steps,
                    float* outputs);
