#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An alert window that stays where it was put: dragging it does nothing (the
// editor's timer keeps it centred over the editor instead).
class FixedAlertWindow : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;

    void mouseDown(const juce::MouseEvent&) override {}
    void mouseDrag(const juce::MouseEvent&) override {}
};
