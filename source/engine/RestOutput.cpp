/*
 * Builds a rest-output table from a value list or a network document, rejecting the whole table on
 * any bad entry, and reads it by linear interpolation over evenly spaced conditioning points.
 */
#include "engine/RestOutput.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

RestOutputTable RestOutputTable::fromValues(std::vector<float> values) noexcept
{
    RestOutputTable table;
    if (values.empty() || values.size() > maxPoints)
        return table;
    // One non-finite or oversized value discards the whole table, not just that value.
    for (const float v : values)
        if (!std::isfinite(v) || std::abs(v) > maxMagnitude)
            return table;
    table.values = std::move(values);
    return table;
}

RestOutputTable RestOutputTable::fromDocument(const nlohmann::json& document) noexcept
{
    try
    {
        if (!document.is_object())
            return {};
        const auto metadata = document.find("__metadata__");
        if (metadata == document.end() || !metadata->is_object())
            return {};
        const auto rest = metadata->find("rest_output");
        // The size is checked before reserving, so an overlong array is rejected without
        // allocating for it.
        if (rest == metadata->end() || !rest->is_array() || rest->empty() || rest->size() > maxPoints)
            return {};
        std::vector<float> values;
        values.reserve(rest->size());
        for (const auto& v : *rest)
        {
            if (!v.is_number())
                return {};
            values.push_back(static_cast<float>(v.get<double>()));
        }
        return fromValues(std::move(values));
    }
    catch (const std::exception&)
    {
        return {};
    }
}

float RestOutputTable::at(float conditioning) const noexcept
{
    if (values.empty())
        return 0.0f;
    if (values.size() == 1)
        return values.front();
    const float c = conditioning >= 0.0f ? std::min(conditioning, 1.0f) : 0.0f; // NaN fails both tests: 0
    const auto last = static_cast<int>(values.size()) - 1;
    const float position = c * static_cast<float>(last);
    // Capping i at last - 1 keeps index i + 1 in range: with 5 values and c = 1, position 4 gives
    // i = 3 and t = 1, which returns values[4]; c = 0.6 gives i = 2, t = 0.4.
    const int i = std::min(static_cast<int>(position), last - 1);
    const float t = position - static_cast<float>(i);
    const auto a = values[static_cast<std::size_t>(i)];
    const auto b = values[static_cast<std::size_t>(i) + 1];
    return a + t * (b - a);
}
