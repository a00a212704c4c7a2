/*
 * Draws a soft shadow under a path. render fills the path, plus a stroke when the spread is
 * positive, into a single-channel mask sized to the path's bounds plus the blur's reach.
 * blurSingleChannel blurs that mask, and render then paints it as an alpha mask in the shadow
 * colour, moved by the offset. The blur is separable: a normalised Gaussian kernel runs along each
 * row into a scratch buffer, then down each column back.
 */
#include "editor/components/DropShadow.h"

#include <cmath>
#include <vector>

namespace quillmere
{
namespace
{
std::vector<float> gaussianKernel(float sigma)
{
    // Taps reach ceil(3 sigma), and at least 1; sigma 6 (radius 12) gives reach 18 and 37 taps.
    const int reach = juce::jmax(1, (int) std::ceil(3.0f * sigma));
    std::vector<float> kernel((size_t) (2 * reach + 1));
    float sum = 0.0f;
    for (int i = -reach; i <= reach; ++i)
    {
        const float w = std::exp(-0.5f * (float) (i * i) / (sigma * sigma));
        kernel[(size_t) (i + reach)] = w;
        sum += w;
    }
    // Dividing by the sum makes the weights add to 1, so a flat area inside the mask keeps its
    // value after blurring.
    for (auto& w : kernel)
        w /= sum;
    return kernel;
}

// One pass of the separable blur along a line of n values read with a stride.
void blurLine(const float* in, float* out, int n, int stride, const std::vector<float>& kernel)
{
    const int reach = (int) kernel.size() / 2;
    for (int i = 0; i < n; ++i)
    {
        float acc = 0.0f;
        // Taps that fall off the line are skipped rather than renormalised, so pixels beyond the
        // edge count as zero and values near the edges fade.
        const int lo = juce::jmax(0, i - reach), hi = juce::jmin(n - 1, i + reach);
        for (int j = lo; j <= hi; ++j)
            acc += kernel[(size_t) (j - i + reach)] * in[j * stride];
        out[i * stride] = acc;
    }
}
} // namespace

DropShadow::DropShadow(juce::Colour colour_, int radius_, juce::Point<int> offset_, int spread_)
    : colour(colour_), radius(juce::jmax(0, radius_)), offset(offset_), spread(spread_)
{
}

float DropShadow::sigmaForRadius(int r)
{
    // Radius 12 gives sigma 6; a radius of zero or less gives 0, which makes blurSingleChannel
    // return unchanged.
    return (float) juce::jmax(0, r) * 0.5f;
}

void DropShadow::blurSingleChannel(juce::Image& mask, float sigma)
{
    if (! mask.isValid() || sigma <= 0.0f)
        return;
    jassert(mask.getFormat() == juce::Image::SingleChannel);

    const int w = mask.getWidth(), h = mask.getHeight();
    // The horizontal pass reads a and writes b, and the vertical pass writes back into a, so the
    // result ends in a.
    std::vector<float> a((size_t) (w * h)), b((size_t) (w * h));
    juce::Image::BitmapData data(mask, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[(size_t) (y * w + x)] = (float) *data.getPixelPointer(x, y);

    const auto kernel = gaussianKernel(sigma);
    for (int y = 0; y < h; ++y)
        blurLine(a.data() + y * w, b.data() + y * w, w, 1, kernel);
    // A stride of w steps down one column of the row-major buffer.
    for (int x = 0; x < w; ++x)
        blurLine(b.data() + x, a.data() + x, h, w, kernel);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *data.getPixelPointer(x, y) = (juce::uint8) juce::jlimit(0, 255, juce::roundToInt(a[(size_t) (y * w + x)]));
}

void DropShadow::render(juce::Graphics& g, const juce::Path& path) const
{
    if (path.isEmpty() || colour.isTransparent())
        return;

    const float sigma = sigmaForRadius(radius);
    // One pixel more than the kernel's reach, so the blur tail fits inside the mask; radius 12
    // gives 19.
    const int reach = sigma > 0.0f ? (int) std::ceil(3.0f * sigma) + 1 : 1;
    // A negative spread adds no margin here and draws no stroke below.
    const auto area = path.getBounds().expanded((float) juce::jmax(0, spread)).getSmallestIntegerContainer().expanded(reach);
    if (area.isEmpty())
        return;

    juce::Image mask(juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics mg(mask);
        mg.setColour(juce::Colours::white);
        const auto toMask = juce::AffineTransform::translation((float) -area.getX(), (float) -area.getY());
        mg.fillPath(path, toMask);
        // A stroke 2 x spread wide reaches spread pixels beyond the outline on each side.
        if (spread > 0)
            mg.strokePath(path, juce::PathStrokeType(2.0f * (float) spread), toMask);
    }
    blurSingleChannel(mask, sigma);

    g.setColour(colour);
    // Because the last argument is true, the mask's values become alpha for the current colour.
    g.drawImageAt(mask, area.getX() + offset.x, area.getY() + offset.y, true);
}

} // namespace quillmere
