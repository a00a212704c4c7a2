#pragma once

// The boundary between FilmNet.cpp (baseline flags) and the vector build of
// the per-chunk arithmetic of the FiLM convolution stack. Only plain records
// of raw pointers and ints cross it, so both sides agree on the layout
// whatever flags they are compiled with, and no template is instantiated on
// the vector side.

// One layer of one chunk. The caller has already made room in every window,
// so the kernel never moves a history.
struct FilmChunkLayer
{
    const float* weights; // 3 x inChannels rows by C: newest tap, one dilation back, two back
    const float* bias;    // C
    const float* gamma;   // C
    const float* beta;    // C
    const float* input;   // the chunk's first input row; 2 x dilation rows of past precede it
    float* output;        // the next layer's first new window row; null for the last layer
    int dilation;
};

struct FilmChunk
{
    int channels;                 // C
    int layers;                   // L; layer 0 has 2 inputs, every later one C
    int rows;                     // n, 1 .. the chunk length
    const FilmChunkLayer* layer;  // L entries
    const float* resProjWeights;  // 2 by C
    const float* resProjBias;     // C
    float* skip;                  // n rows of C, overwritten
};

// The AVX2 and FMA build. Returns false, touching nothing, for a width it was
// not built for (C not 8, 16 or 24); the caller then runs the baseline copy.
// Must only be called where the processor has AVX2 and FMA.
bool runFilmChunkAvx2(const FilmChunk& chunk) noexcept;

// The AVX-512 build (F, BW and VL) for C 16 or 24; false, touching nothing,
// for any other width (the caller then runs the AVX2 build). Must only be
// called where the processor and the operating system run AVX-512.
namespace lanes_avx512
{
bool runFilmChunkAvx512(const FilmChunk& chunk) noexcept;
}
