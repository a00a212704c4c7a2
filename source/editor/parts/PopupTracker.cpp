/*
 * Keeps SafePointers to the pop-ups and the single alert window this editor opened, so that it can
 * close them all at once or centre its alert again. A pop-up that has been deleted reads back as
 * null and is skipped.
 */
#include "editor/parts/EditorMenus.h"

void PopupTracker::track(juce::Component* popup)
{
    // Dead entries are dropped on every add, so the list holds only live pop-ups plus at most the
    // one just added.
    popups.removeIf([](auto& p) { return p.getComponent() == nullptr; });
    popups.add(popup);
}

void PopupTracker::trackAlert(juce::TopLevelWindow* window)
{
    alert = window;
}

void PopupTracker::closeAll()
{
    const auto close = [](juce::Component& component) {
        if (component.isCurrentlyModal())
            component.exitModalState(0);
        component.setVisible(false);
        component.setLookAndFeel(nullptr);
    };
    for (auto& popup : popups)
        if (auto* component = popup.getComponent())
            close(*component);
    if (auto* window = alert.getComponent())
        close(*window);
}

void PopupTracker::centreAlertOver(juce::Component& editor)
{
    if (auto* window = alert.getComponent(); window != nullptr && window->isCurrentlyModal()
                                             && juce::Component::getCurrentlyModalComponent() == window)
        window->centreAroundComponent(&editor, window->getWidth(), window->getHeight());
}
