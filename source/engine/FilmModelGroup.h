#pragma once

// Everything one FiLM width needs: the tube nets and the transformer nets of
// patterns A and B (one net per audio channel each), their heads, the
// per-channel block buffers, the loaded flags and the norm factors. The
// processor's built-in copy and the model engine hold one group per width.
//
// Memory: the input pairs and outputs are sized for the longest pass
// prepared (2N and N floats per channel); the skip sums and every per-layer
// buffer are sized by the chunk (the layers' past is the only large part), so
// a stereo group of 24 channels and 20 layers with all three models holds
// about 7.4 MB plus 48 bytes per sample of the longest pass. Only the models that are
// loaded are sized; a group with nothing loaded holds nothing.
//
// A pass longer than prepared is cut to the prepared length: the run returns
// the number of samples it wrote, and the outputs past that are not touched
// (the output readers give 0 there). A pass with nothing prepared writes
// nothing and returns 0.

#include "engine/FilmNet.h"
#include "engine/RestOutput.h"

template <int C, int L>
struct FilmModelGroup
{
    static constexpr int channels = C;
    static constexpr int layers = L;

    FilmNet<C, L> tubeNets[2]; // index = audio channel
    FilmNet<C, L> netsA[2];
    FilmNet<C, L> netsB[2];
    FilmHead tubeHead;
    FilmHead headA;
    FilmHead headB;

    std::vector<float> tubeSkip[2];  // filmChunkLength rows of C: the last chunk's skip sums
    std::vector<float> transSkip[2];
    std::vector<float> tubeIn[2];    // 2N: (scaled sample, conditioning) pairs
    std::vector<float> transIn[2];
    std::vector<float> tubeOut[2];   // N: raw head outputs of the last pass
    std::vector<float> transOut[2];  // shared by patterns A and B

    // The tube nets' spare history: per channel and layer a window and write
    // row like the layer's own, and the outputs of a pass over it. Sized with
    // the tube's buffers.
    std::vector<float> tubeSpareWindow[2][L];
    int tubeSpareRow[2][L] {};
    std::vector<float> tubeSpareOut[2];

    bool tubeLoaded = false;
    bool pairLoaded = false;
    float tubeNorm = 1.0f;
    float normA = 1.0f;
    float normB = 1.0f;
    // Residual nets put out a correction added to their input; plain ones put
    // out the stage's output. From each document ("residual", true when absent).
    bool tubeResidual = true;
    bool residualA = true;
    bool residualB = true;
    // Each net's raw head output at rest for silent input (engine/RestOutput.h),
    // from its document; empty when the document has none.
    RestOutputTable tubeRest;
    RestOutputTable restA;
    RestOutputTable restB;

    int tubeLength = 0;  // longest tube pass prepared (0: none)
    int transLength = 0; // longest transformer pass prepared

    FilmModelGroup();
};

using FilmModelGroup16 = FilmModelGroup<16, 10>;
using FilmModelGroup24 = FilmModelGroup<24, 20>;
using FilmModelGroup8 = FilmModelGroup<8, 10>;

// Sizes the loaded models for passes of up to max(1, blockLength) samples and
// clears their histories and buffers. A model that is not loaded keeps (and
// is given) no buffers.
template <int C, int L> void prepareFilmGroup(FilmModelGroup<C, L>& group, int blockLength);

// Clears the histories of all six nets; buffers, flags and weights stay.
template <int C, int L> void resetFilmGroup(FilmModelGroup<C, L>& group) noexcept;

// One block pass of the tube nets (channels 0 .. numChannels-1, at most 2):
// input pair k = (x[k] / (gain x tubeNorm), cond), the nets' skip sums, and
// tubeOut[c][k] = tubeHead.weights . skip[k] + tubeHead.bias (raw, unscaled).
// Returns the samples written: min(numSamples, prepared length), 0 when the
// tube is not loaded or prepared or numChannels < 1. A mono pass leaves
// channel 1's history alone. Sample is float or double (converted to float
// before scaling).
template <int C, int L, typename Sample>
int runTubeFilm(FilmModelGroup<C, L>& group, const Sample* const* channels, int numSamples, int numChannels,
                float gain, float cond) noexcept;

// The tube nets' spare history (a domain crossfade of the tube runs it beside
// the nets' own). Keep copies the nets' histories into it; exchange swaps the
// two; a spare pass is a tube pass (as runTubeFilm) over the spare history,
// written to tubeSpareOut, which leaves the nets' own history and tubeOut
// alone. Nothing is allocated: the spare was sized at preparation.
template <int C, int L> void keepTubeFilmSpare(FilmModelGroup<C, L>& group) noexcept;
template <int C, int L> void exchangeTubeFilmSpare(FilmModelGroup<C, L>& group) noexcept;
template <int C, int L, typename Sample>
int runTubeFilmSpare(FilmModelGroup<C, L>& group, const Sample* const* channels, int numSamples, int numChannels,
                     float gain, float cond) noexcept;

// The same for the transformer: nets B, headB and normB when patternB, else
// A; writes transOut. The nets of the other pattern keep their histories.
template <int C, int L, typename Sample>
int runTransFilm(FilmModelGroup<C, L>& group, bool patternB, const Sample* const* channels, int numSamples,
                 int numChannels, float gain, float cond) noexcept;

// Limits all six nets of the group to the copies up to `widest` (see
// limitFilmKernel in FilmNet.h).
template <int C, int L>
inline void limitFilmKernel(FilmModelGroup<C, L>& group, FilmKernel widest) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        limitFilmKernel(group.tubeNets[c], widest);
        limitFilmKernel(group.netsA[c], widest);
        limitFilmKernel(group.netsB[c], widest);
    }
}

// Element i of the channel's output, 0 outside the buffers.
template <int C, int L> float tubeFilmOutput(const FilmModelGroup<C, L>& group, int channel, int i) noexcept;
template <int C, int L> float transFilmOutput(const FilmModelGroup<C, L>& group, int channel, int i) noexcept;

// Heap bytes the group holds (capacities of every net and buffer).
template <int C, int L> std::size_t filmGroupBytes(const FilmModelGroup<C, L>& group) noexcept;

#define QUILLMERE_FILM_GROUP_EXTERN(C, L)                                                                        \
    extern template struct FilmModelGroup<C, L>;                                                                 \
    extern template void prepareFilmGroup<C, L>(FilmModelGroup<C, L>&, int);                                     \
    extern template void resetFilmGroup<C, L>(FilmModelGroup<C, L>&) noexcept;                                   \
    extern template void keepTubeFilmSpare<C, L>(FilmModelGroup<C, L>&) noexcept;                                \
    extern template void exchangeTubeFilmSpare<C, L>(FilmModelGroup<C, L>&) noexcept;                            \
    extern template int runTubeFilmSpare<C, L, float>(FilmModelGroup<C, L>&, const float* const*, int, int,      \
                                                      float, float) noexcept;                                    \
    extern template int runTubeFilmSpare<C, L, double>(FilmModelGroup<C, L>&, const double* const*, int, int,    \
                                                       float, float) noexcept;                                   \
    extern template int runTubeFilm<C, L, float>(FilmModelGroup<C, L>&, const float* const*, int, int, float,     \
                                                 float) noexcept;                                                \
    extern template int runTubeFilm<C, L, double>(FilmModelGroup<C, L>&, const double* const*, int, int, float,   \
                                                  float) noexcept;                                               \
    extern template int runTransFilm<C, L, float>(FilmModelGroup<C, L>&, bool, const float* const*, int, int,     \
                                                  float, float) noexcept;                                        \
    extern template int runTransFilm<C, L, double>(FilmModelGroup<C, L>&, bool, const double* const*, int, int,   \
                                                   float, float) noexcept;                                       \
    extern template float tubeFilmOutput<C, L>(const FilmModelGroup<C, L>&, int, int) noexcept;                  \
    extern template float transFilmOutput<C, L>(const FilmModelGroup<C, L>&, int, int) noexcept;                 \
    extern template std::size_t filmGroupBytes<C, L>(const FilmModelGroup<C, L>&) noexcept;

QUILLMERE_FILM_GROUP_EXTERN(16, 10)
QUILLMERE_FILM_GROUP_EXTERN(24, 20)
QUILLMERE_FILM_GROUP_EXTERN(8, 10)
