#pragma once

// A network's raw output for silent input once it is at rest, as a function
// of its conditioning value (tube drive or transformer tolerance, 0 .. 1).
// A trained network may rest at a small constant of its own; the neural stages
// subtract it, so that silence in gives silence out. The constant depends on
// the conditioning value non-linearly and, for an LSTM, only follows from
// running the network to its fixed point, so the document maker measures it
// once per document (tools/models, "rest_output": values evenly over
// 0 .. 1, linearly interpolated here) instead of the plug-in at load.
//
// What the table cannot show: the first receptive field of a FiLM net after a
// reset and an LSTM's way from one rest point to another after a change of
// the conditioning value are not at rest; they settle within a few thousand
// samples at the oversampled rate.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

#include <vector>

class RestOutputTable
{
public:
    // Longest table read, and the largest rest value accepted: a constant that
    // large is no rest offset but a broken document.
    static constexpr std::size_t maxPoints = 4097;
    static constexpr float maxMagnitude = 0.1f;

    // The table under "__metadata__" / "rest_output" of a network document:
    // an array of 1 .. maxPoints finite numbers within maxMagnitude (one value
    // for a network without conditioning). Anything else, or no table, reads
    // as an empty table. Never throws.
    static RestOutputTable fromDocument(const nlohmann::json& document) noexcept;

    static RestOutputTable fromValues(std::vector<float> values) noexcept;

    bool empty() const noexcept { return values.empty(); }
    std::size_t size() const noexcept { return values.size(); }

    // The rest output at a conditioning value (clamped to 0 .. 1; NaN reads
    // as 0), 0 for an empty table.
    float at(float conditioning) const noexcept;

private:
    std::vector<float> values;
};
