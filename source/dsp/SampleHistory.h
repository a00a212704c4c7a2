#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

// The most recent Capacity inputs of one signal, newest first. Each input is
// written twice, Capacity places apart, so the newest Capacity inputs always form
// one contiguous window and nothing is shifted per sample.
template <int Capacity>
class SampleHistory
{
public:
    static_assert(Capacity >= 1, "a history holds at least one sample");

    void clear() noexcept
    {
        ring.fill(0.0);
        newest = 0;
    }

    void push(double value) noexcept
    {
        newest = (newest == 0 ? Capacity : newest) - 1;
        ring[static_cast<std::size_t>(newest)] = value;
        ring[static_cast<std::size_t>(newest + Capacity)] = value;
    }

    // window()[k] is the input pushed k pushes before the newest one, k < Capacity.
    const double* window() const noexcept { return ring.data() + newest; }

    // Rewrites the input of k pushes ago (k < Capacity) in place.
    void replace(int k, double value) noexcept
    {
        const auto i = static_cast<std::size_t>((newest + k) % Capacity);
        ring[i] = value;
        ring[i + Capacity] = value;
    }

    // A delay of `length` samples (clamped to Capacity): returns the input of
    // `length` calls ago, then remembers `value`. Below 1 the value passes at once.
    double delay(int length, double value) noexcept
    {
        if (length < 1)
            return value;
        const double delayed = window()[std::min(length, Capacity) - 1];
        push(value);
        return delayed;
    }

private:
    std::array<double, 2 * Capacity> ring {};
    int newest = 0;
};
