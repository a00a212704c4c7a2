// What one knob change costs the clipper overlay (its harmonic levels) and
// one input change costs the filter overlay (four biquads at 128 points).
// Both run on the message thread inside the editor's 33 ms timer.

#include "editor/components/ClipCharOverlay.h"
#include "editor/components/EQResponseOverlay.h"

#include <benchmark/benchmark.h>

namespace
{
void clipHarmonics(benchmark::State& state)
{
    float drive = 10.0f;
    for (auto _ : state)
    {
        drive = drive > 20.0f ? 10.0f : drive + 0.37f;
        benchmark::DoNotOptimize(clipHarmonicLevelsDb(clipCurveParameters(4.0f, drive, 100.0f, 60.0f)));
    }
}

void eqResponse(benchmark::State& state)
{
    EQFilterSettings s;
    s.lowPassOn = s.highPassOn = true;
    s.lowPassHz = 18975.78;
    s.lowPassQ = 1.19863;
    s.highPassHz = 5.0;
    s.highPassQ = 1.25492;
    s.designRate = 96000.0;
    s.baseRate = 48000.0;
    for (auto _ : state)
    {
        s.lowShelfDb = s.lowShelfDb > 6.0 ? -6.0 : s.lowShelfDb + 0.37;
        benchmark::DoNotOptimize(computeEQResponse(s));
    }
}
} // namespace

BENCHMARK(clipHarmonics)->Unit(benchmark::kMicrosecond);
BENCHMARK(eqResponse)->Unit(benchmark::kMicrosecond);
