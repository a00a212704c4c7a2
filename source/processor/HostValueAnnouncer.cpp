/*
 * Re-sends to the host, from a 30 ms message-thread timer, the current value of each watched
 * parameter whose slot bit request set.
 */
#include "processor/HostValueAnnouncer.h"

namespace
{
constexpr int deliveryIntervalMs = 30;
}

HostValueAnnouncer::HostValueAnnouncer()
{
    startTimer(deliveryIntervalMs);
}

HostValueAnnouncer::~HostValueAnnouncer()
{
    stopTimer();
}

void HostValueAnnouncer::watch(int slot, juce::RangedAudioParameter* parameter) noexcept
{
    if (slot >= 0 && slot < capacity)
        parameters[static_cast<size_t>(slot)] = parameter;
}

void HostValueAnnouncer::deliverPending()
{
    // Taking and clearing all bits in one exchange leaves a request made during delivery for the
    // next tick.
    const auto marked = pending.exchange(0, std::memory_order_acquire);
    if (marked == 0)
        return;
    for (int slot = 0; slot < capacity; ++slot)
        if ((marked & (std::uint32_t { 1 } << slot)) != 0)
            if (auto* parameter = parameters[static_cast<size_t>(slot)])
                parameter->setValueNotifyingHost(parameter->getValue());
}
