#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

// Tells the host once more the value of a parameter that the plug-in changed
// while the host was setting a parameter. The VST3 wrapper does not pass a
// change made during the host's own parameter call back to the host (it takes
// every change inside that call for the host's own), so a host would go on
// showing the value it wrote while the plug-in holds another. The audio
// thread may be the one in the host's call, so marking a parameter is a
// single lock-free bit; a message-thread timer re-sends the value the plug-in
// holds once that call has returned.
class HostValueAnnouncer : private juce::Timer
{
public:
    static constexpr int capacity = 32;

    HostValueAnnouncer();
    ~HostValueAnnouncer() override;

    // Construction: the parameter announced for a slot (0 .. capacity - 1).
    void watch(int slot, juce::RangedAudioParameter* parameter) noexcept;

    // Any thread, the audio thread included: never blocks or allocates.
    void request(int slot) noexcept
    {
        if (slot >= 0 && slot < capacity)
            pending.fetch_or(std::uint32_t { 1 } << slot, std::memory_order_release);
    }

    // Message thread (the timer, or a caller that cannot wait for it): sends
    // each marked parameter's current value to the host.
    void deliverPending();

private:
    void timerCallback() override { deliverPending(); }

    std::array<juce::RangedAudioParameter*, capacity> parameters {};
    std::atomic<std::uint32_t> pending { 0 };
};
