#pragma once

#include "editor/components/DropShadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The clipper's static curve as the knobs set it: knee t (the curve is the
    identity up to t, then a tanh knee towards 1), the drive gain g that sets
    the test sine's amplitude, and the asymmetry q that divides the negative
    half of the output. */
struct ClipCurveParameters
{
    float knee = 0.0f;
    float driveGain = 0.0f;
    float asymmetry = 1.0f;
};

/** Knee 10^(-0.3 + 0.03 c) (10^-0.3 before any character value, c < 0; 1 once
    0.6 c passes 5.99), drive gain 10^(0.05 d - 0.006 ceil + 0.6), asymmetry
    1 + 0.0009433997 sym. */
ClipCurveParameters clipCurveParameters(float character, float drive, float ceiling, float symmetry);

/** C(x): |x| up to the knee, t + (1 - t) tanh((|x| - t) / (1 - t)) beyond it
    (1 when the knee is within 1e-6 of 1, a hard clip), the sign of x, and a
    negative result divided by the asymmetry. */
double clipCurve(double x, double knee, double asymmetry);

/** Levels of harmonics 2..5 relative to the fundamental, in dB floored at
    -60, of the curve driven by one period of a sine of amplitude
    min(drive gain, 4), sampled at 256 points (aliasing of harmonics above
    the 128th folds into these, far below the floor for this curve). All -60
    when the amplitude is below 0.01. About 256 tanh calls and 5 x 256
    multiply-adds: cheap enough for every knob change. */
std::array<float, 4> clipHarmonicLevelsDb(const ClipCurveParameters& p);

/** A translucent panel over the clipper section: the transfer curve with its
    knee regions and drive marks, a gain-reduction bar, and bars of harmonics
    2 to 5. The editor's timer writes the knob values and the gain reduction
    (setValues applies the change thresholds itself); the overlay never reads
    the processor. It takes no clicks, so they reach the controls beneath. The
    shadow is rendered once per size. */
class ClipCharOverlay : public juce::Component
{
public:
    ClipCharOverlay();
    ~ClipCharOverlay() override;

    float character = -1.0f;     // Clip Character knob, 0..10; -1 before any value
    float drive = 0.0f;          // Clip Drive knob
    float ceiling = 100.0f;      // Clip Ceiling knob
    float symmetry = 0.0f;       // Clip Symmetry knob
    float gainReductionDb = 0.0f; // current gain reduction, >= 0
    int changeCount = 2;         // knob changes stored so far (starts at 2)
    std::array<float, 4> harmonicDb { -60.0f, -60.0f, -60.0f, -60.0f };

    /** Stores the values when a knob moved by its threshold (0.001 for the
        character, 0.01 for the others) or the reduction by 0.1 dB. A knob
        change counts in changeCount and recomputes the harmonics at once,
        so the bars never lag the knobs; any stored change repaints. Returns
        whether anything was stored. */
    bool setValues(float newCharacter, float newDrive, float newCeiling, float newSymmetry, float newGainReductionDb);

    ClipCurveParameters getCurveParameters() const;
    void updateHarmonics();

    void paint(juce::Graphics& g) override;

private:
    quillmere::DropShadow shadow;
    juce::Image shadowImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ClipCharOverlay)
};
