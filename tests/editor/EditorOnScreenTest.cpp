// Tests that need a real display; ctest runs them under Xvfb. Without a
// display they are skipped.

#include "EditorTestAccess.h"

#include <gtest/gtest.h>

#include "DisplaySupport.h"

namespace
{
// The editor in a top-level window, as a host shows it.
struct OnScreen
{
    QuillmereProcessor processor;
    std::unique_ptr<QuillmereEditor> editor;

    explicit OnScreen(bool openGL, int x)
    {
        processor.useOpenGL.exchange(openGL);
        editor = std::make_unique<QuillmereEditor>(processor);
        editor->stopTimer();
        editor->setTopLeftPosition(x, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
    }
};

void pump(int ms)
{
    pumpMessages(ms);
}
} // namespace

TEST(EditorOnScreen, OpenGLRendererAttachesAndDetaches)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    OnScreen screen(true, 0);
    QuillmereEditorTestAccess access { *screen.editor };
    EXPECT_TRUE(access.openGLContext().isAttached());
    pump(200);
    screen.editor->timerCallback();
    screen.editor->setOpenGLEnabled(false);
    EXPECT_FALSE(access.openGLContext().isAttached());
    EXPECT_FALSE(screen.processor.useOpenGL.load());
    screen.editor->setOpenGLEnabled(true);
    EXPECT_TRUE(access.openGLContext().isAttached());
    pump(100);
    screen.editor.reset(); // detaches before anything it draws goes
}

TEST(EditorOnScreen, EachEditorCentresOnlyItsOwnAlert)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    OnScreen left(false, 0), right(false, 1100);
    pump(50);

    juce::AlertWindow alert("Title", "Message", juce::MessageBoxIconType::NoIcon);
    alert.addToDesktop();
    alert.setVisible(true);
    alert.enterModalState(false);
    left.editor->trackAlertWindow(&alert);
    pump(50);
    const auto shownAt = alert.getScreenBounds();
    ASSERT_GT(std::abs(shownAt.getCentreX() - left.editor->getScreenBounds().getCentreX()), 10);

    right.editor->timerCallback();
    EXPECT_EQ(alert.getScreenBounds(), shownAt) << "another editor leaves the alert alone";

    left.editor->timerCallback();
    const auto centre = left.editor->getScreenBounds().getCentre();
    EXPECT_LE(std::abs(alert.getScreenBounds().getCentreX() - centre.x), 1);
    EXPECT_LE(std::abs(alert.getScreenBounds().getCentreY() - centre.y), 1);

    // Closing the editor dismisses its alert.
    left.editor.reset();
    EXPECT_FALSE(alert.isCurrentlyModal());
    EXPECT_FALSE(alert.isVisible());
}
