#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class QuillmereProcessor;

// Carries a finished trim measurement from the audio thread to the message
// thread. The message is made once with the processor, so handing over a result
// allocates nothing on the audio thread; the message queue keeps its own
// reference, so a message still queued when the processor goes away stays
// valid. It holds the processor's alive token and tests it before anything
// else: after the processor's destruction the callback does nothing.
class TrimResultMessage : public juce::CallbackMessage
{
public:
    using Finish = void (*)(QuillmereProcessor&, bool hasValue, float value);

    TrimResultMessage(QuillmereProcessor& owner, std::shared_ptr<std::atomic<bool>> aliveToken,
                      Finish finishCallback) noexcept
        : processor(owner), alive(std::move(aliveToken)), finish(finishCallback)
    {
    }

    // Audio thread. A result that is still waiting is replaced by the newer one
    // rather than queued twice.
    void send(bool hasValue, float value) noexcept
    {
        pendingValue.store(value, std::memory_order_relaxed);
        pendingHasValue.store(hasValue, std::memory_order_release);
        if (!queued.exchange(true, std::memory_order_acq_rel))
            post();
    }

    void messageCallback() override
    {
        if (!alive->load())
            return;
        // Taken before the message counts as delivered: a result that arrived
        // in between is posted anew rather than applied twice.
        const bool hasValue = pendingHasValue.load(std::memory_order_acquire);
        const float value = pendingValue.load(std::memory_order_relaxed);
        queued.store(false, std::memory_order_release);
        finish(processor, hasValue, value);
    }

private:
    QuillmereProcessor& processor;
    const std::shared_ptr<std::atomic<bool>> alive;
    const Finish finish;
    std::atomic<bool> queued { false };
    std::atomic<bool> pendingHasValue { false };
    std::atomic<float> pendingValue { 0.0f };
};
