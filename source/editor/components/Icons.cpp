/*
 * Builds and strokes the editor's eight button icons. editorIconPath turns an icon kind and a
 * square into a Path of lines, arcs and ellipses scaled to the square's side. editorIconSquare
 * gives the 14 x s square centred on a button. drawIcon joins the two, working in the editor's
 * coordinates and skipping buttons outside the repainted area. A macro generates two public draw
 * overloads per icon: one takes the editor explicitly, the other uses the button's parent.
 */
#include "editor/components/Icons.h"

#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/ThemeColours.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Connects the points in order as one open subpath; the first point starts it, so consecutive
// calls give separate strokes.
void line(juce::Path& p, std::initializer_list<juce::Point<float>> points)
{
    bool first = true;
    for (const auto& pt : points)
    {
        if (first)
            p.startNewSubPath(pt);
        else
            p.lineTo(pt);
        first = false;
    }
}

// Draws a U-shaped open tray, shared by save and load: its sides run from 0.7 S down to 0.05 S
// above the bottom, inset 0.15 S on each side.
void addTray(juce::Path& p, float x0, float y0, float S, float right, float bottom)
{
    line(p, { { x0 + 0.15f * S, y0 + 0.7f * S }, { x0 + 0.15f * S, bottom - 0.05f * S },
              { right - 0.15f * S, bottom - 0.05f * S }, { right - 0.15f * S, y0 + 0.7f * S } });
}

void drawIcon(EditorIcon icon, juce::Graphics& g, const juce::Component& editor, const juce::Button& button,
              juce::Rectangle<int> repaintArea, float s, bool visuallyDisabled)
{
    // The button bounds are converted into the editor's space, because repaintArea and the
    // Graphics context are in that space.
    const auto bounds = editor.getLocalArea(&button, button.getLocalBounds());
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0 || repaintArea.getWidth() <= 0 || repaintArea.getHeight() <= 0
        || ! bounds.intersects(repaintArea))
        return;

    // Only power and polarity light up, turning white when toggled on; a disabled icon drops to
    // alpha 76 of 255.
    const bool lit = (icon == EditorIcon::power || icon == EditorIcon::polarity) && button.getToggleState();
    auto colour = lit ? juce::Colours::white : ThemeColours::text;
    if (visuallyDisabled)
        colour = colour.withAlpha((juce::uint8) 76);
    g.setColour(colour);
    g.strokePath(editorIconPath(icon, editorIconSquare(bounds, s)),
                 juce::PathStrokeType(1.5f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

juce::Rectangle<float> editorIconSquare(juce::Rectangle<int> buttonBounds, float s)
{
    // At s = 2 this is a 28 x 28 square centred on the button.
    return juce::Rectangle<float>(14.0f * s, 14.0f * s).withCentre(buttonBounds.toFloat().getCentre());
}

juce::Path editorIconPath(EditorIcon icon, juce::Rectangle<float> square)
{
    const float x0 = square.getX(), y0 = square.getY(), S = square.getWidth();
    const float cx = square.getCentreX(), cy = square.getCentreY(), right = x0 + S, bottom = y0 + S;
    juce::Path p;

    switch (icon)
    {
        case EditorIcon::power:
        {
            const float r = 0.45f * S;
            // JUCE measures arc angles clockwise from 12 o'clock, so 0.35 pi to 1.65 pi leaves a
            // gap at the top. The stem, running from 1.15 r to 0.2 r above the centre, passes
            // through that gap.
            p.addCentredArc(cx, cy, r, r, 0.0f, 0.35f * pi, 1.65f * pi, true);
            line(p, { { cx, cy - 1.15f * r }, { cx, cy - 0.2f * r } });
            break;
        }
        case EditorIcon::polarity:
        {
            const float R = 0.42f * S;
            p.addEllipse(cx - R, cy - R, 2.0f * R, 2.0f * R);
            // Offsets of 0.707 R on both axes put the slash's ends on the circle (0.707^2 x 2 ≈
            // 1), running from lower left to upper right.
            line(p, { { cx - 0.707f * R, cy + 0.707f * R }, { cx + 0.707f * R, cy - 0.707f * R } });
            break;
        }
        case EditorIcon::undo:
        case EditorIcon::redo:
        {
            const bool undo = icon == EditorIcon::undo;
            const float r = 0.4f * S, acy = cy + 0.05f * S, b = 0.22f * S;
            // Redo swaps undo's start and end angles and mirrors the arrowhead in x; its head sits
            // below the arc's centre instead of above it.
            p.addCentredArc(cx, acy, r, r, 0.0f, undo ? -0.85f * pi : 0.5f * pi, undo ? 0.5f * pi : -0.85f * pi, true);
            const float px = cx + 0.8910066f * r;
            if (undo)
            {
                const float py = acy - 0.45399037f * r;
                line(p, { { px + 0.3f * b, py - b }, { px, py }, { px + b, py + 0.1f * b } });
            }
            else
            {
                const float py = acy + 0.45399037f * r;
                line(p, { { px - 0.3f * b, py - b }, { px, py }, { px - b, py + 0.1f * b } });
            }
            break;
        }
        // Save draws an arrow pointing down into the tray; load reverses the shaft and puts the
        // head at the top.
        case EditorIcon::save:
            line(p, { { cx, y0 + 0.1f * S }, { cx, y0 + 0.6f * S } });
            line(p, { { cx - 0.3f * S, y0 + 0.3f * S }, { cx, y0 + 0.6f * S }, { cx + 0.3f * S, y0 + 0.3f * S } });
            addTray(p, x0, y0, S, right, bottom);
            break;
        case EditorIcon::load:
            line(p, { { cx, y0 + 0.6f * S }, { cx, y0 + 0.1f * S } });
            line(p, { { cx - 0.3f * S, y0 + 0.4f * S }, { cx, y0 + 0.1f * S }, { cx + 0.3f * S, y0 + 0.4f * S } });
            addTray(p, x0, y0, S, right, bottom);
            break;
        case EditorIcon::home:
            // A closed triangular roof sits over a rectangular body that spans 0.45 S to 0.9 S
            // below the square's top.
            line(p, { { cx, y0 + 0.1f * S }, { right - 0.2f * S, y0 + 0.45f * S }, { x0 + 0.2f * S, y0 + 0.45f * S } });
            p.closeSubPath();
            p.addRectangle(juce::Rectangle<float>(juce::Point<float>(x0 + 0.28f * S, y0 + 0.45f * S),
                                                  juce::Point<float>(right - 0.28f * S, y0 + 0.9f * S)));
            break;
        case EditorIcon::settings:
        {
            const float R = 0.48f * S;
            auto at = [&](float radius, float degrees) {
                const float a = juce::degreesToRadians(degrees);
                return juce::Point<float>(cx + radius * std::cos(a), cy + radius * std::sin(a));
            };
            // Each of the six 60° steps traces one tooth: out from 0.65 R to R between +18° and
            // +30°, back in at +42°, then along the inner radius to the next step. Starting at
            // -90° puts the first step straight above the centre, because y grows downward.
            for (int i = 0; i < 6; ++i)
            {
                const float a = (float) i * 60.0f - 90.0f;
                if (i == 0)
                    p.startNewSubPath(at(0.65f * R, a));
                else
                    p.lineTo(at(0.65f * R, a));
                p.lineTo(at(R, a + 18.0f));
                p.lineTo(at(R, a + 30.0f));
                p.lineTo(at(0.65f * R, a + 42.0f));
                p.lineTo(at(0.65f * R, a + 60.0f));
            }
            p.closeSubPath();
            const float inner = 0.32f * R;
            // The hub is a separate ellipse subpath of radius 0.32 R.
            p.addEllipse(cx - inner, cy - inner, 2.0f * inner, 2.0f * inner);
            break;
        }
    }
    return p;
}

// Expands to both overloads for one icon; the overload that looks up the parent draws nothing when
// the button has no parent.
#define QUILLMERE_ICON_FUNCTION(name, kind)                                                                            \
    void name(juce::Graphics& g, const juce::Component& editor, const juce::Button& button,                            \
              juce::Rectangle<int> repaintArea, float s, bool visuallyDisabled)                                         \
    {                                                                                                                   \
        drawIcon(EditorIcon::kind, g, editor, button, repaintArea, s, visuallyDisabled);                                \
    }                                                                                                                   \
    void name(juce::Graphics& g, const juce::Button& button, juce::Rectangle<int> repaintArea, float s)                 \
    {                                                                                                                   \
        if (auto* editor = button.getParentComponent())                                                                 \
            drawIcon(EditorIcon::kind, g, *editor, button, repaintArea, s, isVisuallyDisabled(button));                 \
    }

QUILLMERE_ICON_FUNCTION(drawPowerIcon, power)
QUILLMERE_ICON_FUNCTION(drawPolarityIcon, polarity)
QUILLMERE_ICON_FUNCTION(drawUndoIcon, undo)
QUILLMERE_ICON_FUNCTION(drawRedoIcon, redo)
QUILLMERE_ICON_FUNCTION(drawSaveIcon, save)
QUILLMERE_ICON_FUNCTION(drawLoadIcon, load)
QUILLMERE_ICON_FUNCTION(drawHomeIcon, home)
QUILLMERE_ICON_FUNCTION(drawSettingsIcon, settings)

#undef QUILLMERE_ICON_FUNCTION
