// The preset icons clicked through the window (ctest runs this under Xvfb;
// without a display it is skipped): the save icon's dialog writes a file that
// the load icon's dialog reads back.

#include "EditorTestAccess.h"

#include <gtest/gtest.h>

#include "DisplaySupport.h"

namespace
{
// Searches depth-first: each child is tested and then searched in turn before its next sibling, so
// the first match in that order is returned, or null when none matches; the default filter accepts
// any component of type T.
template <typename T>
T* findChild(juce::Component& root, const std::function<bool(T&)>& accept = [](T&) { return true; })
{
    for (auto* child : root.getChildren())
    {
        if (auto* c = dynamic_cast<T*>(child); c != nullptr && accept(*c))
            return c;
        if (auto* inner = findChild<T>(*child, accept))
            return inner;
    }
    return nullptr;
}

juce::FileChooserDialogBox* waitForFileDialog()
{
    juce::FileChooserDialogBox* dialog = nullptr;
    // Polls the first modal component until it is a showing file dialog or the 5000 limit runs
    // out; the result is re-read on each poll, so the caller must check it for null.
    pumpMessagesUntil(
        [&dialog] {
            auto& modal = *juce::ModalComponentManager::getInstance();
            dialog = modal.getNumModalComponents() > 0
                         ? dynamic_cast<juce::FileChooserDialogBox*>(modal.getModalComponent(0))
                         : nullptr;
            return dialog != nullptr && dialog->isShowing();
        },
        5000);
    return dialog;
}

// Types the file's full path into the dialog and presses its action button.
void choose(juce::FileChooserDialogBox& dialog, const juce::File& file, const juce::String& verb)
{
    auto* browser = findChild<juce::FileBrowserComponent>(dialog);
    ASSERT_NE(browser, nullptr);
    // A full path is typed so the choice does not depend on which folder the browser happens to
    // show.
    browser->setFileName(file.getFullPathName());
    // The action button is found by its text, so the verb passed in must match the dialog's button
    // exactly, as "Save" and "Open" do below.
    auto* action = findChild<juce::TextButton>(
        dialog, [&verb](juce::TextButton& b) { return b.getButtonText() == verb; });
    ASSERT_NE(action, nullptr);
    action->triggerClick();
}
} // namespace

TEST(EditorOnScreen, PresetIconsSaveAFileThatLoadReadsBack)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog would open outside this process";

    QuillmereProcessor processor;
    processor.useOpenGL.exchange(false);
    auto editor = std::make_unique<QuillmereEditor>(processor);
    editor->stopTimer();
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0);
    editor->setVisible(true);
    pumpMessages(50);
    QuillmereEditorTestAccess access { *editor };

    const auto click = [&editor](juce::Component& c) {
        const auto p = editor->getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
        // Move, press with the left button, then release at the same point, so the control sees a
        // whole click, which ends on the release.
        for (auto mods : { juce::ModifierKeys(), juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                           juce::ModifierKeys() })
        {
            editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                                juce::MouseInputSource::defaultPressure,
                                                juce::MouseInputSource::defaultOrientation,
                                                juce::Time::currentTimeMillis());
            pumpMessages(5);
        }
    };
    auto* trim = processor.getValueTreeState().getParameter("inputTrim");
    const auto trimDb = [trim] { return trim->convertFrom0to1(trim->getValue()); };

    // The file is removed when this object goes out of scope, so each run starts with no saved
    // preset.
    const juce::TemporaryFile saved(".qvps");
    // The trim is set to -7.5 dB before saving, and to 3 dB before loading, so only a load that
    // reads the saved file can bring -7.5 back.
    trim->setValueNotifyingHost(trim->convertTo0to1(-7.5f));
    click(access.savePresetButton());
    auto* dialog = waitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "the save icon opens the save dialog";
    EXPECT_EQ(dialog->getName(), "Save Preset");
    choose(*dialog, saved.getFile(), "Save");
    // The save dialog may write the file later, so the test waits for the file to exist rather
    // than checking at once.
    ASSERT_TRUE(pumpMessagesUntil([&saved] { return saved.getFile().existsAsFile(); }, 5000));

    trim->setValueNotifyingHost(trim->convertTo0to1(3.0f));
    click(access.loadPresetButton());
    dialog = waitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "the load icon opens the load dialog";
    EXPECT_EQ(dialog->getName(), "Load Preset");
    choose(*dialog, saved.getFile(), "Open");
    // trimDb() + 7.5 near zero means the trim reads -7.5 dB again, within 0.01 dB.
    EXPECT_TRUE(pumpMessagesUntil([&trimDb] { return std::abs(trimDb() + 7.5f) < 0.01f; }, 5000))
        << "the loaded file brings the saved value back, not " << trimDb();

    // Any dialog still open after a failed step is closed before the editor is destroyed.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessages(30);
    editor.reset();
    pumpMessages(30);
}
