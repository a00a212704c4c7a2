#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Tells the host about a latency that the audio thread decided (a change of the
// oversampling factor). Telling the host takes the processor's listener lock
// and may post messages, neither of which the audio thread may do, so the audio
// thread only leaves the new value here and a message-thread timer delivers it.
class LatencyReporter : private juce::Timer
{
public:
    explicit LatencyReporter(juce::AudioProcessor& owner);
    ~LatencyReporter() override;

    // Audio thread: the latency every path now has. Never blocks.
    void request(int samples) noexcept { requested.store(samples, std::memory_order_release); }

    // Preparation: sets the latency at once and drops any older request.
    void setNow(int samples);

    // Message thread (the timer, or a caller that cannot wait for it).
    void deliverPending();

private:
    void timerCallback() override { deliverPending(); }

    static constexpr int nothingRequested = -1;

    juce::AudioProcessor& processor;
    std::atomic<int> requested { nothingRequested };
    // Keeps a preparation on another thread and a delivery from interleaving.
    juce::CriticalSection deliveryLock;
};
