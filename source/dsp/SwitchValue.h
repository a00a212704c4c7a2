#pragma once

// A switch parameter read by the signal chain counts as on above 0.5, so that
// a host's interpolated automation between 0 and 1 flips it exactly once.
inline bool isOn(float plainValue) noexcept
{
    return plainValue > 0.5f;
}
