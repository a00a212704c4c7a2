#include "dsp/StaticCurveTable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

using nlohmann::json;

namespace
{
// Lookups index curves up to tableSize - 1 and interpolate between two
// neighbours, so a table needs two samples; the upper bound only keeps a
// corrupt size from asking for absurd allocations.
constexpr std::int64_t smallestTableSize = 2;
constexpr std::int64_t largestTableSize = 1 << 20;

struct MalformedTable : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A number that stays finite as a float; the range is checked before the
// conversion, which would be undefined beyond it.
float readFiniteFloat(const json& value)
{
    if (!value.is_number())
        throw MalformedTable("not a number");
    const double x = value.get<double>();
    if (!(std::abs(x) <= static_cast<double>(std::numeric_limits<float>::max())))
        throw MalformedTable("not finite as a float");
    return static_cast<float>(x);
}

float readFiniteFloat(const json& object, const char* key, float defaultValue)
{
    const auto member = object.find(key);
    return member == object.end() ? defaultValue : readFiniteFloat(*member);
}

std::vector<float> readSamples(const json& array)
{
    if (!array.is_array())
        throw MalformedTable("not an array");
    std::vector<float> samples;
    samples.reserve(array.size());
    for (const auto& element : array)
        samples.push_back(readFiniteFloat(element));
    return samples;
}

std::int32_t readTableSize(const json& document)
{
    const auto member = document.find("table_size");
    if (member == document.end())
        return 2048;
    if (!member->is_number_integer())
        throw MalformedTable("table_size is not an integer");
    const auto size = member->get<std::int64_t>();
    if (size < smallestTableSize || size > largestTableSize)
        throw MalformedTable("table_size out of range");
    return static_cast<std::int32_t>(size);
}
} // namespace

void StaticCurveTable::loadFromJson(const json& document)
{
    if (!document.is_object() || !document.contains("curves"))
        return;

    try
    {
        tableSize = readTableSize(document);
        readFiniteFloat(document, "norm_factor", 1.0f); // carried by the documents, not used

        const auto& list = document.at("curves");
        if (!list.is_array())
            throw MalformedTable("curves is not an array");

        const auto length = static_cast<std::size_t>(tableSize);
        bool everyCurveHasAntiderivative = true;
        for (const auto& element : list)
        {
            if (!element.is_object() || !element.contains("curve"))
                continue;

            StaticCurve curve;
            curve.gainDb = readFiniteFloat(element, "gain_db", 0.0f);
            curve.gainNorm = readFiniteFloat(element, "gain_norm", 0.5f);
            curve.curve = readSamples(element.at("curve"));
            if (curve.curve.size() != length)
                throw MalformedTable("curve length differs from table_size");

            if (const auto f1 = element.find("curve_f1"); f1 != element.end())
            {
                curve.curveF1 = readSamples(*f1);
                if (!curve.curveF1.empty() && curve.curveF1.size() != length)
                    throw MalformedTable("curve_f1 length differs from table_size");
            }
            // An empty antiderivative would read as 0 and silence the
            // anti-aliased output: it counts as missing.
            if (curve.curveF1.empty())
                everyCurveHasAntiderivative = false;

            // The bracket search assumes ascending drive positions.
            if (!curves.empty() && curve.gainNorm < curves.back().gainNorm)
                throw MalformedTable("gain_norm not ascending");
            curves.push_back(std::move(curve));
        }

        loaded = !curves.empty();
        hasAntiderivative = loaded && everyCurveHasAntiderivative;
        deriveIntegrals();
    }
    catch (const std::exception&)
    {
        // Half a table would shape some drive settings and not others.
        curves.clear();
        loaded = false;
        hasAntiderivative = false;
    }
}

namespace
{
// The two curves around drive g and the weight of the second. Below the first
// drive position the first two curves extrapolate; above the last, the last
// curve serves alone.
struct Bracket
{
    std::size_t e = 0;
    std::size_t d = 0;
    float t = 0.0f;
};

Bracket findBracket(const std::vector<StaticCurve>& curves, float g) noexcept
{
    const std::size_t count = curves.size();
    if (count < 2)
        return {};
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (g <= curves[i + 1].gainNorm)
        {
            const float a = curves[i].gainNorm;
            const float span = curves[i + 1].gainNorm - a;
            return { i, i + 1, span > 1.0e-6f ? (g - a) / span : 0.0f };
        }
    return { count - 1, count - 1, 0.0f };
}

// Linear interpolation of samples at position p, already limited to 0 .. size - 1.
template <typename Value>
Value interpolate(const std::vector<float>& samples, Value p) noexcept
{
    const std::size_t last = samples.size() - 1;
    const auto i = static_cast<std::size_t>(p);
    const std::size_t j = std::min(last, i + 1);
    const Value f = p - static_cast<Value>(i);
    return f * static_cast<Value>(samples[j]) + (Value(1) - f) * static_cast<Value>(samples[i]);
}

// One curve's antiderivative over u = (x + 1) / 2: the integral of the
// linearly interpolated curve, quadratic inside a sample interval, continued
// past u = 0 and u = 1 with slope equal to the curve's end samples.
double curveAntiderivative(const StaticCurve& curve, double x) noexcept
{
    const auto& sums = curve.integral;
    const auto& c = curve.curve;
    if (sums.empty() || sums.size() != c.size())
        return 0.0;
    if (x > 1.0)
        return sums.back() + (x - 1.0) * 0.5 * static_cast<double>(c.back());
    if (x < -1.0)
        return sums.front() + (x + 1.0) * 0.5 * static_cast<double>(c.front());
    const std::size_t last = c.size() - 1;
    const double h = 1.0 / static_cast<double>(last); // interval width in u
    const double p = std::clamp((x + 1.0) * 0.5 * static_cast<double>(last), 0.0, static_cast<double>(last));
    const auto i = std::min(static_cast<std::size_t>(p), last == 0 ? 0 : last - 1);
    const std::size_t j = std::min(last, i + 1);
    const double f = p - static_cast<double>(i);
    const double ci = c[i];
    const double cj = c[j];
    return sums[i] + h * f * (ci + 0.5 * f * (cj - ci));
}
} // namespace

void StaticCurveTable::deriveIntegrals()
{
    for (auto& curve : curves)
    {
        curve.integral.clear();
        const auto& c = curve.curve;
        if (curve.curveF1.empty() || c.empty())
            continue;
        // Trapezoids are exact for a straight segment. The documents start at
        // 0 at x = -1; starting at their first value keeps the same constant.
        const double h = c.size() > 1 ? 1.0 / static_cast<double>(c.size() - 1) : 0.0;
        curve.integral.resize(c.size());
        double sum = curve.curveF1.front();
        curve.integral[0] = sum;
        for (std::size_t k = 1; k < c.size(); ++k)
        {
            sum += 0.5 * h * (static_cast<double>(c[k - 1]) + static_cast<double>(c[k]));
            curve.integral[k] = sum;
        }
    }
}

void StaticCurveTable::computeNormalisation(std::vector<float>& out) const
{
    out.clear();
    if (!loaded)
        return;
    constexpr float minus18Dbfs = 0.12589f;
    for (const auto& curve : curves)
    {
        const float a = std::abs(valueAt(minus18Dbfs, curve.gainNorm));
        const float b = std::abs(valueAt(-minus18Dbfs, curve.gainNorm));
        const float slope = (a + b) * 0.5f / minus18Dbfs;
        out.push_back(slope > 1.0e-6f ? 1.0f / slope : 1.0f);
    }
}

float StaticCurveTable::interpolateByGain(const StaticCurveTable& table, const std::vector<float>& values,
                                          float g) noexcept
{
    if (values.empty() || table.curves.empty())
        return 1.0f;
    if (table.curves.size() == 1)
        return values[0];
    const Bracket b = findBracket(table.curves, g);
    // A vector shorter than the table gives its last value for the curves it lacks.
    const std::size_t last = values.size() - 1;
    const float ve = values[std::min(b.e, last)];
    const float vd = values[std::min(b.d, last)];
    return (1.0f - b.t) * ve + b.t * vd;
}

float StaticCurveTable::valueAt(float x, float g) const noexcept
{
    if (curves.empty() || tableSize < 2)
        return x;
    if (std::isnan(x))
        x = 0.0f;
    const Bracket b = findBracket(curves, g);
    const auto& ce = curves[b.e].curve;
    const auto& cd = curves[b.d].curve;
    if (ce.empty() || cd.empty())
        return x;
    // The shorter of the two curves bounds the position. It is found in
    // double: in single precision x + 1 keeps only 2^-24 of x, a staircase of
    // 6e-8 steps that quiet signals would hear as distortion.
    const auto last = static_cast<double>(std::min(ce.size(), cd.size()) - 1);
    const double p = std::clamp((static_cast<double>(x) + 1.0) * 0.5 * static_cast<double>(tableSize - 1), 0.0, last);
    return static_cast<float>(interpolate(ce, p) * (1.0 - b.t) + interpolate(cd, p) * b.t);
}

double StaticCurveTable::antiderivativeAt(float x, float g) const noexcept
{
    if (curves.empty())
        return 0.0;
    const double xd = std::isnan(x) ? 0.0 : static_cast<double>(x);
    const Bracket b = findBracket(curves, g);
    const double t = b.t;
    return curveAntiderivative(curves[b.e], xd) * (1.0 - t) + curveAntiderivative(curves[b.d], xd) * t;
}

float StaticCurveTable::processAdaa(float x0, float x1, float g) const noexcept
{
    if (!hasAntiderivative || !std::isfinite(x0) || !std::isfinite(x1))
        return valueAt(x0, g);
    const double difference = static_cast<double>(x0) - static_cast<double>(x1);
    if (std::abs(difference) < 1.0e-5)
        return valueAt(static_cast<float>((static_cast<double>(x0) + static_cast<double>(x1)) * 0.5), g);
    const double quotient = (antiderivativeAt(x0, g) - antiderivativeAt(x1, g)) * 2.0 / difference;
    return std::isfinite(quotient) ? static_cast<float>(quotient) : valueAt(x0, g);
}

void ExpansionDiffTable::loadFromJson(const json& document)
{
    if (!document.is_object() || !document.contains("diff_curve"))
        return;

    try
    {
        readTableSize(document);
        const float factor = readFiniteFloat(document, "norm_factor_R", 1.0f);
        readSamples(document.at("diff_curve"));
        if (factor > 0.0f)
            normFactorR = factor;
    }
    catch (const std::exception&)
    {
    }
}
