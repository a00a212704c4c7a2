#include "engine/LstmModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
using Batch8 = lanes::Batch<8>;

Batch8 filled(float x)
{
    Batch8 b;
    for (float& v : b.v)
        v = x;
    return b;
}

float expOf(float x) { return simdExp8(filled(x)).v[3]; }
float tanhOf(float x) { return simdTanh8(filled(x)).v[5]; }

float sigmoidOf(float x)
{
    constexpr int w = lanes::vectorWidthFor(8);
    float out[w];
    lanes::store<w>(out, lanes::sigmoid<w>(lanes::broadcast<w>(x)));
    return out[0];
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

float fusedOf(float a, float b, float c)
{
    constexpr int w = lanes::vectorWidthFor(8);
    float out[w];
    lanes::store<w>(out, lanes::fusedMultiplyAdd<w>(lanes::broadcast<w>(a), lanes::broadcast<w>(b), lanes::broadcast<w>(c)));
    return out[0];
}

double relativeError(double actual, double expected)
{
    return std::abs(actual - expected) / std::max(std::abs(expected), 1e-30);
}
} // namespace

TEST(LaneMath, ExpFollowsTheLibraryOnADenseGrid)
{
    // Below -87.33 (k = -126 and less) the power of two is no longer a normal
    // float and the result flushes; above it the approximation holds to a few
    // units in the last place.
    double worst = 0.0;
    for (double x = -87.3; x <= 88.37; x += 0.0007)
        worst = std::max(worst, relativeError(expOf(static_cast<float>(x)), std::exp(static_cast<double>(static_cast<float>(x)))));
    EXPECT_LT(worst, 3.0e-7);
}

TEST(LaneMath, ExpLimits)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(expOf(-88.3762589f), 0.0f);
    EXPECT_EQ(expOf(-88.38f), 0.0f);
    EXPECT_EQ(expOf(-100.0f), 0.0f);
    EXPECT_EQ(expOf(-inf), 0.0f);
    EXPECT_EQ(expOf(88.3762589f), inf);
    EXPECT_EQ(expOf(88.38f), inf);
    EXPECT_EQ(expOf(inf), inf);
    EXPECT_EQ(expOf(-87.9f), 0.0f); // 2^-127 is built as 0
    EXPECT_EQ(expOf(0.0f), 1.0f);
    EXPECT_TRUE(std::isnan(expOf(std::nanf(""))));
    EXPECT_NEAR(expOf(88.37f) / std::exp(static_cast<double>(88.37f)), 1.0, 3e-7);
}

TEST(LaneMath, TanhFollowsTheLibraryOnADenseGrid)
{
    double worstRelative = 0.0;
    double worstAbsolute = 0.0;
    for (double x = -12.0; x <= 12.0; x += 0.0003)
    {
        const float xf = static_cast<float>(x);
        const double expected = std::tanh(static_cast<double>(xf));
        const float actual = tanhOf(xf);
        worstAbsolute = std::max(worstAbsolute, std::abs(actual - expected));
        if (std::abs(xf) < 0.625f)
            worstRelative = std::max(worstRelative, relativeError(actual, expected));
    }
    EXPECT_LT(worstRelative, 3.0e-7); // the polynomial keeps small arguments accurate
    EXPECT_LT(worstAbsolute, 2.5e-7);
}

TEST(LaneMath, TanhLimitsAndSymmetry)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(tanhOf(100.0f), 1.0f);
    EXPECT_EQ(tanhOf(-100.0f), -1.0f);
    EXPECT_EQ(tanhOf(inf), 1.0f);
    EXPECT_EQ(tanhOf(-inf), -1.0f);
    EXPECT_TRUE(sameBits(tanhOf(0.0f), 0.0f));
    EXPECT_TRUE(sameBits(tanhOf(-0.0f), -0.0f));
    EXPECT_TRUE(std::isnan(tanhOf(std::nanf(""))));
    for (float x : { 0.6f, 0.624999f, 0.625f, 0.65f, 1.0f, 3.0f, 1e-20f })
        EXPECT_TRUE(sameBits(tanhOf(-x), -tanhOf(x))) << x;
}

// Each lane takes its own branch: a lane's result does not depend on which
// other lanes of its batch needed the polynomial or the exponential.
TEST(LaneMath, TanhBranchIsChosenPerLane)
{
    const float mixed[8] = { 0.6f, 0.65f, -0.3f, 4.0f, 0.624f, -0.626f, 1e-6f, -9.0f };
    Batch8 batch;
    std::memcpy(batch.v, mixed, sizeof mixed);
    const auto result = simdTanh8(batch);
    for (int l = 0; l < 8; ++l)
        EXPECT_TRUE(sameBits(result.v[l], tanhOf(mixed[l]))) << mixed[l];
}

TEST(LaneMath, SigmoidLimits)
{
    EXPECT_EQ(sigmoidOf(-100.0f), 0.0f);
    EXPECT_EQ(sigmoidOf(100.0f), 1.0f);
    EXPECT_EQ(sigmoidOf(0.0f), 0.5f);
    for (double x = -30.0; x <= 30.0; x += 0.01)
        ASSERT_NEAR(sigmoidOf(static_cast<float>(x)), 1.0 / (1.0 + std::exp(-static_cast<float>(x))), 3e-7) << x;
}

// The multiply-add is fused: one rounding, bit for bit the C library's fma,
// whether the build has the instruction or not. The crafted cases are sums
// that a double-precision intermediate rounds onto a float midpoint.
TEST(LaneMath, FusedMultiplyAddRoundsOnce)
{
    struct Case
    {
        float a, b, c;
    };
    const Case crafted[] = {
        { 1.4596034288406372f, 4.08361913173394e-08f, 1.0f },
        { 1.221691608428955f, 4.878861759038955e-08f, 1.0f },
        { 1.5022385120391846f, 3.967721795561374e-08f, 1.0f },
        { -1.4596034288406372f, 4.08361913173394e-08f, -1.0f },
        { 0.0f, 0.3f, 0.25f },
        { 1e-30f, 1e-10f, 1e-39f },
        { 3e38f, 10.0f, -std::numeric_limits<float>::max() },
        { 1e-20f, 1e-20f, 0.0f },
        { -0.0f, 5.0f, 0.0f },
    };
    for (const auto& c : crafted)
        EXPECT_TRUE(sameBits(fusedOf(c.a, c.b, c.c), std::fma(c.a, c.b, c.c))) << c.a << " " << c.b << " " << c.c;

    std::mt19937 random(3);
    std::uniform_real_distribution<float> mantissa(-2.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int n = 0; n < 200000; ++n)
    {
        const float a = std::ldexp(mantissa(random), exponent(random));
        const float b = std::ldexp(mantissa(random), exponent(random));
        const float c = std::ldexp(mantissa(random), exponent(random) * 2);
        ASSERT_TRUE(sameBits(fusedOf(a, b, c), std::fma(a, b, c))) << a << " " << b << " " << c;
    }
}
