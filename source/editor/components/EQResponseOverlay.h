#pragma once

#include "editor/components/DropShadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** A biquad normalised by a0: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). */
struct DisplayBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** The audio EQ cookbook designs at sample rate fs: shelves with gain
    A = 10^(dB / 40) (the corner shows half the shelf's dB), low-pass and
    high-pass with |H(f0)| = Q. */
DisplayBiquad displayLowShelf(double cornerHz, double gainDb, double q, double fs);
DisplayBiquad displayHighShelf(double cornerHz, double gainDb, double q, double fs);
DisplayBiquad displayLowPass(double cornerHz, double q, double fs);
DisplayBiquad displayHighPass(double cornerHz, double q, double fs);

/** 10 log10 max(|N|^2 / max(|D|^2, 1e-40), 1e-40) at w = 2 pi f / fs. */
double displayBiquadDb(const DisplayBiquad& biquad, double frequencyHz, double fs);

/** The shelf corners drawn for a gain: 125.8 Hz (low) and 2212.5 Hz (high),
    moved away from the middle by a third of an octave per dB once the gain
    passes 0.05 dB. */
double lowShelfCornerHz(double gainDb);
double highShelfCornerHz(double gainDb);

/** The right end of the frequency axis, max(axisRate, 44100) / 2.4 (20 kHz at
    48 kHz); the left end is 3 Hz. */
double eqAxisTopHz(double axisRate);

/** What the overlay draws: the tone filters' settings. baseRate is the host's
    sample rate: it sets the axis and is the rate the low-pass runs at, so
    the low-pass is designed there with its corner kept to 0.45 x baseRate as
    the processor keeps it. The high-pass is designed at designRate (the
    oversampled rate it runs at while oversampled stages run; at its 5 Hz
    corners the two rates draw the same curve). A rate of 0 or less reads as
    96000 Hz. */
struct EQFilterSettings
{
    double lowShelfDb = 0.0, highShelfDb = 0.0;
    bool lowPassOn = false, highPassOn = false;
    double lowPassHz = 0.0, lowPassQ = 0.0, highPassHz = 0.0, highPassQ = 0.0;
    double designRate = 0.0, baseRate = 48000.0;
};

constexpr int eqResponsePoints = 128;

/** Per-point responses in dB of the four filters and their sum, at the
    frequencies 3 x (axis top / 3)^(i / 127). A filter that is off or a
    shelf within 0.05 dB of flat reads 0 dB. */
struct EQResponse
{
    using Curve = std::array<float, eqResponsePoints>;
    Curve lowShelf {}, highShelf {}, lowPass {}, highPass {}, sum {}, frequencies {};
};

EQResponse computeEQResponse(const EQFilterSettings& settings);

/** The colour of each point: each filter's weight min(max(|dB| - 0.3, 0), 6)^2
    smoothed over the points i-2..i+2, then the weight-proportional mix of the
    filter colours (low shelf, high shelf, low-pass, high-pass), opaque; a
    point where the weights sum below 0.01 is 0x60ffffff. */
std::array<juce::Colour, eqResponsePoints> eqPointColours(const EQResponse& response,
                                                          const std::array<juce::Colour, 4>& filterColours);

/** A translucent panel over the filter and shelf controls plotting the summed
    magnitude response of the low and high shelves, the low-pass and the
    high-pass in dB (-12..+12) over a logarithmic axis, coloured after the
    filter that dominates each point. It designs its own biquads and never
    reads the processor; it takes no clicks. The editor's timer calls
    setFilterState every tick; the curves are recomputed only when an input
    moved past its threshold. */
class EQResponseOverlay : public juce::Component
{
public:
    EQResponseOverlay();
    ~EQResponseOverlay() override;

    /** Shelf gains in dB (a bypassed shelf counts 0 dB), the low-pass and
        high-pass switches, corners and Q, the LPF and HPF resonance knobs
        (0..100, they colour the filters), the oversampled rate and the host's
        sample rate. Returns whether the curves were recomputed. */
    bool setFilterState(float lowShelfGainDb, float highShelfGainDb, bool lowShelfBypassed, bool highShelfBypassed,
                        bool lowPassEnabled, float lowPassFrequency, float lowPassQuality, bool highPassEnabled,
                        float highPassFrequency, float highPassQuality, float lpfResonance, float hpfResonance,
                        float oversampledRate, float hostRate);

    const EQResponse& getResponse() const { return response; }
    std::array<juce::Colour, 4> getFilterColours() const
    {
        return { lowShelfColour, highShelfColour, lowPassColour, highPassColour };
    }

    /** Recomputes the curves from the stored inputs; setFilterState calls
        it after storing a change. */
    void computeResponse();

    void paint(juce::Graphics& g) override;

private:

    float lowShelfDb = -999.0f, highShelfDb = -999.0f;
    bool lowPassOn = false, highPassOn = false;
    float lowPassHz = 0.0f, lowPassQ = 0.0f, highPassHz = 0.0f, highPassQ = 0.0f;
    float lowPassResonance = -1.0f, highPassResonance = -1.0f;
    float designRate = 0.0f;  // oversampled rate; 0 reads as 96000
    float axisRate = 48000.0f; // host rate: the axis top and the low-pass's rate
    juce::Colour lowShelfColour, highShelfColour, lowPassColour, highPassColour;
    EQResponse response;
    quillmere::DropShadow shadow;
    juce::Image shadowImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EQResponseOverlay)
};
