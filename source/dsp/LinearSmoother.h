#pragma once

// A linear ramp towards a target over a fixed number of steps, with the
// framework's smoothed-value semantics: a new target restarts the full ramp
// from wherever the value is, an unchanged target is ignored, and the value
// lands exactly on the target at the end. Setting a new target every sample
// therefore makes it a one-pole-like follower, which callers rely on.
template <typename T>
class LinearSmoother
{
public:
    // New ramp length; the value jumps to the current target.
    void reset(int steps) noexcept
    {
        stepsToTarget = steps;
        setCurrentAndTarget(target);
    }

    void setCurrentAndTarget(T value) noexcept
    {
        current = value;
        target = value;
        countdown = 0;
    }

    void setTarget(T value) noexcept
    {
        if (value == target)
            return;
        if (stepsToTarget <= 0)
        {
            setCurrentAndTarget(value);
            return;
        }
        target = value;
        countdown = stepsToTarget;
        step = (target - current) / static_cast<T>(countdown);
    }

    T next() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        if (countdown > 0)
            current += step;
        else
            current = target;
        return current;
    }

    T currentValue() const noexcept { return current; }
    T targetValue() const noexcept { return target; }
    bool isRamping() const noexcept { return countdown > 0; }

private:
    T current = T(0);
    T target = T(0);
    T step = T(0);
    int countdown = 0;
    int stepsToTarget = 0;
};
