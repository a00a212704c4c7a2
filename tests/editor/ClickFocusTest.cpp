// Keys typed after a click on the editor change nothing: no control takes
// keyboard focus from a mouse click, so Return and space never reach a
// button (the power button first of all).

#include "EditorFixtureSupport.h"
#include "EditorTestAccess.h"
#include "editor/ClickFocus.h"

#include <gtest/gtest.h>

#include "DisplaySupport.h"
// Xlib names an event type KeyPress; the framework's class is meant here.
#undef KeyPress

namespace
{
void collectControls(juce::Component& root, std::vector<juce::Component*>& out)
{
    for (auto* child : root.getChildren())
    {
        out.push_back(child);
        collectControls(*child, out);
    }
}

std::vector<float> allParameterValues(QuillmereProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

} // namespace

TEST_F(EditorTestFixture, NoControlTakesKeyboardFocusFromAClick)
{
    processor->row2Expanded.exchange(true);
    auto editor = openEditor();
    std::vector<juce::Component*> controls;
    collectControls(*editor, controls);
    int buttons = 0;
    for (auto* c : controls)
    {
        if (dynamic_cast<OptionsPanel*>(c) != nullptr || c->findParentComponentOfClass<OptionsPanel>() != nullptr)
            continue; // the pop-up panels read Escape themselves
        buttons += dynamic_cast<juce::Button*>(c) != nullptr ? 1 : 0;
        EXPECT_TRUE(editorfocus::ignoresFocus(*c)) << c->getName() << " " << typeid(*c).name();
    }
    EXPECT_GT(buttons, 30);
}

// Through the window: a click on each kind of control, then Return, space
// and a letter; the keys move no parameter.
TEST(EditorOnScreen, KeysAfterAClickMoveNoParameter)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    QuillmereProcessor processor;
    processor.useOpenGL.exchange(false);
    processor.row2Expanded.exchange(true);
    auto editor = std::make_unique<QuillmereEditor>(processor);
    editor->stopTimer();
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0);
    editor->setVisible(true);
    pumpMessages(50);
    QuillmereEditorTestAccess access { *editor };

    const auto send = [&editor](juce::Point<int> p, juce::ModifierKeys mods) {
        editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation,
                                            juce::Time::currentTimeMillis());
        pumpMessages(5);
    };
    struct Target
    {
        const char* what;
        juce::Component* control;
    };
    const std::vector<Target> targets {
        { "knob", &access.knob("Input Trim") },
        { "knob in row 2", &access.knob("Analog Expansion") },
        { "section bypass", access.boundButtons()[0].second },
        { "power button", access.iconButtons()[0] },
        { "link button", access.boundButtons()[16].second },
        { "accent toggle", access.boundButtons()[8].second },
        { "slide toggle", access.flippedToggles()[0].second },
        { "compare switch", &access.abToggle() },
        { "undo icon", &access.undoButton() },
        { "cycled button", &access.subLpfButton() },
        { "meter", &access.rmsMeter() },
        { "background", editor.get() },
    };
    for (const auto& target : targets)
    {
        SCOPED_TRACE(target.what);
        const auto p = target.control == editor.get()
                           ? juce::Point<int> { 540, 838 }
                           : editor->getLocalPoint(target.control, target.control->getLocalBounds().getCentre());
        send(p, {});
        send(p, juce::ModifierKeys::leftButtonModifier);
        send(p, {});
        editor->timerCallback();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_TRUE(focused == nullptr || dynamic_cast<juce::Button*>(focused) == nullptr)
            << "focus on " << focused->getName();
        const auto before = allParameterValues(processor);
        for (const auto& key : { juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::spaceKey),
                                 juce::KeyPress('b', {}, 'b') })
        {
            editor->getPeer()->handleKeyPress(key);
            pumpMessages(5);
        }
        editor->timerCallback();
        EXPECT_EQ(allParameterValues(processor), before);
        // The power button's own click bypassed; the next control is tried live.
        processor.getValueTreeState().getParameter("bypass")->setValueNotifyingHost(0.0f);
    }
    editor.reset();
    pumpMessages(30);
}
