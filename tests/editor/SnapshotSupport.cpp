/*
 * Renders components over the editor's background colour and compares the result with PNG
 * reference images. Before any test runs, a gtest global environment installs the embedded Play
 * face as the default sans-serif face, so that text rendering does not depend on the fonts the
 * machine has. expectSnapshotsMatch renders each component at two display scales through
 * renderOnBackground and checks each image with matchesReference. That check either rewrites the
 * reference, when the environment variable asks for it, or compares within tolerances and saves
 * the actual image on failure.
 */
#include "SnapshotSupport.h"

#include "processor/EmbeddedResources.h"

#include <cmath>
#include <cstdlib>

namespace editortest
{
void useEmbeddedDefaultFont()
{
    // The static initialiser runs the lambda once per process. Later calls only check the stored
    // result, and ASSERT_TRUE fails whichever test calls this if the resource was not found.
    static const bool installed = [] {
        int size = 0;
        const char* data = quillmere::findEmbeddedResource("PlayRegular_ttf", size);
        if (data != nullptr)
            juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface(
                juce::Typeface::createSystemTypefaceFor(data, (size_t) size));
        return data != nullptr;
    }();
    ASSERT_TRUE(installed);
}

namespace
{
// Every test of this program sees the same default face, whichever runs first
// and whether ctest runs it alone or with the others.
struct EmbeddedFontEnvironment : ::testing::Environment
{
    void SetUp() override { useEmbeddedDefaultFont(); }
};
// Registration happens during static initialisation. gtest takes ownership of the environment and
// calls SetUp before the first test, whether one test runs or all of them.
[[maybe_unused]] const auto* const embeddedFontEnvironment = ::testing::AddGlobalTestEnvironment(new EmbeddedFontEnvironment);
} // namespace

juce::Image renderOnBackground(juce::Component& component, float displayScale)
{
    // The snapshot's pixel size follows the display scale, so the output image at 1.5 is larger
    // than the component's bounds.
    const auto snapshot = component.createComponentSnapshot(component.getLocalBounds(), true, displayScale);
    juce::Image out(juce::Image::ARGB, snapshot.getWidth(), snapshot.getHeight(), true);
    juce::Graphics g(out);
    // The opaque fill comes first so that translucent pixels of the snapshot blend with it as they
    // would in the window.
    g.fillAll(juce::Colour(0xff181a1du));
    g.drawImageAt(snapshot, 0, 0);
    return out;
}

::testing::AssertionResult matchesReference(const juce::Image& image, const juce::String& name)
{
    const juce::File reference = juce::File(QUILLMERE_EDITOR_REFERENCE_DIR).getChildFile(name + ".png");
    juce::PNGImageFormat png;

    // Only a value starting with '1' rewrites the reference. JUCE's FileOutputStream writes at the
    // end of an existing file, so the old file is deleted first.
    if (const char* update = std::getenv("QUILLMERE_UPDATE_REFERENCES"); update != nullptr && *update == '1')
    {
        reference.deleteFile();
        juce::FileOutputStream stream(reference);
        if (! stream.openedOk() || ! png.writeImageToStream(image, stream))
            return ::testing::AssertionFailure() << "cannot write " << reference.getFullPathName();
        return ::testing::AssertionSuccess() << "rewrote " << reference.getFullPathName();
    }

    const auto expected = juce::ImageFileFormat::loadFrom(reference);
    if (! expected.isValid())
        return ::testing::AssertionFailure() << "no reference image " << reference.getFullPathName();

    // The lambda writes the rendered image beside the test executable so it can be inspected. A
    // write failure is ignored, and the check still fails.
    auto fail = [&](const juce::String& why) {
        const auto actual = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                .getSiblingFile(name + ".actual.png");
        actual.deleteFile();
        juce::FileOutputStream stream(actual);
        if (stream.openedOk())
            png.writeImageToStream(image, stream);
        return ::testing::AssertionFailure() << name << ": " << why << " (image written to " << actual.getFullPathName() << ")";
    };

    if (expected.getWidth() != image.getWidth() || expected.getHeight() != image.getHeight())
        return fail("size " + juce::String(image.getWidth()) + "x" + juce::String(image.getHeight()) + ", reference "
                    + juce::String(expected.getWidth()) + "x" + juce::String(expected.getHeight()));

    // For each pixel, sum adds the mean of the four channel differences, and far counts pixels
    // with any channel off by more than 24. At 755 x 204 there are 154020 pixels, so up to 770 far
    // pixels are allowed.
    double sum = 0.0;
    int far = 0;
    const int n = image.getWidth() * image.getHeight();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt(x, y), b = expected.getPixelAt(x, y);
            const int d[4] = { std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                               std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha()) };
            sum += (d[0] + d[1] + d[2] + d[3]) / 4.0;
            if (std::max({ d[0], d[1], d[2], d[3] }) > 24)
                ++far;
        }
    const double mean = sum / n;
    if (mean >= 1.0 || far > n / 200)
        return fail("mean difference " + juce::String(mean, 3) + ", " + juce::String(far) + " of " + juce::String(n)
                    + " pixels off by more than 24");
    return ::testing::AssertionSuccess();
}

void expectSnapshotsMatch(juce::Component& component, const juce::String& name)
{
    // The same name is checked at scales 1 and 1.5, with "@1x" and "@1.5x" keeping the two
    // references apart.
    EXPECT_TRUE(matchesReference(renderOnBackground(component, 1.0f), name + "@1x"));
    EXPECT_TRUE(matchesReference(renderOnBackground(component, 1.5f), name + "@1.5x"));
}
} // namespace editortest
