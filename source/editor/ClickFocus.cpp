/*
 * Walks the editor's component tree and turns off keyboard focus and click-to-focus on every
 * descendant except text editors and options panels. It also offers a check for that state.
 */
#include "editor/ClickFocus.h"

#include "editor/components/OptionsPanel.h"

namespace editorfocus
{
namespace
{
bool readsKeysItself(const juce::Component& c)
{
    return dynamic_cast<const juce::TextEditor*>(&c) != nullptr || dynamic_cast<const OptionsPanel*>(&c) != nullptr;
}
} // namespace

void keepClicksFromTakingFocus(juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        // The loop skips a component's children along with it, so that component's whole subtree
        // keeps its focus settings.
        if (readsKeysItself(*child))
            continue;
        child->setWantsKeyboardFocus(false);
        child->setMouseClickGrabsKeyboardFocus(false);
        keepClicksFromTakingFocus(*child);
    }
}

bool ignoresFocus(const juce::Component& c)
{
    return !c.getWantsKeyboardFocus() && !c.getMouseClickGrabsKeyboardFocus();
}
} // namespace editorfocus
