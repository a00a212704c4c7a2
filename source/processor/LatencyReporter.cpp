/*
 * Passes to the host, from a 30 ms message-thread timer, a latency the audio thread left; setNow
 * sets one at once under the same lock as delivery.
 */
#include "processor/LatencyReporter.h"

namespace
{
constexpr int deliveryIntervalMs = 30;
}

LatencyReporter::LatencyReporter(juce::AudioProcessor& owner) : processor(owner)
{
    startTimer(deliveryIntervalMs);
}

LatencyReporter::~LatencyReporter()
{
    stopTimer();
}

void LatencyReporter::setNow(int samples)
{
    const juce::ScopedLock lock(deliveryLock);
    // Clearing first keeps an older pending value from replacing this one at the next tick.
    requested.store(nothingRequested, std::memory_order_relaxed);
    processor.setLatencySamples(samples);
}

void LatencyReporter::deliverPending()
{
    const juce::ScopedLock lock(deliveryLock);
    const int samples = requested.exchange(nothingRequested, std::memory_order_acquire);
    // The framework tells the host only when the value differs.
    if (samples >= 0)
        processor.setLatencySamples(samples);
}
