#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Collects every area a component and its children ask to have repainted.
// Installed as the cached image of a visible top component (an editor with no
// window), it receives each repaint request that would reach the window: the
// requests climb from child to parent until a component with a cached image
// takes them. The areas are kept until paintDirty paints them.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder(juce::Component& ownerToRecord) : owner(ownerToRecord) {}

    // Installs a recorder on the component (which owns it from then on) and
    // makes the component visible, as the requests of a hidden one are dropped.
    static RepaintRecorder& installOn(juce::Component& component)
    {
        auto* recorder = new RepaintRecorder(component);
        component.setCachedComponentImage(recorder);
        component.setVisible(true);
        return *recorder;
    }

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++requests;
        dirty.add(owner.getLocalBounds());
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        ++requests;
        dirty.add(area);
        return false;
    }
    void releaseResources() override {}

    void clear()
    {
        requests = 0;
        dirty.clear();
    }

    // Paints what was asked for into the canvas, as the window would on its
    // next frame, and forgets it. Returns the number of pixels painted.
    juce::int64 paintDirty(juce::Image& canvas)
    {
        if (dirty.isEmpty())
            return 0;
        juce::int64 pixels = 0;
        for (const auto& area : dirty)
            pixels += static_cast<juce::int64>(area.getWidth()) * area.getHeight();
        {
            juce::Graphics g(canvas);
            g.reduceClipRegion(dirty);
            owner.paintEntireComponent(g, true);
        }
        dirty.clear();
        return pixels;
    }

    int requests = 0;
    juce::RectangleList<int> dirty;

private:
    juce::Component& owner;
};
