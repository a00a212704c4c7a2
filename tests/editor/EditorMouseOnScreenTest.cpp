// The mouse handling and its pop-ups on a real display (ctest runs these
// under Xvfb; without a display they are skipped): events enter through the
// window's peer and travel the framework's own dispatch to the editor, the
// warning is a real modal alert box and the value entry a real call-out.

#include "EditorTestAccess.h"
#include "EventSupport.h"
#include "editor/ModelSelector.h"

#include <gtest/gtest.h>

#include "DisplaySupport.h"
// Xlib names an event type KeyPress; the framework's class is meant here.
#undef KeyPress

namespace
{
// Owns a processor and its editor, shown as a real top-level window at the screen origin, so
// points reported to the peer are editor coordinates.
struct EditorWindow
{
    QuillmereProcessor processor;
    std::unique_ptr<QuillmereEditor> editor;

    explicit EditorWindow(bool rowOpen)
    {
        // Both flags are set before the editor is constructed.
        processor.useOpenGL.exchange(false);
        processor.row2Expanded.exchange(rowOpen);
        editor = std::make_unique<QuillmereEditor>(processor);
        // Ticks are driven by calling timerCallback directly.
        editor->stopTimer();
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        // Lets the window system map the window and deliver its first events.
        pumpMessages(50);
    }
    ~EditorWindow()
    {
        // The editor goes first, then any messages left queued are handled while the processor
        // still exists.
        editor.reset();
        pumpMessages(30);
    }

    void setPlain(const char* id, float value)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }
    float plain(const char* id) { return processor.getValueTreeState().getRawParameterValue(id)->load(); }

    // The pointer at an editor point, with the given buttons and keys held,
    // as the window system reports it to the peer.
    void pointer(juce::Point<int> p, juce::ModifierKeys mods = {})
    {
        editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation,
                                            juce::Time::currentTimeMillis());
        // Runs whatever the event posted before the next one arrives.
        pumpMessages(5);
    }
    // Move, press with the button held, then release: three reports, as a real click arrives.
    void clickAt(juce::Point<int> p, juce::ModifierKeys button)
    {
        pointer(p);
        pointer(p, button);
        pointer(p);
    }
    juce::Point<int> centreOf(juce::Component& c) { return editor->getLocalPoint(&c, c.getLocalBounds().getCentre()); }
};
} // namespace

TEST(EditorOnScreen, PointerEventsReachTheEditorThroughItsControls)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    EditorWindow window(true);
    QuillmereEditorTestAccess access { *window.editor };
    // Turns the tube section on so its knobs are enabled; the tick applies that to the controls.
    window.setPlain("tubeBypass", 0.0f);
    window.editor->timerCallback();

    auto& drive = access.knob("Tube Drive");
    window.pointer(window.centreOf(drive));
    EXPECT_EQ(access.activeKnob(), &drive);
    // A point in the bottom bar of the 850-high open window, on no knob.
    window.pointer({ 540, 840 });
    EXPECT_EQ(access.activeKnob(), nullptr);

    // A right click mutes the Fluctuation and disables its knob; the next
    // right click reaches the disabled knob and unmutes it.
    auto& fluctuation = access.knob("Amplitude");
    const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
    window.clickAt(window.centreOf(fluctuation), right);
    EXPECT_TRUE(window.processor.muteLfo.load());
    EXPECT_FALSE(fluctuation.isEnabled());
    window.clickAt(window.centreOf(fluctuation), right);
    EXPECT_FALSE(window.processor.muteLfo.load());
    EXPECT_TRUE(fluctuation.isEnabled());

    // The Sub LPF button cycles; the preset box opens the preset panel.
    window.setPlain("hystSubLPF", 2.0f);
    window.clickAt(window.centreOf(access.subLpfButton()), juce::ModifierKeys::leftButtonModifier);
    EXPECT_FLOAT_EQ(window.plain("hystSubLPF"), 0.0f);
    window.clickAt(window.centreOf(access.presetBox()), juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE(access.presetPanel().isVisible());
    window.clickAt({ 540, 840 }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE(access.presetPanel().isVisible());
}

TEST(EditorOnScreen, ProfessionalWarningIsAModalAlertThatAnswersOnce)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    EditorWindow window(false);
    QuillmereEditorTestAccess access { *window.editor };
    auto& selector = access.modelSelector();
    const auto clickProfessional = [&] {
        // Clears the shown-once flag so every call brings up the warning, starting from mode 0.
        proWarningShown.exchange(false);
        window.setPlain("modelMode", 0.0f);
        window.editor->timerCallback();
        // Clicks 10 pixels in from the selector's right end, which the test expects to ask for
        // Professional mode.
        window.clickAt(window.centreOf(selector).withX(selector.getRight() - 10),
                       juce::ModifierKeys::leftButtonModifier);
        return dynamic_cast<FixedAlertWindow*>(juce::Component::getCurrentlyModalComponent());
    };

    auto* alert = clickProfessional();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Professional Mode");
    EXPECT_EQ(&alert->getLookAndFeel(), &window.editor->getLookAndFeel());
    EXPECT_EQ(alert->findColour(juce::AlertWindow::backgroundColourId), juce::Colour(0xe00e0e16));
    EXPECT_EQ(alert->findColour(juce::AlertWindow::outlineColourId), juce::Colour(0xff333355));
    int buttons = 0;
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
        {
            ++buttons;
            EXPECT_EQ(button->findColour(juce::TextButton::buttonColourId), juce::Colour(0xff2a2a4a));
        }
    EXPECT_EQ(buttons, 2);
    EXPECT_LE(std::abs(alert->getScreenBounds().getCentreX() - window.editor->getScreenBounds().getCentreX()), 1);
    EXPECT_EQ(window.plain("modelMode"), 0.0f) << "nothing changes while it is open";

    // It cannot be dragged.
    const auto before = alert->getBounds();
    alert->mouseDown(editortest::mouseDownAt(*alert, 10.0f, 10.0f));
    alert->mouseDrag(editortest::mouseDownAt(*alert, 60.0f, 40.0f));
    EXPECT_EQ(alert->getBounds(), before);

    juce::Component::SafePointer<juce::Component> alive(alert);
    // OK applies mode 2 and the alert deletes itself.
    alert->triggerButtonClick("OK");
    pumpMessages(50);
    EXPECT_EQ(alive.getComponent(), nullptr) << "deleted once answered";
    EXPECT_FLOAT_EQ(window.plain("modelMode"), 2.0f);

    // Escape is Cancel.
    alert = clickProfessional();
    ASSERT_NE(alert, nullptr);
    alive = alert;
    // Escape is sent through the Component key handler, as the window system would deliver it.
    static_cast<juce::Component*>(alert)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    pumpMessages(50);
    EXPECT_EQ(alive.getComponent(), nullptr);
    EXPECT_FLOAT_EQ(window.plain("modelMode"), 0.0f);

    // Closing the editor while it is open: the window goes, the mode stays.
    alert = clickProfessional();
    ASSERT_NE(alert, nullptr);
    alive = alert;
    // Destroys the editor while the alert is still modal.
    window.editor.reset();
    pumpMessages(50);
    EXPECT_EQ(alive.getComponent(), nullptr);
    EXPECT_FLOAT_EQ(window.plain("modelMode"), 0.0f);
    // Resets the flag so later tests start with the warning unseen.
    proWarningShown.exchange(false);
}

TEST(EditorOnScreen, ValueEntryOpensInACallOutAndSetsTheKnob)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    EditorWindow window(false);
    QuillmereEditorTestAccess access { *window.editor };
    auto& trim = access.knob("Input Trim");
    window.pointer(window.centreOf(trim));
    window.editor->timerCallback();
    auto& popup = access.valuePopup();
    ASSERT_TRUE(popup.isVisible());
    // A double click on the visible popup asks for the value entry.
    window.editor->mouseDoubleClick(editortest::mouseDownAt(popup, 5.0f, 5.0f));
    pumpMessages(20);

    auto* box = dynamic_cast<juce::CallOutBox*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(box, nullptr);
    // The call-out is placed inside the editor, not on the desktop.
    EXPECT_EQ(box->getParentComponent(), window.editor.get());
    juce::TextEditor* field = nullptr;
    for (auto* child : box->getChildren())
        if (auto* f = dynamic_cast<juce::TextEditor*>(child))
            field = f;
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getText(), trim.getTextFromValue(trim.getValue()));
    // The trailing x is refused while typing, leaving -4.5.
    for (auto character : juce::String("-4.5x"))
        field->keyPressed(juce::KeyPress(static_cast<int>(character), {}, character));
    field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // Taken before the pump, because the box lives until the queued dismissal runs.
    juce::Component::SafePointer<juce::Component> alive(box);
    pumpMessages(50);
    EXPECT_DOUBLE_EQ(trim.getValue(), -4.5);
    EXPECT_FLOAT_EQ(window.plain("inputTrim"), -4.5f);
    EXPECT_EQ(alive.getComponent(), nullptr);
}
