// Absurd input: non-finite samples and huge finite ones, a block of each,
// through every model mode with each stage alone. The chain bounds what
// enters it, and no stage may keep a huge state: half a second after the
// burst the output has the level that its input deserves.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int noiseBefore = 24000; // noise before the bursts
constexpr int noiseAfter = 36000;  // noise after them: half a second to recover, then the measurement

struct Layout
{
    const char* name;
    std::function<void(QuillmereProcessor&)> apply;
};

// Every stage off; a layout switches on the ones it shows.
void allOff(QuillmereProcessor& p)
{
    for (const char* id : { ParamIds::tubeBypass, ParamIds::transBypass, ParamIds::hysteresisBypass,
                            ParamIds::expansionBypass, ParamIds::clipBypass, ParamIds::lowShelfBypass,
                            ParamIds::highShelfBypass, ParamIds::lpfBypass, ParamIds::hpfBypass })
        setPlain(p, id, 1.0f);
    setPlain(p, ParamIds::amplitudeLfo, 0.0f);
}

template <typename Sample>
double rms(const std::vector<Sample>& x, size_t start, size_t count)
{
    double sum = 0.0;
    for (size_t i = start; i < start + count; ++i)
        sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return std::sqrt(sum / static_cast<double>(count));
}

// Levels in dB: of the last quarter second, which starts half a second after
// the bursts, and of the quarter second before them.
template <typename Sample>
std::pair<double, double> levelsAroundBursts(QuillmereProcessor& processor, int numChannels)
{
    const std::vector<double> bursts { std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       1e30, -1e30, 1e10, -1e10,
                                       static_cast<double>(std::numeric_limits<float>::max()) };
    const int total = noiseBefore + static_cast<int>(bursts.size()) * blockSize + noiseAfter;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.1); // -20 dBFS
    auto input = silence<Sample>(numChannels, total);
    for (auto& channel : input)
        for (int i = 0; i < total; ++i)
            channel[static_cast<size_t>(i)] = static_cast<Sample>(noise(random));
    for (size_t b = 0; b < bursts.size(); ++b)
        for (auto& channel : input)
            for (int i = 0; i < blockSize; ++i)
                channel[static_cast<size_t>(noiseBefore) + b * blockSize + static_cast<size_t>(i)] =
                    static_cast<Sample>(bursts[b]);
    const auto out = processInHostBlocks(processor, input, blockSize);
    double levelBefore = 0.0, levelAfter = 0.0;
    for (const auto& channel : out)
    {
        levelBefore = std::max(levelBefore, rms(channel, static_cast<size_t>(noiseBefore / 2), static_cast<size_t>(noiseBefore / 2)));
        levelAfter = std::max(levelAfter, rms(channel, static_cast<size_t>(total - noiseAfter / 3), static_cast<size_t>(noiseAfter / 3)));
    }
    return { 20.0 * std::log10(levelBefore), 20.0 * std::log10(levelAfter) };
}
// The stages whose state depends on the model mode, each alone.
const Layout modelLayouts[] = {
    { "tube", [](QuillmereProcessor& p) { setPlain(p, ParamIds::tubeBypass, 0.0f); } },
    { "tube with expansion",
      [](QuillmereProcessor& p) {
          setPlain(p, ParamIds::tubeBypass, 0.0f);
          setPlain(p, ParamIds::expansionBypass, 0.0f);
      } },
    { "transformer", [](QuillmereProcessor& p) { setPlain(p, ParamIds::transBypass, 0.0f); } },
    { "hysteresis with bloom",
      [](QuillmereProcessor& p) {
          setPlain(p, ParamIds::transBypass, 0.0f);
          setPlain(p, ParamIds::hysteresisBypass, 0.0f);
          setPlain(p, ParamIds::hysteresis, 10.0f);
          setPlain(p, ParamIds::hysteresisBloom, 10.0f);
      } },
};

// The other stages, in the Standard mode.
const Layout otherLayouts[] = {
    { "clipper", [](QuillmereProcessor& p) { setPlain(p, ParamIds::clipBypass, 0.0f); } },
    { "low shelf",
      [](QuillmereProcessor& p) {
          setPlain(p, ParamIds::lowShelfBypass, 0.0f);
          setPlain(p, ParamIds::lowShelfGain, 6.0f);
      } },
    { "high shelf",
      [](QuillmereProcessor& p) {
          setPlain(p, ParamIds::highShelfBypass, 0.0f);
          setPlain(p, ParamIds::highShelfGain, 6.0f);
      } },
    { "tight resonant high-pass",
      [](QuillmereProcessor& p) {
          setPlain(p, ParamIds::hpfBypass, 0.0f);
          setPlain(p, ParamIds::hpfTight, 1.0f);
          setPlain(p, ParamIds::hpfResonance, 100.0f);
      } },
    { "resonant high-pass after a shelf",
      [](QuillmereProcessor& p) {
          setPlain(p, ParamIds::hpfBypass, 0.0f);
          setPlain(p, ParamIds::hpfResonance, 100.0f);
          setPlain(p, ParamIds::lowShelfBypass, 0.0f);
      } },
    { "resonant low-pass",
      [](QuillmereProcessor& p) {
          setPlain(p, ParamIds::lpfBypass, 0.0f);
          setPlain(p, ParamIds::lpfResonance, 100.0f);
      } },
    { "wow", [](QuillmereProcessor& p) { setPlain(p, ParamIds::amplitudeLfo, 10.0f); } },
};

void expectRecovery(QuillmereProcessor& processor, const char* what)
{
    const auto [before, after] = levelsAroundBursts<float>(processor, 2);
    EXPECT_NEAR(after, before, 1.0) << what;
}
} // namespace

class BurstRecovery : public testing::TestWithParam<int>
{
};

TEST_P(BurstRecovery, EachModelStageAloneComesBack)
{
    for (const auto& layout : modelLayouts)
    {
        auto processor = makePrepared(sampleRate, blockSize, 1);
        allOff(*processor);
        setPlain(*processor, ParamIds::modelMode, static_cast<float>(GetParam()));
        layout.apply(*processor);
        expectRecovery(*processor, layout.name);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModelMode, BurstRecovery, testing::Range(0, 7));

TEST(BurstRecoveryOfTheChain, EachOtherStageAloneComesBack)
{
    for (const auto& layout : otherLayouts)
    {
        auto processor = makePrepared(sampleRate, blockSize, 1);
        allOff(*processor);
        setPlain(*processor, ParamIds::modelMode, 0.0f);
        layout.apply(*processor);
        expectRecovery(*processor, layout.name);
    }
}

TEST(BurstRecoveryOfTheChain, DefaultChainInMonoStereoFloatAndDoubleComesBack)
{
    // The default settings with the clipper (which would hide a huge state)
    // and the wow off, the input trimmed up as far as it goes.
    for (const int channels : { 1, 2 })
        for (const bool inDouble : { false, true })
            for (const float trim : { 0.0f, 24.0f })
            {
                SCOPED_TRACE(testing::Message() << channels << " channels, " << (inDouble ? "double" : "float")
                                                << ", input trim " << trim << " dB");
                auto processor = makePrepared(sampleRate, blockSize, 1, channels, channels);
                setPlain(*processor, ParamIds::modelMode, 0.0f);
                setPlain(*processor, ParamIds::clipBypass, 1.0f);
                setPlain(*processor, ParamIds::amplitudeLfo, 0.0f);
                setPlain(*processor, ParamIds::inputTrim, trim);
                const auto [before, after] = inDouble ? levelsAroundBursts<double>(*processor, channels)
                                                      : levelsAroundBursts<float>(*processor, channels);
                EXPECT_NEAR(after, before, 1.0);
            }
}
