// The rest table of a network document: what is read, what is refused, and
// the linear interpolation over the conditioning value.

#include "engine/RestOutput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using nlohmann::json;

namespace
{
// Wraps a rest_output value in the smallest document the reader is given here: a one-entry
// linear.bias and a metadata object that holds only the table.
json documentWith(json table)
{
    return json { { "linear.bias", json::array({ 0.0 }) }, { "__metadata__", { { "rest_output", table } } } };
}
} // namespace

TEST(RestOutputTable, InterpolatesLinearlyOverTheConditioningValueAndClampsItsEnds)
{
    // Three points spread over the conditioning range 0 to 1: c = 0.25 lies halfway between 0.001
    // and -0.002, giving -0.0005, and c = 0.75 lies halfway between -0.002 and 0.004, giving
    // 0.001. Values below 0 or above 1 take the end points, and NaN reads as the first point.
    const auto table = RestOutputTable::fromDocument(documentWith({ 0.001, -0.002, 0.004 }));
    ASSERT_EQ(table.size(), 3u);
    struct Case
    {
        float c;
        float expected;
    };
    const Case cases[] = { { 0.0f, 0.001f },  { 0.25f, -0.0005f }, { 0.5f, -0.002f }, { 0.75f, 0.001f },
                           { 1.0f, 0.004f },  { -3.0f, 0.001f },   { 7.0f, 0.004f },
                           { std::numeric_limits<float>::quiet_NaN(), 0.001f } };
    for (const auto& c : cases)
        EXPECT_NEAR(table.at(c.c), c.expected, 1e-9f) << "c = " << c.c;

    // A single point is a constant table: every conditioning value returns it.
    const auto constant = RestOutputTable::fromDocument(documentWith({ 0.0009 }));
    EXPECT_FLOAT_EQ(constant.at(0.0f), 0.0009f);
    EXPECT_FLOAT_EQ(constant.at(0.8f), 0.0009f);
}

TEST(RestOutputTable, AnythingButAShortArrayOfSmallNumbersReadsAsNoTable)
{
    // Each of these must leave the table empty, and an empty table must answer 0 for any
    // conditioning value: an empty array, a non-number, a value too large, a null, an object, a
    // bare scalar, and one point more than maxPoints.
    const json faults[] = {
        json::array(),
        json { 0.001, "x" },
        json { 0.001, 0.5 },             // far too large for a rest offset
        json { 0.001, nullptr },
        json { { "values", json::array({ 0.001 }) } },
        json(0.001),
        json(std::vector<double>(RestOutputTable::maxPoints + 1, 0.0)),
    };
    for (const auto& fault : faults)
    {
        const auto table = RestOutputTable::fromDocument(documentWith(fault));
        EXPECT_TRUE(table.empty()) << fault.dump().substr(0, 80);
        EXPECT_EQ(table.at(0.5f), 0.0f);
    }
    // A missing rest_output, non-object metadata, a document that is not an object, and an
    // infinite value all read as no table too.
    EXPECT_TRUE(RestOutputTable::fromDocument(json { { "linear.bias", json::array({ 0.0 }) } }).empty());
    EXPECT_TRUE(RestOutputTable::fromDocument(json { { "__metadata__", 3 } }).empty());
    EXPECT_TRUE(RestOutputTable::fromDocument(json::array({ 1, 2 })).empty());
    EXPECT_TRUE(RestOutputTable::fromValues({ 0.0f, std::numeric_limits<float>::infinity() }).empty());
}
