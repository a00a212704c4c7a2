/*
 * Paints the CPU bar as a faint full-height track, then fills it upwards from the bottom by value
 * times the height, in the level colour for that proportion.
 */
#include "editor/components/CpuBar.h"

#include "editor/components/LevelColours.h"

#include <cmath>

void CpuBar::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour(juce::Colour(0x20ffffffu));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 2.0f);

    // A NaN or infinite value is drawn as empty. A fill under half a pixel is not drawn at all.
    const float v = std::isfinite(value) ? value : 0.0f;
    const float d = v * h;
    if (d > 0.5f)
    {
        g.setColour(levelColourForProportion(v));
        g.fillRoundedRectangle(0.0f, h - d, w, d, 2.0f);
    }
}
