/*
 * Runs a stack of dilated three-tap causal convolutions over interleaved (sample, conditioning)
 * pairs and writes C skip sums per sample. The loaders repack document-shaped weights into
 * row-major tap blocks. prepareFilmBlock sizes each layer's sliding input window and the chunk
 * scratch, and filmConvStack writes only zeros until that has run and the weights are loaded.
 * filmConvStack splits a block into chunks: runChunk reserves room in every layer's window,
 * sanitises the input into layer 0's window, then runs either a vector build or the Eigen
 * baseline, each layer writing its residual output into the next layer's window. computeFilmParams
 * refreshes every layer's gamma and beta, and a process-wide atomic picks the kernel.
 */
#include "engine/FilmNet.h"

#include "engine/FilmKernels.h"
#include "engine/ModelEngineBuild.h"

#include <Eigen/Core>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// Views n time-major rows of Cols floats inside a window or scratch buffer; Unaligned lets a view
// start at any row, and the outer stride equals Cols at every use.
template <int Cols>
using RowsMap = Eigen::Map<Eigen::Matrix<float, Eigen::Dynamic, Cols, Eigen::RowMajor>, Eigen::Unaligned,
                           Eigen::OuterStride<>>;
template <int Cols>
using ConstRowsMap = Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, Cols, Eigen::RowMajor>, Eigen::Unaligned,
                                Eigen::OuterStride<>>;
// One tap's Rows x Cols weight block with sizes known at compile time, so the products can be
// unrolled.
template <int Rows, int Cols>
using ConstFixedMap = Eigen::Map<const Eigen::Matrix<float, Rows, Cols, Eigen::RowMajor>>;
template <int Cols>
using ConstRowVector = Eigen::Map<const Eigen::Matrix<float, 1, Cols>>;

// Non-finite input becomes 0 and finite input is clipped, e.g. 3e7 becomes 1e6 and -inf becomes 0.
float sanitise(float x) noexcept
{
    if (!std::isfinite(x))
        return 0.0f;
    return std::clamp(x, -filmInputLimit, filmInputLimit);
}

template <typename Layer>
void clearPast(Layer& layer) noexcept
{
    // An unprepared layer has no window to clear.
    if (layer.window.empty())
        return;
    // Only the past rows are zeroed; the rows after them are written by the next chunk before they
    // are read, because writeRow returns to just after the past.
    std::fill_n(layer.window.data(), static_cast<std::size_t>(layer.historyLength * layer.inChannels), 0.0f);
    layer.writeRow = layer.historyLength;
}

// Makes room for n new rows after the past: when the window is full, the
// last historyLength rows move to its start. The window holds at least
// max(chunk, history) new rows, so this runs at most once per that many
// samples.
template <typename Layer>
float* rowsForInput(Layer& layer, int n) noexcept
{
    const int cin = layer.inChannels;
    // Example: dilation 4 gives history 8 and 8 + 256 = 264 rows; with writeRow 200 and n 100, 300
    // > 264, so rows 192..199 move to rows 0..7 and writing resumes at row 8.
    if (layer.writeRow + n > layer.windowRows)
    {
        const int P = layer.historyLength;
        float* base = layer.window.data();
        // memmove, because source and destination overlap when writeRow is less than 2P rows in.
        std::memmove(base, base + static_cast<std::size_t>((layer.writeRow - P) * cin),
                     static_cast<std::size_t>(P * cin) * sizeof(float));
        layer.writeRow = P;
    }
    return layer.window.data() + static_cast<std::size_t>(layer.writeRow * cin);
}

// One layer over n rows already written at the layer's write position:
// convOut = taps x weights + bias, activation = tanh(gamma conv + beta),
// skip += activation. Returns the layer's input rows (for the residual).
template <int C, int Cin, typename Layer>
const float* convolveLayer(Layer& layer, float* convOut, float* activation, float* skip, int n) noexcept
{
    // x2 is the newest tap for each output row, x1 one dilation earlier, x0 two; for the first
    // rows x1 and x0 reach into the 2d past rows, which is why that much past is kept.
    const int d = layer.dilation;
    const float* newest = layer.window.data() + static_cast<std::size_t>(layer.writeRow * Cin);
    const ConstRowsMap<Cin> x2(newest, n, Cin, Eigen::OuterStride<>(Cin));
    const ConstRowsMap<Cin> x1(newest - d * Cin, n, Cin, Eigen::OuterStride<>(Cin));
    const ConstRowsMap<Cin> x0(newest - 2 * d * Cin, n, Cin, Eigen::OuterStride<>(Cin));

    // The three blocks follow setFilmConvLayer's packing: block 0 multiplies the newest rows.
    const float* w = layer.convWeights.data();
    const ConstFixedMap<Cin, C> w2(w);
    const ConstFixedMap<Cin, C> w1(w + Cin * C);
    const ConstFixedMap<Cin, C> w0(w + 2 * Cin * C);

    RowsMap<C> conv(convOut, n, C, Eigen::OuterStride<>(C));
    conv.noalias() = x2 * w2;
    conv.noalias() += x1 * w1;
    conv.noalias() += x0 * w0;

    const ConstRowVector<C> bias(layer.convBias.data());
    const ConstRowVector<C> gamma(layer.gamma.data());
    const ConstRowVector<C> beta(layer.beta.data());
    RowsMap<C> act(activation, n, C, Eigen::OuterStride<>(C));
    // Per row because bias, gamma and beta are row vectors: act = (conv + bias) * gamma + beta.
    for (int t = 0; t < n; ++t)
        act.row(t) = ((conv.row(t) + bias).array() * gamma.array() + beta.array()).matrix();
    // Eigen's vectorised rational tanh: exactly +-1 for large arguments.
    act.array() = act.array().tanh();

    RowsMap<C> skipRows(skip, n, C, Eigen::OuterStride<>(C));
    // Accumulates into out, which runChunk zeroed, so out ends as the sum over layers.
    skipRows += act;
    // The rows just read become past for the next chunk.
    layer.writeRow += n;
    // The caller adds these input rows to the activation as the residual.
    return newest;
}

template <int C, int L>
bool isRunnable(const FilmNet<C, L>& net) noexcept
{
    // Empty convOut means not prepared; the last layer's weights and the projection stand for a
    // loaded model.
    return !net.convOut.empty() && !net.layer[L - 1].convWeights.empty() && !net.resProjWeights.empty();
}

// Decided once, by static initialisation when the module is loaded (before
// any audio thread exists), so the audio thread only reads an atomic; tests
// and benchmarks may override it. Until the initialiser has run the zero
// value, the baseline copy, is in force.
bool processorRunsAvx2() noexcept
{
    // Initialises the processor feature data before __builtin_cpu_supports, which matters when
    // called during static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// AVX-512 F and BW with the operating system's 512-bit state (the engine's
// own test), VL for the 8-lane half of a 24-channel row, and AVX2 with FMA
// for the widths the AVX-512 build leaves to it.
bool processorRunsAvx512() noexcept
{
    // AVX2 with FMA is required as well, because widths the AVX-512 build declines fall back to
    // the AVX2 build.
    return processorRunsAvx2() && engineBuildRunsHere(EngineBuild::avx512) && __builtin_cpu_supports("avx512vl");
}

// Defined in this order in one file, so both flags are set before selectedKernel's initialiser
// reads them.
const bool avx2Supported = processorRunsAvx2();
const bool avx512Supported = processorRunsAvx512();
std::atomic<FilmKernel> selectedKernel { avx512Supported ? FilmKernel::avx512
                                         : avx2Supported ? FilmKernel::avx2
                                                         : FilmKernel::baseline };

// The chunk through the chosen vector build; false when none ran (the
// baseline copy, or a width no vector build was made for).
template <int C, int L>
bool runChunkVector(FilmKernel kernel, FilmNet<C, L>& net, float* const* inputRows, float* out, int n) noexcept
{
    // false makes runChunk run the Eigen baseline.
    if (kernel == FilmKernel::baseline)
        return false;
    // Each descriptor gets the layer's own input rows and the next layer's input rows as its
    // output; the last layer gets nullptr because its output only feeds the skip sum.
    FilmChunkLayer layers[L];
    for (int l = 0; l < L; ++l)
    {
        const auto& layer = net.layer[l];
        layers[l] = { layer.convWeights.data(), layer.convBias.data(), layer.gamma.data(), layer.beta.data(),
                      inputRows[l],             l + 1 < L ? inputRows[l + 1] : nullptr, layer.dilation };
    }
    const FilmChunk chunk { C, L, n, layers, net.resProjWeights.data(), net.resProjBias.data(), out };
    // When the AVX-512 build declines this width (the 8-channel net), the AVX2 build runs it.
    if (kernel == FilmKernel::avx512 && lanes_avx512::runFilmChunkAvx512(chunk))
        return true;
    // Its false result makes runChunk fall back to the baseline.
    return runFilmChunkAvx2(chunk);
}

template <int C, int L>
void runChunk(FilmNet<C, L>& net, const float* inputPairs, float* out, int n) noexcept
{
    // Every layer's window makes room for the chunk first, so that each
    // layer can write its output straight into the next one's window.
    float* inputRows[L];
    for (int l = 0; l < L; ++l)
        inputRows[l] = rowsForInput(net.layer[l], n);

    float* input0 = inputRows[0];
    // Two values per row, sample then conditioning, matching layer 0's two input channels.
    for (int k = 0; k < 2 * n; ++k)
        input0[k] = sanitise(inputPairs[k]);

    const int selected = static_cast<int>(selectedKernel.load(std::memory_order_relaxed));
    // The process's choice is capped by the net's limit: selected avx512 (2) with widestKernel 1
    // runs avx2.
    if (runChunkVector(static_cast<FilmKernel>(std::min(selected, net.widestKernel)), net, inputRows, out, n))
    {
        // Advanced here, as convolveLayer does on the baseline path, so both paths keep the
        // windows in the same state.
        for (auto& layer : net.layer)
            layer.writeRow += n;
        return;
    }

    // The skip sum is accumulated layer by layer, so it starts from zero.
    std::fill_n(out, static_cast<std::size_t>(n * C), 0.0f);
    float* convOut = net.convOut.data();
    float* act = net.activation.data();
    const RowsMap<C> actRows(act, n, C, Eigen::OuterStride<>(C));

    for (int l = 0; l < L; ++l)
    {
        auto& layer = net.layer[l];
        const float* x = l == 0 ? convolveLayer<C, 2>(layer, convOut, act, out, n)
                                : convolveLayer<C, C>(layer, convOut, act, out, n);
        if (l == L - 1)
            break; // the last layer's output feeds nothing but the skip sum

        RowsMap<C> nextRows(inputRows[l + 1], n, C, Eigen::OuterStride<>(C));
        if (l == 0)
        {
            // Layer 0 projects its two input channels to C with a bias; the next layer's input is
            // that projection plus the activation.
            const ConstRowsMap<2> pairs(x, n, 2, Eigen::OuterStride<>(2));
            const ConstFixedMap<2, C> proj(net.resProjWeights.data());
            const ConstRowVector<C> projBias(net.resProjBias.data());
            nextRows.noalias() = pairs * proj;
            nextRows.rowwise() += projBias;
            nextRows += actRows;
        }
        else
        {
            const ConstRowsMap<C> input(x, n, C, Eigen::OuterStride<>(C));
            // Later layers have equal widths, so the residual is the input itself.
            nextRows = actRows + input;
        }
    }
}

bool allFinite(const std::vector<float>& values) noexcept
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Dilations 1, 2, 4 ... 512, then repeating: l = 13 gives 1 << 3 = 8.
int dilationOf(int l) noexcept { return 1 << (l % 10); }
} // namespace

template <int C, int L>
void constructFilmNet(FilmNet<C, L>& net)
{
    for (int l = 0; l < L; ++l)
    {
        auto& layer = net.layer[l];
        // Resets every field to its default, dropping weights and window.
        layer = {};
        layer.dilation = dilationOf(l);
        layer.inChannels = l == 0 ? 2 : C;
        // Two dilations of past cover taps 1 and 0.
        layer.historyLength = 2 * layer.dilation;
        // Neutral scale and shift until computeFilmParams runs with loaded weights.
        layer.gamma.assign(C, 1.0f);
        layer.beta.assign(C, 0.0f);
    }
    net.resProjWeights.clear();
    net.resProjBias.clear();
    net.filmWeights.clear();
    net.filmBias.clear();
    net.filmParams.clear();
    net.convOut.clear();
    net.activation.clear();
    net.blockLength = 0;
}

template <int C, int L>
void destroyFilmNet(FilmNet<C, L>& net) noexcept
{
    // Every vector is freed and widestKernel and dilations return to defaults, which is why
    // constructFilmNet must run again.
    net = FilmNet<C, L> {};
}

template <int C, int L>
void resetFilmHistory(FilmNet<C, L>& net) noexcept
{
    for (auto& layer : net.layer)
        clearPast(layer);
}

template <int C, int L>
void prepareFilmBlock(FilmNet<C, L>& net, int blockLength)
{
    // Only recorded; nothing below depends on it.
    net.blockLength = std::max(1, blockLength);
    for (auto& layer : net.layer)
    {
        // Dilation 1 gives 2 + 256 = 258 rows; dilation 512 gives 1024 + 1024 = 2048, so one chunk
        // never outruns the room after the past.
        layer.windowRows = layer.historyLength + std::max(filmChunkLength, layer.historyLength);
        // Zero-filling the whole window also clears the history.
        layer.window.assign(static_cast<std::size_t>(layer.windowRows * layer.inChannels), 0.0f);
        layer.writeRow = layer.historyLength;
    }
    net.convOut.assign(static_cast<std::size_t>(filmChunkLength * C), 0.0f);
    net.activation.assign(static_cast<std::size_t>(filmChunkLength * C), 0.0f);
}

template <int C, int L>
void releaseFilmBlock(FilmNet<C, L>& net) noexcept
{
    for (auto& layer : net.layer)
    {
        // Swapping with an empty vector releases the capacity, which clear() keeps.
        std::vector<float>().swap(layer.window);
        layer.windowRows = 0;
        layer.writeRow = 0;
    }
    std::vector<float>().swap(net.convOut);
    std::vector<float>().swap(net.activation);
    net.blockLength = 0;
}

template <int C, int L>
bool setFilmConvLayer(FilmNet<C, L>& net, int l, const std::vector<std::vector<std::vector<float>>>& weight,
                      const std::vector<float>& bias)
{
    // An out-of-range layer index changes nothing.
    if (l < 0 || l >= L)
        return false;
    auto& layer = net.layer[l];
    const int cin = layer.inChannels;
    if (weight.size() != static_cast<std::size_t>(C) || bias.size() != static_cast<std::size_t>(C) || !allFinite(bias))
        return false;
    for (const auto& rows : weight)
    {
        if (rows.size() != static_cast<std::size_t>(cin))
            return false;
        for (const auto& taps : rows)
            if (taps.size() != 3 || !allFinite(taps))
                return false;
    }

    // Output channel c is the innermost index, so each tap block is a Cin x C row-major matrix.
    std::vector<float> w(static_cast<std::size_t>(3 * cin * C));
    for (int c = 0; c < C; ++c)
        for (int k = 0; k < cin; ++k)
            for (int tap = 0; tap < 3; ++tap)
            {
                // Block 0 holds the newest tap (document tap 2), block 2 the oldest.
                const int block = 2 - tap;
                // Example with cin 2, C 16: weight[3][1][2] goes to (0 * 2 + 1) * 16 + 3 = 19, and
                // weight[3][1][0] to (2 * 2 + 1) * 16 + 3 = 83.
                w[static_cast<std::size_t>((block * cin + k) * C + c)] = weight[c][k][tap];
            }
    // Assigned only after every check passed, so a failed call leaves the layer as it was.
    layer.convWeights = std::move(w);
    layer.convBias = bias;
    return true;
}

template <int C, int L>
bool setFilmResProj(FilmNet<C, L>& net, const std::vector<std::vector<std::vector<float>>>& weight,
                    const std::vector<float>& bias)
{
    if (weight.size() != static_cast<std::size_t>(C) || bias.size() != static_cast<std::size_t>(C) || !allFinite(bias))
        return false;
    for (const auto& rows : weight)
    {
        if (rows.size() != 2)
            return false;
        for (const auto& value : rows)
            if (value.size() != 1 || !std::isfinite(value[0]))
                return false;
    }
    std::vector<float> w(static_cast<std::size_t>(2 * C));
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < 2; ++r)
            w[static_cast<std::size_t>(r * C + c)] = weight[c][r][0];
    net.resProjWeights = std::move(w);
    net.resProjBias = bias;
    return true;
}

template <int C, int L>
bool setFilmGenerator(FilmNet<C, L>& net, const std::vector<float>& weights, const std::vector<float>& bias)
{
    constexpr auto count = static_cast<std::size_t>(FilmNet<C, L>::filmParamCount);
    if (weights.size() < count || bias.size() < count)
        return false;
    std::vector<float> w(weights.begin(), weights.begin() + count);
    std::vector<float> b(bias.begin(), bias.begin() + count);
    // Checked after truncation, so values beyond 2CL are not inspected.
    if (!allFinite(w) || !allFinite(b))
        return false;
    net.filmWeights = std::move(w);
    net.filmBias = std::move(b);
    // Sizing filmParams here is what lets computeFilmParams's guard pass.
    net.filmParams.assign(count, 0.0f);
    return true;
}

template <int C, int L>
void computeFilmParams(FilmNet<C, L>& net, float g) noexcept
{
    constexpr auto count = static_cast<std::size_t>(FilmNet<C, L>::filmParamCount);
    if (net.filmWeights.size() != count || net.filmParams.size() != count)
        return; // not loaded: gamma 1, beta 0 stay
    g = sanitise(g);
    for (std::size_t k = 0; k < count; ++k)
        net.filmParams[k] = g * net.filmWeights[k] + net.filmBias[k];
    for (int l = 0; l < L; ++l)
        for (int c = 0; c < C; ++c)
        {
            // Layer l's C gammas start at 2Cl and its betas C later: C 16, l 2, c 3 gives indices
            // 67 and 83.
            const float gamma = net.filmParams[static_cast<std::size_t>(2 * C * l + c)];
            const float beta = net.filmParams[static_cast<std::size_t>(2 * C * l + C + c)];
            // A finite weight times a clipped g stays finite unless the sum
            // overflows; such a layer is left at its neutral scale and shift.
            net.layer[l].gamma[static_cast<std::size_t>(c)] = std::isfinite(gamma) ? gamma : 1.0f;
            net.layer[l].beta[static_cast<std::size_t>(c)] = std::isfinite(beta) ? beta : 0.0f;
        }
}

template <int C, int L>
void filmConvStack(FilmNet<C, L>& net, const float* inputPairs, float* out, int n) noexcept
{
    // n of zero or less writes nothing and leaves the histories alone.
    if (n <= 0)
        return;
    // Unprepared or unloaded: zeros out, histories untouched.
    if (!isRunnable(net))
    {
        std::fill_n(out, static_cast<std::size_t>(n) * C, 0.0f);
        return;
    }
    // n 600 runs as chunks of 256, 256 and 88, each continuing the previous one's history.
    for (int start = 0; start < n; start += filmChunkLength)
    {
        const int length = std::min(filmChunkLength, n - start);
        runChunk(net, inputPairs + 2 * static_cast<std::size_t>(start), out + static_cast<std::size_t>(start) * C,
                 length);
    }
}

template <int C, int L>
std::size_t filmNetBytes(const FilmNet<C, L>& net) noexcept
{
    // Capacities, not sizes, so slack in any vector counts too.
    std::size_t floats = net.resProjWeights.capacity() + net.resProjBias.capacity() + net.filmWeights.capacity()
                         + net.filmBias.capacity() + net.filmParams.capacity() + net.convOut.capacity()
                         + net.activation.capacity();
    for (const auto& layer : net.layer)
        floats += layer.convWeights.capacity() + layer.convBias.capacity() + layer.gamma.capacity()
                  + layer.beta.capacity() + layer.window.capacity();
    return floats * sizeof(float);
}

bool filmAvx2Supported() noexcept
{
    return avx2Supported;
}

FilmKernel activeFilmKernel() noexcept
{
    return selectedKernel.load(std::memory_order_relaxed);
}

bool filmAvx512Supported() noexcept
{
    return avx512Supported;
}

bool selectFilmKernel(FilmKernel kernel) noexcept
{
    // baseline is always accepted.
    if ((kernel == FilmKernel::avx2 && !avx2Supported) || (kernel == FilmKernel::avx512 && !avx512Supported))
        return false;
    // Relaxed ordering: runChunk only reads the value, and the contract rules out switching while
    // a net runs elsewhere.
    selectedKernel.store(kernel, std::memory_order_relaxed);
    return true;
}

// Explicit instantiations for the three widths, matching the extern declarations so callers link
// to this compiled copy.
#define QUILLMERE_FILM_NET_INSTANTIATE(C, L)                                                                    \
    template void constructFilmNet<C, L>(FilmNet<C, L>&);                                                       \
    template void destroyFilmNet<C, L>(FilmNet<C, L>&) noexcept;                                                \
    template void resetFilmHistory<C, L>(FilmNet<C, L>&) noexcept;                                              \
    template void prepareFilmBlock<C, L>(FilmNet<C, L>&, int);                                                  \
    template void releaseFilmBlock<C, L>(FilmNet<C, L>&) noexcept;                                              \
    template bool setFilmConvLayer<C, L>(FilmNet<C, L>&, int, const std::vector<std::vector<std::vector<float>>>&, \
                                         const std::vector<float>&);                                            \
    template bool setFilmResProj<C, L>(FilmNet<C, L>&, const std::vector<std::vector<std::vector<float>>>&,     \
                                       const std::vector<float>&);                                              \
    template bool setFilmGenerator<C, L>(FilmNet<C, L>&, const std::vector<float>&, const std::vector<float>&); \
    template void computeFilmParams<C, L>(FilmNet<C, L>&, float) noexcept;                                      \
    template void filmConvStack<C, L>(FilmNet<C, L>&, const float*, float*, int) noexcept;                      \
    template std::size_t filmNetBytes<C, L>(const FilmNet<C, L>&) noexcept;

QUILLMERE_FILM_NET_INSTANTIATE(16, 10)
QUILLMERE_FILM_NET_INSTANTIATE(24, 20)
QUILLMERE_FILM_NET_INSTANTIATE(8, 10)
