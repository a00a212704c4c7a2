// The drop shadow against a direct two-dimensional Gaussian of the same mask.

#include "editor/components/DropShadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Alpha (0..255) of the shadow of the integer rectangle r at pixel (x, y): the
// rectangle's 0/1 mask convolved with the 2-D Gaussian exp(-(dx^2 + dy^2) /
// 2 sigma^2), normalised over a support of five deviations.
double directGaussian(juce::Rectangle<int> r, int x, int y, double sigma)
{
    // The kernel reaches five deviations each way; with sigma 2, reach is 10, a 21 by 21 window.
    const int reach = (int) std::ceil(5.0 * sigma);
    double sum = 0.0, norm = 0.0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
        {
            const double w = std::exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma));
            // The sum of all weights normalises the result, so a pixel whose whole window lies
            // inside the mask reads 255.
            norm += w;
            // Convolution: the weight at offset (dx, dy) counts when the mask covers the pixel
            // that offset away.
            if (r.contains(x - dx, y - dy))
                sum += w;
        }
    return 255.0 * sum / norm;
}
} // namespace

TEST(DropShadow, MatchesDirectGaussianOfTheGrownMovedShape)
{
    struct Case
    {
        int radius;
        juce::Point<int> offset;
        int spread;
    } cases[] = { { 4, { 0, 8 }, 0 }, { 12, { 0, 6 }, 0 }, { 6, { 3, -2 }, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.radius);
        const juce::Rectangle<int> shape(30, 30, 24, 16);
        juce::Path path;
        path.addRectangle(shape.toFloat());

        juce::Image image(juce::Image::ARGB, 120, 120, true);
        {
            juce::Graphics g(image);
            quillmere::DropShadow(juce::Colours::black, c.radius, c.offset, c.spread).render(g, path);
        }

        // The expected mask grows the rectangle by the spread on every side, then moves it; in the
        // third case, (30, 30, 24, 16) grows to (28, 28, 28, 20) and moves to (31, 26, 28, 20).
        const auto grown = shape.expanded(c.spread) + c.offset;
        const double sigma = quillmere::DropShadow::sigmaForRadius(c.radius);
        double worst = 0.0, total = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const double d = std::abs(image.getPixelAt(x, y).getAlpha() - directGaussian(grown, x, y, sigma));
                worst = std::max(worst, d);
                total += d;
            }
        // At most 3 alpha levels off at any pixel, and 0.3 on average over the image.
        EXPECT_LE(worst, 3.0);
        EXPECT_LE(total / (image.getWidth() * image.getHeight()), 0.3);
        EXPECT_GT(image.getPixelAt(grown.getCentreX(), grown.getCentreY()).getAlpha(), 100);
        EXPECT_EQ(image.getPixelAt(2, 2).getAlpha(), 0);
    }
}

TEST(DropShadow, ColourAlphaScalesTheShadow)
{
    juce::Path path;
    path.addRectangle(10.0f, 10.0f, 60.0f, 60.0f);
    juce::Image image(juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g(image);
        quillmere::DropShadow(juce::Colours::black.withAlpha((juce::uint8) 76), 12, { 0, 6 }, 0).render(g, path);
    }
    // The square's centre (40, 40) moves down 6 to (40, 46), deep inside the shadow, so its alpha
    // equals the colour's alpha of 76.
    EXPECT_NEAR(image.getPixelAt(40, 46).getAlpha(), 76, 2);
}
