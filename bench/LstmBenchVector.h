#pragma once

// The LSTM kernels and the peak-throughput loops compiled for the vector
// instruction sets (LstmBenchVector.cpp is built with AVX2 and FMA), called
// from the baseline benchmark only when the processor has them.

#include <cstddef>

bool vectorBuildRunsHere() noexcept;
bool avx512RunsHere() noexcept;

// Copies of a baseline-build model (same layout) in the AVX2 build.
struct VectorModels;
VectorModels* createVectorModels(int hidden, const void* model, std::size_t bytes, int count);
void destroyVectorModels(VectorModels* models) noexcept;
// steps samples of signal through each of the first `channels` copies, sample
// by sample, channel by channel; returns the sum of the outputs.
float runVectorSteps(VectorModels* models, int channels, int steps, const float* signal) noexcept;
// Both copies stepped together, the weights read once for the two channels.
float runVectorStepsShared(VectorModels* models, int steps, const float* signal) noexcept;

// Multiply-adds per second of register-only loops: 8-lane FMA and 16-lane FMA.
double measurePeakFmaAvx2(double seconds) noexcept;
double measurePeakFmaAvx512(double seconds) noexcept;
