// RmsMeter: its layout, silence for levels that are not finite, and a
// rendered image.

#include "SnapshotSupport.h"
#include "editor/components/RmsMeter.h"

#include <gtest/gtest.h>

#include <limits>

TEST(RmsMeter, LayoutAtTheEditorsSize)
{
    // The meter sits 755 x 204 in the editor at scale 1.
    const auto l = rmsMeterLayout(755.0f, 204.0f);
    const double s = 755.0 * 0.0025, u = (755.0 - 8 * s - 16 * s) / 2.0, top = 4 * s + 0.85 * 204.0;
    EXPECT_NEAR(l.unit, s, 1e-4);
    EXPECT_NEAR(l.meterWidth, u, 1e-3);
    EXPECT_NEAR(l.radius, 0.9 * u, 1e-3);
    EXPECT_NEAR(l.inArea.getY(), top, 1e-3);
    EXPECT_NEAR(l.inPivot.x, 4 * s + u / 2, 1e-3);
    EXPECT_NEAR(l.outPivot.x, 4 * s + u + 16 * s + u / 2, 1e-3);
    EXPECT_NEAR(l.inPivot.y, top + (204.0 - 8 * s) - 4 * s, 1e-3);
    // The pivot lies below the component; the top of the scale shows.
    EXPECT_GT(l.inPivot.y, 204.0f);
    EXPECT_GT(l.inPivot.y - l.radius, 0.0f);
}

TEST(RmsMeter, LevelsThatAreNotFiniteShowSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    RmsMeter silent, broken;
    for (auto* m : { &silent, &broken })
        m->setSize(377, 102);
    silent.setLevels(0.0f, 0.0f, 0.0f, 0.0f);
    broken.setLevels(nan, inf, -inf, -1.0f);
    for (int paint = 0; paint < 2; ++paint)
    {
        const auto a = silent.createComponentSnapshot(silent.getLocalBounds());
        const auto b = broken.createComponentSnapshot(broken.getLocalBounds());
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                ASSERT_EQ(a.getPixelAt(x, y).getARGB(), b.getPixelAt(x, y).getARGB()) << x << ", " << y;
    }
    // A finite level after the broken ones moves the needles again.
    broken.setLevels(0.5f, 0.5f, 0.5f, 0.5f);
    broken.createComponentSnapshot(broken.getLocalBounds());
    const auto moved = broken.createComponentSnapshot(broken.getLocalBounds());
    const auto still = silent.createComponentSnapshot(silent.getLocalBounds());
    int differing = 0;
    for (int y = 0; y < moved.getHeight(); ++y)
        for (int x = 0; x < moved.getWidth(); ++x)
            differing += moved.getPixelAt(x, y).getARGB() != still.getPixelAt(x, y).getARGB();
    EXPECT_GT(differing, 50);
}

TEST(RmsMeter, Snapshot)
{
    RmsMeter meter;
    meter.setSize(755, 204);
    meter.setLevels(0.1f, 0.05f, 0.5f, 0.25f);
    // Two paints land the needles on their levels.
    meter.createComponentSnapshot(meter.getLocalBounds());
    meter.createComponentSnapshot(meter.getLocalBounds());
    editortest::expectSnapshotsMatch(meter, "RmsMeter");
}
