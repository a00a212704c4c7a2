// Tests that need a real display; ctest runs them under Xvfb. Without a
// display they are skipped.

#include "EditorTestAccess.h"

#include <gtest/gtest.h>

#include "DisplaySupport.h"

#include <functional>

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

// The first component under root (root included) of the type that matches.
template <typename Type>
Type* findInside(juce::Component& root, const std::function<bool(Type&)>& matches = {})
{
    if (auto* found = dynamic_cast<Type*>(&root); found != nullptr && (!matches || matches(*found)))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findInside<Type>(*child, matches))
            return found;
    return nullptr;
}

juce::Component* topModalComponent()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? modal.getModalComponent(0) : nullptr;
}

juce::FileChooserDialogBox* topDialog()
{
    return dynamic_cast<juce::FileChooserDialogBox*>(topModalComponent());
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// How the framework's file dialog draws a name in its file name box and in
// its list of files: pictures of the box holding the name and of the list's
// row for the file "<name>.qvps".
struct DialogPictures
{
    juce::Image box, row;
};

// A picture of the text box holding just the name.
juce::Image pictureOfText(juce::TextEditor& box, const juce::String& name)
{
    box.setCaretVisible(false); // a blinking caret would tell pictures apart
    box.clear();
    box.insertTextAtCaret(name);
    return box.createComponentSnapshot(box.getLocalBounds());
}

DialogPictures picturesOf(juce::FileChooserDialogBox& dialog, const juce::String& name)
{
    DialogPictures pictures;
    auto* browser = findInside<juce::FileBrowserComponent>(dialog);
    auto* box = browser != nullptr ? findInside<juce::TextEditor>(*browser) : nullptr;
    auto* list = browser != nullptr ? dynamic_cast<juce::ListBox*>(browser->getDisplayComponent()) : nullptr;
    if (box == nullptr || list == nullptr)
        return pictures;

    pictures.box = pictureOfText(*box, name);

    const auto& files = browser->getDisplayComponent()->directoryContentsList;
    for (int i = 0; i < files.getNumFiles(); ++i)
        if (files.getFile(i).getFileName() == name + ".qvps")
            if (auto* row = list->getComponentForRowNumber(i))
                pictures.row = row->createComponentSnapshot(row->getLocalBounds());
    return pictures;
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

// Where the desktop offers no file dialog, the preset dialogs are the
// framework's own. They draw with the editor's faces, not the system's
// default face, which has no Japanese and shows every Japanese character as
// the same missing-glyph box: two names of the same characters in another
// order look different in the file name box, in the list and in the "New
// Folder" prompt's box, while one name looks the same every time. The
// process-wide default look stays as it was.
TEST(EditorOnScreen, PresetDialogsShowJapaneseNames)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog would open outside this process";

    auto screen = std::make_unique<OnScreen>(false, 0);
    QuillmereEditorTestAccess access { *screen->editor };
    const juce::String names[] = { juce::CharPointer_UTF8(u8"ボーカル用"), juce::CharPointer_UTF8(u8"用ルカーボ") };
    const auto folder = getPresetFolder();
    const auto written = juce::Time::getCurrentTime();
    for (const auto& name : names)
    {
        const auto file = folder.getChildFile(name + ".qvps");
        ASSERT_TRUE(file.create().wasOk());
        file.setLastModificationTime(written);
    }
    auto* defaultLook = &juce::LookAndFeel::getDefaultLookAndFeel();

    for (const char* key : { "presetSave", "presetLoad" })
    {
        SCOPED_TRACE(key);
        access.buttonWithHelpKey(key).triggerClick();
        ASSERT_TRUE(pumpMessagesUntil([] { return topDialog() != nullptr; }, 5000));
        auto& dialog = *topDialog();
        auto* browser = findInside<juce::FileBrowserComponent>(dialog);
        ASSERT_NE(browser, nullptr);
        const auto& files = browser->getDisplayComponent()->directoryContentsList;
        ASSERT_TRUE(pumpMessagesUntil([&] { return !files.isStillLoading() && files.getNumFiles() >= 2; }, 5000));
        pump(50);

        const auto first = picturesOf(dialog, names[0]);
        const auto again = picturesOf(dialog, names[0]);
        const auto other = picturesOf(dialog, names[1]);
        ASSERT_TRUE(first.box.isValid() && first.row.isValid() && other.box.isValid() && other.row.isValid());
        EXPECT_TRUE(samePixels(first.box, again.box));
        EXPECT_TRUE(samePixels(first.row, again.row));
        EXPECT_FALSE(samePixels(first.box, other.box)) << "the file name box draws Japanese as boxes";
        EXPECT_FALSE(samePixels(first.row, other.row)) << "the list draws Japanese as boxes";
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), defaultLook);
        EXPECT_EQ(dynamic_cast<CustomLookAndFeel*>(defaultLook), nullptr);

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(pumpMessagesUntil([] { return topModalComponent() == nullptr; }, 5000));
    }

    // The save dialog's question before it replaces a file (the typed name
    // without the extension): in the editor's look too. Cancelled, it
    // writes nothing.
    access.buttonWithHelpKey("presetSave").triggerClick();
    ASSERT_TRUE(pumpMessagesUntil([] { return topDialog() != nullptr; }, 5000));
    auto* dialog = topDialog();
    findInside<juce::TextEditor>(*dialog)->setText(names[0]);
    auto* saveButton =
        findInside<juce::TextButton>(*dialog, [](juce::TextButton& b) { return b.getButtonText() == "Save"; });
    ASSERT_NE(saveButton, nullptr);
    saveButton->triggerClick();
    ASSERT_TRUE(pumpMessagesUntil([] { return dynamic_cast<juce::AlertWindow*>(topModalComponent()); }, 5000));
    auto* question = dynamic_cast<juce::AlertWindow*>(topModalComponent());
    EXPECT_NE(dynamic_cast<CustomLookAndFeel*>(&question->getLookAndFeel()), nullptr);
    question->exitModalState(0);
    ASSERT_TRUE(pumpMessagesUntil([] { return topModalComponent() == nullptr; }, 5000));
    EXPECT_EQ(folder.getChildFile(names[0] + ".qvps").getSize(), 0);

    // The save dialog's "New Folder" prompt: in the editor's look, its name
    // box in the editor's face; a Japanese name makes the folder.
    access.buttonWithHelpKey("presetSave").triggerClick();
    ASSERT_TRUE(pumpMessagesUntil([] { return topDialog() != nullptr; }, 5000));
    dialog = topDialog();
    auto* newFolderButton =
        findInside<juce::TextButton>(*dialog, [](juce::TextButton& b) { return b.getButtonText() == "New Folder"; });
    ASSERT_NE(newFolderButton, nullptr);
    ASSERT_TRUE(newFolderButton->isShowing());
    newFolderButton->triggerClick();
    ASSERT_TRUE(pumpMessagesUntil([] { return dynamic_cast<juce::AlertWindow*>(topModalComponent()); }, 5000));
    auto* prompt = dynamic_cast<juce::AlertWindow*>(topModalComponent());
    EXPECT_NE(dynamic_cast<CustomLookAndFeel*>(&prompt->getLookAndFeel()), nullptr);
    auto* folderNameBox = prompt->getTextEditor("Folder Name");
    ASSERT_NE(folderNameBox, nullptr);
    pump(50);
    const auto firstName = pictureOfText(*folderNameBox, names[0]);
    const auto againName = pictureOfText(*folderNameBox, names[0]);
    const auto otherName = pictureOfText(*folderNameBox, names[1]);
    EXPECT_TRUE(samePixels(firstName, againName));
    EXPECT_FALSE(samePixels(firstName, otherName)) << "the folder name box draws Japanese as boxes";
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), defaultLook);
    folderNameBox->setText(names[0]);
    prompt->exitModalState(1);
    EXPECT_TRUE(pumpMessagesUntil([&] { return folder.getChildFile(names[0]).isDirectory(); }, 5000));
    EXPECT_EQ(topModalComponent(), dialog);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE(pumpMessagesUntil([] { return topModalComponent() == nullptr; }, 5000));

    // A dialog may outlive the editor: it keeps its look, and its callbacks
    // hold what keeps the look alive.
    access.buttonWithHelpKey("presetLoad").triggerClick();
    ASSERT_TRUE(pumpMessagesUntil([] { return topDialog() != nullptr; }, 5000));
    dialog = topDialog();
    screen->editor.reset();
    EXPECT_FALSE(static_cast<bool>(screen->processor.presetDialogLook));
    pump(50);
    const auto first = picturesOf(*dialog, names[0]);
    const auto other = picturesOf(*dialog, names[1]);
    ASSERT_TRUE(first.box.isValid() && other.box.isValid());
    EXPECT_FALSE(samePixels(first.box, other.box));
    screen.reset();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE(pumpMessagesUntil([] { return topModalComponent() == nullptr; }, 5000));
}
