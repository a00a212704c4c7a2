#pragma once

// Per-block decisions and small per-sample pieces of the oversampled chain that
// need no processor state: the two last-mode slots, mid/side coding, the
// Standard mode's curve step and expansion term, and the raise-only publishing of the clipper's gain reduction.

#include "dsp/SampleHistory.h"
#include "dsp/StaticCurveTable.h"
#include "chain/ModelModes.h"

#include <array>
#include <atomic>

// The effective mode of the last block of each rendering kind. Both start
// unknown, so the first block of each kind counts as a change; preparation
// leaves them alone, so a change is judged against the last block processed
// in the same kind.
struct ModelModeSlots
{
    int lastRealtime = -1;
    int lastOffline = -1;

    // Takes the block's mode into its kind's slot; true when it differs from
    // the slot's previous mode (the models must then be reset and warmed up).
    bool take(int mode, bool offline) noexcept
    {
        int& slot = offline ? lastOffline : lastRealtime;
        const bool changed = slot != mode;
        slot = mode;
        return changed;
    }
};

// Mid/side in double precision: for float inputs whose magnitudes lie within
// 2^29 of each other (any audible pair), decoding gives them back exactly.
inline void encodeMidSide(double& left, double& right) noexcept
{
    const double mid = 0.5 * (left + right);
    const double side = 0.5 * (left - right);
    left = mid;
    right = side;
}

inline void decodeMidSide(double& mid, double& side) noexcept
{
    const double left = mid + side;
    const double right = mid - side;
    mid = left;
    side = right;
}

// Re-expresses the pairs of a two-channel history in the other domain, for
// when mid/side coding starts or stops between two samples. The tube's FIR and
// dry delay are linear and alike on both channels, so their re-expressed
// contents decode to what the old domain would have played: the switch then
// makes no step of its own in them.
template <int Capacity>
void recodeMidSide(std::array<SampleHistory<Capacity>, 2>& pair, bool toMidSide) noexcept
{
    for (int k = 0; k < Capacity; ++k)
    {
        double first = pair[0].window()[k];
        double second = pair[1].window()[k];
        if (toMidSide)
            encodeMidSide(first, second);
        else
            decodeMidSide(first, second);
        pair[0].replace(k, first);
        pair[1].replace(k, second);
    }
}

inline void recodeMidSide(std::array<float, 2>& pair, bool toMidSide) noexcept
{
    double first = static_cast<double>(pair[0]);
    double second = static_cast<double>(pair[1]);
    if (toMidSide)
        encodeMidSide(first, second);
    else
        decodeMidSide(first, second);
    pair[0] = static_cast<float>(first);
    pair[1] = static_cast<float>(second);
}

// The analog expansion term added to the tube's wet output, u being the
// normalised sample.
inline double expansionTerm(float amount, double u) noexcept
{
    return static_cast<double>(amount) * (0.047 * u - u * (0.014 * u));
}

// The wet output of a Standard-mode curve stage before its band-limiting FIR:
// the curve at drive g of the sample divided by the reference gain, anti-aliased
// against the previous curve input when `antiAliased` (2x and 4x, half a sample
// of delay), which then becomes this input. The lookup is in single precision.
inline double standardCurveStep(const StaticCurveTable& table, double x, float drive, double refGain,
                                bool antiAliased, float& previousInput) noexcept
{
    const auto xs = static_cast<float>(x * (1.0 / refGain));
    if (!antiAliased)
        return refGain * static_cast<double>(table.valueAt(xs, drive));
    const float shaped = table.processAdaa(xs, previousInput, drive);
    previousInput = xs;
    return refGain * static_cast<double>(shaped);
}

// The reference level: -18 dBFS = +4 dBu lifts the curves' and models' input
// range by 2 dB.
inline double referenceGain(int refLevel) noexcept
{
    return refLevel == 1 ? 1.2589254 : 1.0;
}

// The editor reads the peaks and lowers them to 0; the chain only ever raises
// them, by load, compare and store. A reset between the load and the store is
// overwritten, which costs at most one displayed peak.
inline void raisePublishedPeaks(std::array<std::atomic<float>, 2>& published, const std::array<float, 2>& blockPeaks,
                                int numChannels) noexcept
{
    for (int c = 0; c < numChannels && c < 2; ++c)
    {
        auto& slot = published[static_cast<std::size_t>(c)];
        const float peak = blockPeaks[static_cast<std::size_t>(c)];
        if (peak > slot.load(std::memory_order_relaxed))
            slot.store(peak, std::memory_order_relaxed);
    }
}
