#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Where the two needle meters of an RmsMeter of width W and height H sit.
    Each meter's pivot lies below the component, so only the upper part of its
    scale shows. */
struct RmsMeterLayout
{
    float unit = 0;             // s = W x 0.0025
    float meterWidth = 0;       // u
    float radius = 0;           // scale radius R = needle length = 0.9 u
    juce::Rectangle<float> inArea, outArea;
    juce::Point<float> inPivot, outPivot;
};

RmsMeterLayout rmsMeterLayout(float width, float height);

/** Height of the scale numbers and captions for the meter unit s: 7.5 s
    (about 14 px in the editor at 100 %), never below 9 px. */
float scaleNumberHeight(float unit);

/** Two analog needle meters, "IN" and "OUT", with a coloured dB arc each and
    one needle per channel. The editor's timer feeds it linear RMS levels; a
    new level is reached in two paints (halfway, then there). The static face
    is cached in an image at the display's pixel density and redrawn only
    after a resize or a change of that image's size. */
class RmsMeter : public juce::Component
{
public:
    RmsMeter();
    ~RmsMeter() override;

    /** Linear levels, 1 = full scale. Negative and non-finite levels read as
        silence, so a NaN never enters the smoothing. */
    void setLevels(float inputLeft, float inputRight, float outputLeft, float outputRight);

    /** True while a needle has not yet reached its level: a paint would draw
        it somewhere else than the last one did. */
    bool isMoving() const;

    void resized() override;
    void paint(juce::Graphics& g) override;

    float getDisplayScale() const { return displayScale; }

private:
    void drawFace(juce::Graphics& g, float width, float height) const;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inLeft, inRight, outLeft, outRight;
    juce::Image faceImage;
    bool faceDirty = true;
    float displayScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RmsMeter)
};
