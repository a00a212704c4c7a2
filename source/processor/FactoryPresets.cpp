/*
 * Builds the factory preset table in code. Each entry pairs a menu name with parameter IDs and the
 * values to set, and lists only the parameters that entry changes. Values are given in each
 * parameter's own units, such as a drive of 65 or a shelf gain of -2, with 0 and 1 for the bypass
 * switches.
 */
#include "processor/FactoryPresets.h"

#include "params/ParameterIds.h"

// Returns a fresh vector at each call, so a caller may change or keep its copy without affecting
// later callers. The cost is rebuilding all thirteen entries and their strings every time.
std::vector<FactoryPreset> getFactoryPresets()
{
    using namespace ParamIds;
    // Entry order is menu order, and the order within an entry is the order its values are
    // applied. A parameter an entry omits keeps the default it was reset to, so "Subtle Tube"
    // changes only tube bypass, tube drive and transformer bypass. "Clipper Only" sets the tube,
    // transformer and hysteresis bypasses to 1 after its clipper values.
    return {
        { "Gentle Warmth",
          { { tubeBypass, 0.0f }, { tubeDrive, 25.0f }, { transTolerance, 15.0f }, { hysteresis, 1.5f },
            { hysteresisBloom, 1.0f }, { lowShelfGain, 1.5f }, { lowShelfBypass, 0.0f } } },
        { "Saturated",
          { { tubeBypass, 0.0f }, { tubeDrive, 65.0f }, { transTolerance, 50.0f }, { analogClipTone, 6.0f },
            { analogClipChar, 3.0f }, { analogClipCeil, 80.0f }, { hysteresis, 4.0f }, { hysteresisBloom, 3.0f } } },
        { "Subtle Tube", { { tubeBypass, 0.0f }, { tubeDrive, 15.0f }, { transBypass, 1.0f } } },
        { "Tape Machine",
          { { tubeBypass, 0.0f }, { tubeDrive, 20.0f }, { hysteresis, 5.0f }, { hysteresisBloom, 4.0f },
            { amplitudeLfo, 3.0f }, { lowShelfGain, 1.0f }, { lowShelfBypass, 0.0f } } },
        { "Bus Glue",
          { { tubeBypass, 0.0f }, { tubeDrive, 10.0f }, { transTolerance, 10.0f }, { analogClipTone, 3.0f },
            { analogClipChar, 1.0f }, { analogClipCeil, 90.0f }, { hysteresis, 1.0f }, { lowShelfGain, 0.5f },
            { lowShelfBypass, 0.0f } } },
        { "Aggressive",
          { { tubeBypass, 0.0f }, { tubeDrive, 80.0f }, { transTolerance, 70.0f }, { analogClipTone, 12.0f },
            { analogClipChar, 5.0f }, { analogClipCeil, 70.0f }, { clipSymmetry, 50.0f }, { hysteresis, 6.0f },
            { hysteresisBloom, 5.0f }, { highShelfGain, -2.0f }, { highShelfBypass, 0.0f } } },
        { "Vintage Warmth",
          { { tubeBypass, 0.0f }, { tubeDrive, 30.0f }, { transTolerance, 20.0f }, { analogClipTone, 2.0f },
            { analogClipChar, 2.0f }, { analogClipCeil, 85.0f }, { lowShelfGain, 2.5f }, { lowShelfBypass, 0.0f },
            { amplitudeLfo, 1.5f } } },
        { "Transformer Color",
          { { transTolerance, 40.0f }, { hysteresis, 3.0f }, { hysteresisBloom, 2.0f }, { tubeBypass, 1.0f } } },
        { "Clean Presence",
          { { tubeBypass, 0.0f }, { tubeDrive, 8.0f }, { highShelfGain, 3.0f }, { highShelfBypass, 0.0f },
            { transBypass, 1.0f } } },
        { "Thick & Dark",
          { { tubeBypass, 0.0f }, { tubeDrive, 45.0f }, { transTolerance, 25.0f }, { lowShelfGain, 3.0f },
            { lowShelfBypass, 0.0f }, { highShelfGain, -3.0f }, { highShelfBypass, 0.0f }, { amplitudeLfo, 2.0f } } },
        { "Transformer Drive",
          { { transTolerance, 65.0f }, { hysteresis, 4.5f }, { hysteresisBloom, 3.5f }, { lowShelfGain, 1.0f },
            { lowShelfBypass, 0.0f }, { tubeBypass, 1.0f } } },
        { "Iron Tone",
          { { tubeBypass, 0.0f }, { tubeDrive, 20.0f }, { transTolerance, 55.0f }, { transPattern, 1.0f },
            { hysteresis, 3.0f }, { hysteresisBloom, 2.0f }, { highShelfGain, -1.5f }, { highShelfBypass, 0.0f } } },
        { "Clipper Only",
          { { analogClipTone, 8.0f }, { analogClipChar, 4.0f }, { analogClipCeil, 75.0f }, { clipSymmetry, 30.0f },
            { tubeBypass, 1.0f }, { transBypass, 1.0f }, { hysteresisBypass, 1.0f } } },
    };
}
