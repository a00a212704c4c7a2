/*
 * Builds the About box's text and window and ties the window's lifetime to its modal state. show
 * allocates the window, styles it, adds its button, centres it and enters the modal state with a
 * callback that holds the only owning pointer. Ending the modal state deletes the window.
 */
#include "editor/AboutBox.h"

#include "editor/AlertStyle.h"

#include <memory>

namespace
{
// Owns the About window while it is modal; the modal manager deletes the
// callback once the modal state has finished, after the window went.
class AboutDialogCallback : public juce::ModalComponentManager::Callback
{
public:
    explicit AboutDialogCallback(FixedAlertWindow* w) : window(w) {}

    void modalStateFinished(int) override { window.reset(); }

private:
    std::unique_ptr<FixedAlertWindow> window;
};

const char* versionText()
{
#ifdef JucePlugin_VersionString
    return JucePlugin_VersionString;
#else
    return "1.2.0";
#endif
}
} // namespace

namespace aboutbox
{
juce::String message()
{
    return juce::String("Version ") + versionText() + "\n\n"
         + "Analog Line Amplifier Emulation Plugin\n"
         + "Standard / Professional LSTM processing engine\n\n"
         + "Designed and developed by the Quorvane audio team\n"
         + "Quorvane";
}

FixedAlertWindow* show(juce::Component& over, juce::LookAndFeel& lookAndFeel)
{
    auto* window = new FixedAlertWindow("VRM-770 Quillmere", message(), juce::MessageBoxIconType::NoIcon);
    if (&window->getLookAndFeel() != &lookAndFeel)
        window->setLookAndFeel(&lookAndFeel);
    alertstyle::styleWindow(*window);
    window->addButton("OK", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    // Button colours are set only after addButton, because styleButtons recolours only the text
    // buttons that are already children.
    alertstyle::styleButtons(*window);
    window->centreAroundComponent(&over, window->getWidth(), window->getHeight());
    // The false argument stops the window from deleting itself on dismissal; the callback deletes
    // it when the modal state finishes.
    window->enterModalState(true, new AboutDialogCallback(window), false);
    return window;
}
} // namespace aboutbox
