// The save and load dialogs open once on a display: ctest runs this test
// alone under Xvfb (it is disabled in the ordinary runs, which have no
// display); what the dialogs do with a chosen file is the completions'
// business, tested directly in UserPresetsTest.

#include "PresetTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace juce
{
// The framework's own message pump of one queued message (Linux).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

using namespace presettest;

namespace
{
// Dispatches what is queued for about the given time.
void pump(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
}

juce::Component* waitForModalComponent()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < 250 && modal.getNumModalComponents() == 0; ++i)
        pump(20);
    return modal.getNumModalComponents() > 0 ? modal.getModalComponent(0) : nullptr;
}

void dismissAll()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    for (int i = 0; i < 10; ++i)
        pump(20);
}

// Xlib's default handlers end the process on any X error; a bare virtual
// server without a window manager lacks atoms the framework asks for. A test
// program gets no handlers from the framework, so it installs its own.
void ignoreXErrors()
{
    auto* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
    using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler")))
        set([](Display*, XErrorEvent*) { return 0; });
    if (auto set = reinterpret_cast<SetIOErrorHandler>(dlsym(x11, "XSetIOErrorHandler")))
        set([](Display*) { return 0; });
}

int presetFileCount(const juce::File& folder)
{
    return folder.findChildFiles(juce::File::findFiles, true, "*").size();
}
} // namespace

TEST(PresetDialogs, DISABLED_SaveAndLoadDialogsOpenAndCancelWithoutTouchingAnything)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog would open outside this process";

    ignoreXErrors();
    const ScopedHome home;
    auto processor = std::make_unique<QuillmereProcessor>();
    const int filesBefore = presetFileCount(home.presetFolder());

    struct Case
    {
        const char* title;
        void (QuillmereProcessor::*open)();
    };
    for (const auto& c : { Case { "Save Preset", &QuillmereProcessor::showSavePresetDialog },
                           Case { "Load Preset", &QuillmereProcessor::showLoadPresetDialog } })
    {
        SCOPED_TRACE(c.title);
        ((*processor).*c.open)();
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(waitForModalComponent());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getName(), c.title);
        EXPECT_TRUE(dialog->isShowing());
        dismissAll();
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_FALSE(processor->presetListChanged.load());
        EXPECT_EQ(presetFileCount(home.presetFolder()), filesBefore);
    }

    // A dialog may outlive its processor: closing it then touches nothing.
    processor->showLoadPresetDialog();
    ASSERT_NE(waitForModalComponent(), nullptr);
    processor.reset();
    dismissAll();
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
