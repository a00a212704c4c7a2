#pragma once

// The block-wise neural model of the tube and transformer stages in the
// Hybrid modes: a stack of dilated causal convolutions (kernel 3) whose
// activations are scaled and shifted per channel by parameters generated from
// one conditioning value, with a residual projection of the input after the
// first layer. The net returns, per sample, the sum over layers of the
// modulated activations (the skip sum, C values); a linear FilmHead turns that
// into one output sample.
//
// Memory does not depend on the host's block: a block of any length is
// processed in chunks of at most filmChunkLength samples, and the per-layer
// histories make the chunked result identical to one long block. Each layer
// keeps its past in place in a sliding window that is compacted only when
// full (at most once per max(chunk, history) samples), so small blocks do not
// pay for copying long histories in and out.
//
// The functions are compiled once, in the engine library at the x86-64
// baseline; every caller (the processor's built-in copy and every vector
// build of the engine) calls that copy. The per-chunk arithmetic exists
// three times: the baseline copy, an AVX2 and FMA build (FilmKernelsAvx2.cpp)
// and an AVX-512 build (FilmKernelsAvx512.cpp), chosen once when the library
// is loaded, by what the processor offers. They agree within rounding, not
// bit for bit. The record holds only plain
// vectors and ints, so its layout is the same whatever flags a caller is
// compiled with. Single precision throughout.
//
// Threads: construction and loading on the constructing thread, preparation
// in prepareToPlay, everything else on the audio thread without allocating.

#include <cstddef>
#include <vector>

// 0 = 16 channels x 10 layers ("Hybrid"), 1 = 24 x 20 ("Hybrid+"),
// 2 = 8 x 10 ("Hybrid-").
enum class FilmType : int
{
    hybrid = 0,
    hybridPlus = 1,
    hybridMinus = 2
};

// The longest stretch run through the layers at once; the per-layer scratch
// is sized by it, never by the host's block.
constexpr int filmChunkLength = 256;

// Input values beyond this magnitude are clipped before the first layer, so
// that no finite input can overflow into an infinity inside the stack.
constexpr float filmInputLimit = 1.0e6f;

template <int C, int L>
struct FilmNet
{
    static_assert(C > 0 && L > 0, "a net has channels and layers");
    static constexpr int channels = C;
    static constexpr int layers = L;
    static constexpr int filmParamCount = 2 * C * L;

    struct Layer
    {
        int dilation = 1;
        int inChannels = 0;    // 2 for layer 0, C after
        int historyLength = 0; // 2 x dilation

        // 3 x inChannels rows by C, row-major: rows 0..Cin-1 tap 2 (newest
        // sample), Cin..2Cin-1 tap 1 (one dilation back), 2Cin..3Cin-1 tap 0.
        std::vector<float> convWeights;
        std::vector<float> convBias; // C
        std::vector<float> gamma;    // C, the current FiLM scale
        std::vector<float> beta;     // C, the current FiLM shift

        // The layer's input, time-major rows of inChannels values: the last
        // historyLength rows before writeRow are the past, then room for
        // windowCapacity - writeRow new rows. Empty until prepared.
        std::vector<float> window;
        int windowRows = 0;
        int writeRow = 0;
    };

    Layer layer[L];

    // 2 x C: row r weighs input value r (0 audio, 1 conditioning).
    std::vector<float> resProjWeights;
    std::vector<float> resProjBias; // C

    std::vector<float> filmWeights; // 2CL, layer-major, C gammas then C betas
    std::vector<float> filmBias;    // 2CL
    std::vector<float> filmParams;  // 2CL, the generator's last output

    // Chunk scratch, filmChunkLength rows of C each; empty until prepared.
    std::vector<float> convOut;
    std::vector<float> activation;

    int blockLength = 0; // the length prepared last (0: not prepared)

    // The widest copy of the per-chunk arithmetic (a FilmKernel value) this
    // net may run: the process's choice applies up to it. A processor limits
    // its nets to the builds its model path stands for.
    int widestKernel = 2;
};

using FilmNet16 = FilmNet<16, 10>;
using FilmNet24 = FilmNet<24, 20>;
using FilmNet8 = FilmNet<8, 10>;

// The linear output layer of one model, shared by its two channel nets.
struct FilmHead
{
    std::vector<float> weights; // C values
    float bias = 0.0f;
};

//==============================================================================
// Which copy of the per-chunk arithmetic filmConvStack runs, for every net of
// the process.
// avx512 runs the 16- and 24-channel nets on the AVX-512 build and the
// 8-channel net (a single 8-lane register per row) on the AVX2 build.
enum class FilmKernel : int
{
    baseline = 0,
    avx2 = 1,
    avx512 = 2
};

// True when the processor has AVX2 and FMA.
bool filmAvx2Supported() noexcept;

// True when the processor and the operating system run AVX-512 F, BW and VL
// (and AVX2 with FMA).
bool filmAvx512Supported() noexcept;

// The copy in use: the widest supported, unless a test or benchmark chose.
FilmKernel activeFilmKernel() noexcept;

// For tests and benchmarks, never while a net runs on another thread. Returns
// false and changes nothing when a copy is asked for where it cannot run.
bool selectFilmKernel(FilmKernel kernel) noexcept;

// Lets the net run no wider copy than `widest` (the audio thread may call it
// between passes; the result of a pass depends on the copy that ran it).
template <int C, int L>
inline void limitFilmKernel(FilmNet<C, L>& net, FilmKernel widest) noexcept
{
    net.widestKernel = static_cast<int>(widest);
}

//==============================================================================
// The family, one definition for every width.

// Per-layer tables (dilations 1, 2, 4 ... 512, repeated for 20 layers),
// gamma 1 and beta 0, no weights (not loaded) and no window (not prepared).
// A net without weights or not prepared computes skip sums of 0.
template <int C, int L> void constructFilmNet(FilmNet<C, L>& net);

// Frees all storage; the net must be constructed again before use.
template <int C, int L> void destroyFilmNet(FilmNet<C, L>& net) noexcept;

// Every layer's past becomes zeros; weights, gamma and beta stay.
template <int C, int L> void resetFilmHistory(FilmNet<C, L>& net) noexcept;

// Sizes the chunk scratch and the windows (independent of blockLength, which
// is only recorded) and clears the histories. Allocates only on the first
// call after construction or loading.
template <int C, int L> void prepareFilmBlock(FilmNet<C, L>& net, int blockLength);

// Frees the chunk scratch and windows (a net of a model that is not loaded).
template <int C, int L> void releaseFilmBlock(FilmNet<C, L>& net) noexcept;

// Layer l's kernels as a document stores them: weight[c][k][t] for output
// channel c < C, input channel k < inChannels, tap t < 3, and C bias values.
// Checks the shape and finiteness and changes nothing when they do not fit.
template <int C, int L>
bool setFilmConvLayer(FilmNet<C, L>& net, int l, const std::vector<std::vector<std::vector<float>>>& weight,
                      const std::vector<float>& bias);

// The 1x1 input projection: weight[c][r][0] for c < C, r < 2, and C biases.
// Checked like setFilmConvLayer.
template <int C, int L>
bool setFilmResProj(FilmNet<C, L>& net, const std::vector<std::vector<std::vector<float>>>& weight,
                    const std::vector<float>& bias);

// The generator from 2CL weights and 2CL biases (longer arrays: the first
// 2CL values). Checked like setFilmConvLayer.
template <int C, int L>
bool setFilmGenerator(FilmNet<C, L>& net, const std::vector<float>& weights, const std::vector<float>& bias);

// gamma and beta of every layer for conditioning value g (a non-finite g is
// taken as 0): params[k] = g x weight[k] + bias[k].
template <int C, int L> void computeFilmParams(FilmNet<C, L>& net, float g) noexcept;

// Runs all layers over n input pairs (sample, conditioning, interleaved) and
// writes n rows of C skip sums, time-major, to out; the histories advance by
// n. Any n >= 0 is accepted (worked through in chunks). A net that is not
// prepared writes zeros and keeps no history. Non-finite inputs are taken as
// 0 and magnitudes beyond filmInputLimit clipped.
template <int C, int L> void filmConvStack(FilmNet<C, L>& net, const float* inputPairs, float* out, int n) noexcept;

// Heap bytes the net holds (capacities), for the memory figures.
template <int C, int L> std::size_t filmNetBytes(const FilmNet<C, L>& net) noexcept;

//==============================================================================
// The per-width names.

inline void constructFilmNet16(FilmNet16& net) { constructFilmNet(net); }
inline void constructFilmNet24(FilmNet24& net) { constructFilmNet(net); }
inline void constructFilmNet8(FilmNet8& net) { constructFilmNet(net); }
inline void destroyFilmNet10(FilmNet16& net) noexcept { destroyFilmNet(net); }
inline void destroyFilmNet10(FilmNet8& net) noexcept { destroyFilmNet(net); }
inline void destroyFilmNet20(FilmNet24& net) noexcept { destroyFilmNet(net); }
inline void resetFilmHistory10(FilmNet16& net) noexcept { resetFilmHistory(net); }
inline void resetFilmHistory10(FilmNet8& net) noexcept { resetFilmHistory(net); }
inline void resetFilmHistory20(FilmNet24& net) noexcept { resetFilmHistory(net); }
inline void prepareFilmBlock16(FilmNet16& net, int n) { prepareFilmBlock(net, n); }
inline void prepareFilmBlock24(FilmNet24& net, int n) { prepareFilmBlock(net, n); }
inline void prepareFilmBlock8(FilmNet8& net, int n) { prepareFilmBlock(net, n); }
inline void computeFilmParams16(FilmNet16& net, float g) noexcept { computeFilmParams(net, g); }
inline void computeFilmParams24(FilmNet24& net, float g) noexcept { computeFilmParams(net, g); }
inline void computeFilmParams8(FilmNet8& net, float g) noexcept { computeFilmParams(net, g); }
inline void filmConvStack16(FilmNet16& net, const float* in, float* out, int n) noexcept { filmConvStack(net, in, out, n); }
inline void filmConvStack24(FilmNet24& net, const float* in, float* out, int n) noexcept { filmConvStack(net, in, out, n); }
inline void filmConvStack8(FilmNet8& net, const float* in, float* out, int n) noexcept { filmConvStack(net, in, out, n); }

using FilmKernelRows = std::vector<std::vector<std::vector<float>>>;
inline bool setFilmConvLayer10(FilmNet16& net, int l, const FilmKernelRows& w, const std::vector<float>& b) { return setFilmConvLayer(net, l, w, b); }
inline bool setFilmConvLayer10(FilmNet8& net, int l, const FilmKernelRows& w, const std::vector<float>& b) { return setFilmConvLayer(net, l, w, b); }
inline bool setFilmConvLayer20(FilmNet24& net, int l, const FilmKernelRows& w, const std::vector<float>& b) { return setFilmConvLayer(net, l, w, b); }
inline bool setFilmResProj16(FilmNet16& net, const FilmKernelRows& w, const std::vector<float>& b) { return setFilmResProj(net, w, b); }
inline bool setFilmResProj24(FilmNet24& net, const FilmKernelRows& w, const std::vector<float>& b) { return setFilmResProj(net, w, b); }
inline bool setFilmResProj8(FilmNet8& net, const FilmKernelRows& w, const std::vector<float>& b) { return setFilmResProj(net, w, b); }

#define QUILLMERE_FILM_NET_EXTERN(C, L)                                                                         \
    extern template void constructFilmNet<C, L>(FilmNet<C, L>&);                                                \
    extern template void destroyFilmNet<C, L>(FilmNet<C, L>&) noexcept;                                         \
    extern template void resetFilmHistory<C, L>(FilmNet<C, L>&) noexcept;                                       \
    extern template void prepareFilmBlock<C, L>(FilmNet<C, L>&, int);                                           \
    extern template void releaseFilmBlock<C, L>(FilmNet<C, L>&) noexcept;                                       \
    extern template bool setFilmConvLayer<C, L>(FilmNet<C, L>&, int,                                            \
                                                const std::vector<std::vector<std::vector<float>>>&,            \
                                                const std::vector<float>&);                                     \
    extern template bool setFilmResProj<C, L>(FilmNet<C, L>&, const std::vector<std::vector<std::vector<float>>>&, \
                                              const std::vector<float>&);                                       \
    extern template bool setFilmGenerator<C, L>(FilmNet<C, L>&, const std::vector<float>&,                      \
                                                const std::vector<float>&);                                     \
    extern template void computeFilmParams<C, L>(FilmNet<C, L>&, float) noexcept;                               \
    extern template void filmConvStack<C, L>(FilmNet<C, L>&, const float*, float*, int) noexcept;               \
    extern template std::size_t filmNetBytes<C, L>(const FilmNet<C, L>&) noexcept;

QUILLMERE_FILM_NET_EXTERN(16, 10)
QUILLMERE_FILM_NET_EXTERN(24, 20)
QUILLMERE_FILM_NET_EXTERN(8, 10)
