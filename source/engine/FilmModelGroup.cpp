/*
 * Implements the FiLM model group: preparing and releasing each model's nets and buffers, block
 * passes, the tube's spare history, bounds-checked output reads and heap accounting.
 * prepareFilmGroup must run before any pass, because a pass writes only up to the length it
 * recorded (tubeLength or transLength). A pass converts each input sample into a (sample / scale,
 * cond) pair, runs the net over the pairs one chunk at a time, and applies the head to each
 * chunk's skip sums. A spare pass swaps the spare windows and outputs into the nets, runs a normal
 * tube pass, then swaps them back.
 */
#include "engine/FilmModelGroup.h"

#include <algorithm>
#include <type_traits>

namespace
{
template <int C, int L>
void prepareNets(FilmNet<C, L> (&nets)[2], int blockLength)
{
    for (auto& net : nets)
        prepareFilmBlock(net, blockLength);
}

template <int C, int L>
void releaseNets(FilmNet<C, L> (&nets)[2]) noexcept
{
    for (auto& net : nets)
        releaseFilmBlock(net);
}

// Fills every buffer with zeros, so preparing also clears the last pass. For length 512 it gives
// 1024 input floats (one pair per sample) and 512 outputs per channel; the skip buffer holds one
// chunk of C-wide rows whatever the length.
void sizeBuffers(std::vector<float> (&skip)[2], std::vector<float> (&in)[2], std::vector<float> (&out)[2], int C,
                 int length)
{
    for (int c = 0; c < 2; ++c)
    {
        skip[c].assign(static_cast<std::size_t>(filmChunkLength * C), 0.0f);
        in[c].assign(2 * static_cast<std::size_t>(length), 0.0f);
        out[c].assign(static_cast<std::size_t>(length), 0.0f);
    }
}

void freeBuffers(std::vector<float> (&skip)[2], std::vector<float> (&in)[2], std::vector<float> (&out)[2]) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        // Swapping with an empty vector gives up the capacity, which clear() would keep, so an
        // unloaded model adds nothing to filmGroupBytes.
        std::vector<float>().swap(skip[c]);
        std::vector<float>().swap(in[c]);
        std::vector<float>().swap(out[c]);
    }
}

// A double beyond the float range has no defined float value; it is clipped
// first (the nets clip far below that anyway), and NaN is taken as 0.
template <typename Sample>
float toFloatSample(Sample x) noexcept
{
    if constexpr (std::is_same_v<Sample, float>)
        return x;
    else
        return x == x ? static_cast<float>(std::clamp(x, Sample(-1.0e30), Sample(1.0e30))) : 0.0f;
}

// The block pass of one model over channels 0 .. numChannels-1.
template <int C, int L, typename Sample>
int runModel(FilmNet<C, L> (&nets)[2], const FilmHead& head, std::vector<float> (&skip)[2],
             std::vector<float> (&in)[2], std::vector<float> (&out)[2], int preparedLength,
             const Sample* const* channels, int numSamples, int numChannels, float scale, float cond) noexcept
{
    // On a rejected call the outputs keep their last contents and no history moves.
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || preparedLength <= 0)
        return 0;
    // Extra channels are ignored, because every per-channel array has two slots.
    numChannels = std::min(numChannels, 2);
    // Example: 1000 samples against a prepared length of 512 writes 512; outputs past that keep
    // their old values.
    const int n = std::min(numSamples, preparedLength);
    // When the head's weight count differs from C, the weighted sum is skipped and every output is
    // the bias alone.
    const bool headFits = head.weights.size() == static_cast<std::size_t>(C);

    // The FiLM parameters come only from cond, so they are set once per pass; a mono pass never
    // touches net 1.
    for (int c = 0; c < numChannels; ++c)
        computeFilmParams(nets[c], cond);

    for (int c = 0; c < numChannels; ++c)
    {
        const Sample* x = channels[c];
        float* pairs = in[c].data();
        float* y = out[c].data();
        // A null channel pointer gives a silent output, and that net's history does not advance.
        if (x == nullptr)
        {
            std::fill_n(y, n, 0.0f);
            continue;
        }
        for (int k = 0; k < n; ++k)
        {
            // Example: x = 0.5 with gain 2 and norm 1 gives scale 2, so the stored sample is 0.25.
            pairs[2 * k] = toFloatSample(x[k]) / scale;
            pairs[2 * k + 1] = cond;
        }

        // The skip sums are taken chunk by chunk, so their buffer stays at
        // one chunk whatever the block.
        for (int start = 0; start < n; start += filmChunkLength)
        {
            // Only the last chunk can be shorter; a pass of two and a half chunks ends with half a
            // chunk.
            const int length = std::min(filmChunkLength, n - start);
            // Each sample is two floats, so the chunk starts at pairs + 2 * start; the skip buffer
            // is overwritten on each chunk, so the head below must use it before the next call.
            filmConvStack(nets[c], pairs + 2 * start, skip[c].data(), length);
            const float* rows = skip[c].data();
            float* outputs = y + start;
            for (int k = 0; k < length; ++k)
            {
                float sum = 0.0f;
                if (headFits)
                    for (int j = 0; j < C; ++j)
                        sum += rows[k * C + j] * head.weights[static_cast<std::size_t>(j)];
                // The result stays unscaled: scale is not multiplied back in here.
                outputs[k] = sum + head.bias;
            }
        }
    }
    return n;
}

// The spare history of each tube net: as large as the nets' own windows.
template <int C, int L>
void sizeTubeSpare(FilmModelGroup<C, L>& group, int length)
{
    // The spare windows start zeroed, with the same sizes as the layers' windows, and take the
    // layers' current write rows. The nets must be prepared first, since the sizes are read from
    // them.
    for (int c = 0; c < 2; ++c)
    {
        for (int l = 0; l < L; ++l)
        {
            const auto& layer = group.tubeNets[c].layer[l];
            group.tubeSpareWindow[c][l].assign(layer.window.size(), 0.0f);
            group.tubeSpareRow[c][l] = layer.writeRow;
        }
        // Matching tubeOut's length is what lets tubeSpareFits accept the spare.
        group.tubeSpareOut[c].assign(static_cast<std::size_t>(length), 0.0f);
    }
}

template <int C, int L>
void freeTubeSpare(FilmModelGroup<C, L>& group) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        for (int l = 0; l < L; ++l)
        {
            std::vector<float>().swap(group.tubeSpareWindow[c][l]);
            group.tubeSpareRow[c][l] = 0;
        }
        std::vector<float>().swap(group.tubeSpareOut[c]);
    }
}

template <int C, int L>
float readOutput(const std::vector<float> (&out)[2], int channel, int i) noexcept
{
    // Any channel other than 0 or 1, a negative index or an index past the buffer gives 0. An
    // unprepared buffer is empty, so it always reads 0.
    if (channel < 0 || channel > 1 || i < 0 || static_cast<std::size_t>(i) >= out[channel].size())
        return 0.0f;
    return out[channel][static_cast<std::size_t>(i)];
}
} // namespace

// Sets up all six nets, whatever is loaded later.
template <int C, int L>
FilmModelGroup<C, L>::FilmModelGroup()
{
    for (int c = 0; c < 2; ++c)
    {
        constructFilmNet(tubeNets[c]);
        constructFilmNet(netsA[c]);
        constructFilmNet(netsB[c]);
    }
}

template <int C, int L>
void prepareFilmGroup(FilmModelGroup<C, L>& group, int blockLength)
{
    // A block length of 0 or less prepares one sample.
    const int length = std::max(1, blockLength);
    // This branch runs on the loaded flag, so load a model before preparing. An unloaded tube has
    // its nets, buffers and spare released, and its length set to 0, which makes every pass return
    // 0.
    if (group.tubeLoaded)
    {
        prepareNets(group.tubeNets, length);
        sizeBuffers(group.tubeSkip, group.tubeIn, group.tubeOut, C, length);
        sizeTubeSpare(group, length);
        group.tubeLength = length;
    }
    else
    {
        releaseNets(group.tubeNets);
        freeBuffers(group.tubeSkip, group.tubeIn, group.tubeOut);
        freeTubeSpare(group);
        group.tubeLength = 0;
    }

    // A and B are both sized, but they share one buffer set, because a transformer pass runs just
    // one pattern.
    if (group.pairLoaded)
    {
        prepareNets(group.netsA, length);
        prepareNets(group.netsB, length);
        sizeBuffers(group.transSkip, group.transIn, group.transOut, C, length);
        group.transLength = length;
    }
    else
    {
        releaseNets(group.netsA);
        releaseNets(group.netsB);
        freeBuffers(group.transSkip, group.transIn, group.transOut);
        group.transLength = 0;
    }
}

// Buffers keep their contents; only the net histories are cleared.
template <int C, int L>
void resetFilmGroup(FilmModelGroup<C, L>& group) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        resetFilmHistory(group.tubeNets[c]);
        resetFilmHistory(group.netsA[c]);
        resetFilmHistory(group.netsB[c]);
    }
}

template <int C, int L, typename Sample>
int runTubeFilm(FilmModelGroup<C, L>& group, const Sample* const* channels, int numSamples, int numChannels,
                float gain, float cond) noexcept
{
    if (!group.tubeLoaded)
        return 0;
    // Dividing by gain * tubeNorm happens inside runModel.
    return runModel(group.tubeNets, group.tubeHead, group.tubeSkip, group.tubeIn, group.tubeOut, group.tubeLength,
                    channels, numSamples, numChannels, gain * group.tubeNorm, cond);
}

namespace
{
// Whether the spare was sized like the nets and buffers it stands in for (a
// model loaded into a group prepared without it has none).
template <int C, int L>
bool tubeSpareFits(const FilmModelGroup<C, L>& group) noexcept
{
    // This check stops the copy and swap steps below from reaching past a spare sized for other
    // windows, or one that was never sized.
    for (int c = 0; c < 2; ++c)
    {
        if (group.tubeSpareOut[c].size() != group.tubeOut[c].size())
            return false;
        for (int l = 0; l < L; ++l)
            if (group.tubeSpareWindow[c][l].size() != group.tubeNets[c].layer[l].window.size())
                return false;
    }
    return true;
}
} // namespace

template <int C, int L>
void keepTubeFilmSpare(FilmModelGroup<C, L>& group) noexcept
{
    // The histories are copied, not swapped, so the nets keep their own and the spare becomes a
    // snapshot; the matching sizes mean no allocation.
    if (!tubeSpareFits(group))
        return;
    for (int c = 0; c < 2; ++c)
        for (int l = 0; l < L; ++l)
        {
            const auto& layer = group.tubeNets[c].layer[l];
            std::copy(layer.window.begin(), layer.window.end(), group.tubeSpareWindow[c][l].begin());
            group.tubeSpareRow[c][l] = layer.writeRow;
        }
}

template <int C, int L>
void exchangeTubeFilmSpare(FilmModelGroup<C, L>& group) noexcept
{
    if (!tubeSpareFits(group))
        return;
    for (int c = 0; c < 2; ++c)
        for (int l = 0; l < L; ++l)
        {
            auto& layer = group.tubeNets[c].layer[l];
            // Swapping vectors trades their buffers without copying floats.
            layer.window.swap(group.tubeSpareWindow[c][l]);
            std::swap(layer.writeRow, group.tubeSpareRow[c][l]);
        }
}

template <int C, int L, typename Sample>
int runTubeFilmSpare(FilmModelGroup<C, L>& group, const Sample* const* channels, int numSamples, int numChannels,
                     float gain, float cond) noexcept
{
    // The swap, run, swap back order is needed. The run writes through the member names, so during
    // it tubeOut is really the spare output and the windows are the spare history. After the swap
    // back, the spare has advanced and holds the new outputs, while the nets' own history and
    // tubeOut are as they were.
    if (!group.tubeLoaded || !tubeSpareFits(group))
        return 0;
    exchangeTubeFilmSpare(group);
    for (int c = 0; c < 2; ++c)
        group.tubeOut[c].swap(group.tubeSpareOut[c]);
    const int written = runTubeFilm(group, channels, numSamples, numChannels, gain, cond);
    for (int c = 0; c < 2; ++c)
        group.tubeOut[c].swap(group.tubeSpareOut[c]);
    exchangeTubeFilmSpare(group);
    return written;
}

template <int C, int L, typename Sample>
int runTransFilm(FilmModelGroup<C, L>& group, bool patternB, const Sample* const* channels, int numSamples,
                 int numChannels, float gain, float cond) noexcept
{
    if (!group.pairLoaded)
        return 0;
    // Only the chosen pattern's nets advance; both patterns write into transOut.
    if (patternB)
        return runModel(group.netsB, group.headB, group.transSkip, group.transIn, group.transOut, group.transLength,
                        channels, numSamples, numChannels, gain * group.normB, cond);
    return runModel(group.netsA, group.headA, group.transSkip, group.transIn, group.transOut, group.transLength,
                    channels, numSamples, numChannels, gain * group.normA, cond);
}

template <int C, int L>
float tubeFilmOutput(const FilmModelGroup<C, L>& group, int channel, int i) noexcept
{
    // The template arguments are given explicitly because they cannot be deduced from the array
    // argument alone.
    return readOutput<C, L>(group.tubeOut, channel, i);
}

template <int C, int L>
float transFilmOutput(const FilmModelGroup<C, L>& group, int channel, int i) noexcept
{
    return readOutput<C, L>(group.transOut, channel, i);
}

template <int C, int L>
std::size_t filmGroupBytes(const FilmModelGroup<C, L>& group) noexcept
{
    // Capacities are counted, not sizes, so released buffers count 0 while reserved but unused
    // space still counts.
    std::size_t bytes = 0;
    for (int c = 0; c < 2; ++c)
    {
        bytes += filmNetBytes(group.tubeNets[c]) + filmNetBytes(group.netsA[c]) + filmNetBytes(group.netsB[c]);
        for (const auto* buffer : { &group.tubeSkip[c], &group.transSkip[c], &group.tubeIn[c], &group.transIn[c],
                                    &group.tubeOut[c], &group.transOut[c], &group.tubeSpareOut[c] })
            bytes += buffer->capacity() * sizeof(float);
        for (const auto& window : group.tubeSpareWindow[c])
            bytes += window.capacity() * sizeof(float);
    }
    // The rest tables are not included in this total.
    for (const auto* head : { &group.tubeHead, &group.headA, &group.headB })
        bytes += head->weights.capacity() * sizeof(float);
    return bytes;
}

// Instantiates every function for one width. It must list the same set as
// QUILLMERE_FILM_GROUP_EXTERN in the header, or other files will fail to link.
#define QUILLMERE_FILM_GROUP_INSTANTIATE(C, L)                                                                   \
    template struct FilmModelGroup<C, L>;                                                                        \
    template void prepareFilmGroup<C, L>(FilmModelGroup<C, L>&, int);                                            \
    template void resetFilmGroup<C, L>(FilmModelGroup<C, L>&) noexcept;                                          \
    template int runTubeFilm<C, L, float>(FilmModelGroup<C, L>&, const float* const*, int, int, float, float) noexcept; \
    template void keepTubeFilmSpare<C, L>(FilmModelGroup<C, L>&) noexcept;                                       \
    template void exchangeTubeFilmSpare<C, L>(FilmModelGroup<C, L>&) noexcept;                                   \
    template int runTubeFilmSpare<C, L, float>(FilmModelGroup<C, L>&, const float* const*, int, int, float,      \
                                               float) noexcept;                                                  \
    template int runTubeFilmSpare<C, L, double>(FilmModelGroup<C, L>&, const double* const*, int, int, float,    \
                                                float) noexcept;                                                 \
    template int runTubeFilm<C, L, double>(FilmModelGroup<C, L>&, const double* const*, int, int, float,         \
                                           float) noexcept;                                                      \
    template int runTransFilm<C, L, float>(FilmModelGroup<C, L>&, bool, const float* const*, int, int, float,    \
                                           float) noexcept;                                                      \
    template int runTransFilm<C, L, double>(FilmModelGroup<C, L>&, bool, const double* const*, int, int, float,  \
                                            float) noexcept;                                                     \
    template float tubeFilmOutput<C, L>(const FilmModelGroup<C, L>&, int, int) noexcept;                         \
    template float transFilmOutput<C, L>(const FilmModelGroup<C, L>&, int, int) noexcept;                        \
    template std::size_t filmGroupBytes<C, L>(const FilmModelGroup<C, L>&) noexcept;

// These three widths match the header's extern declarations and the 16, 24 and 8 aliases.
QUILLMERE_FILM_GROUP_INSTANTIATE(16, 10)
QUILLMERE_FILM_GROUP_INSTANTIATE(24, 20)
QUILLMERE_FILM_GROUP_INSTANTIATE(8, 10)
