#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

// The arithmetic of the editor's mouse handling: the cycled choices, the
// value popup's place, and what a typed value entry accepts. Plain functions
// of their arguments; the editor's pointer part applies them (EditorMouse.cpp,
// parts/EditorPointer.h), which also defines the call-out seam at the end of
// this file.
namespace editormouse
{
// True when c is the control or one of its children.
inline bool isOrInside(const juce::Component* c, const juce::Component& control)
{
    return c == &control || control.isParentOf(c);
}

// A right click or a ctrl click turns a cycle backwards and mutes a section.
inline bool isReverseClick(const juce::ModifierKeys& mods) noexcept
{
    return mods.isRightButtonDown() || mods.isCtrlDown();
}

// The Sub LPF choice (Off, 2P, 4P) after a click, from the parameter's
// normalised value v: the current index is int(2 v + 0.5).
inline int nextSubLpfIndex(float normalisedValue, bool reverse) noexcept
{
    const int i = static_cast<int>(2.0f * normalisedValue + 0.5f);
    return reverse ? (i + 2) % 3 : (i + 1) % 3;
}

// The oversampling choice after a click, from the plain choice value and
// the highest factor index m the processor allows: a cycle over 0..m (a
// choice above m, which the editor lowers on its next tick, still lands
// inside it).
inline int nextOversampleChoice(float plainValue, int maxIndex, bool reverse) noexcept
{
    const int m = juce::jmax(0, maxIndex);
    const int i = juce::jmax(0, static_cast<int>(plainValue + 0.5f));
    return reverse ? (i + m) % (m + 1) : (i + 1) % (m + 1);
}

// The value popup under a knob whose bounds are given in editor coordinates,
// for an editor W pixels wide: 70 x 18 design units, centred under the knob
// (integer halves), 8 units below it.
inline juce::Rectangle<int> valuePopupBounds(juce::Rectangle<int> knobInEditor, int editorWidth) noexcept
{
    const float w = static_cast<float>(editorWidth);
    const int width = juce::roundToInt(w * 0.064935066f);
    const int height = juce::roundToInt(w * 0.016697587f);
    const int gap = juce::roundToInt(w * 0.0074211503f);
    return { knobInEditor.getX() + knobInEditor.getWidth() / 2 - width / 2, knobInEditor.getBottom() + gap, width,
             height };
}

// The value-entry box: 80 x 24 design units.
inline juce::Point<int> valueEntrySize(int editorWidth) noexcept
{
    const float w = static_cast<float>(editorWidth);
    return { juce::roundToInt(w * 0.0742115f), juce::roundToInt(w * 0.02226345f) };
}

// What may be typed into the value entry, and how much: a number, and the
// unit the field shows for the knob (the characters of its text that are not
// part of a number), so that a shown "50.0 %" can be retyped as "70 %".
inline constexpr int valueEntryMaxLength = 12;
inline constexpr const char* valueEntryCharacters = "0123456789.-+";
inline juce::String valueEntryCharactersFor(const juce::String& shownText)
{
    juce::String allowed(valueEntryCharacters);
    for (auto c : shownText)
        if (!allowed.containsChar(c) && (c == ' ' || c == '%' || juce::CharacterFunctions::isLetter(c)))
            allowed += juce::String::charToString(c);
    return allowed;
}

// True when the text, after leading spaces, begins with a number: an
// optional sign and at least one digit, before or after a decimal point.
inline bool beginsWithNumber(const juce::String& text)
{
    auto p = text.trimStart().getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    if (juce::CharacterFunctions::isDigit(*p))
        return true;
    return *p == '.' && juce::CharacterFunctions::isDigit(*(p + 1));
}

// The value a value entry's text gives the knob, or nothing when the text
// does not begin with a number ("abc", "-", "nan", "inf"): such an entry
// changes nothing and the field shows the knob's value again. The number
// the text begins with counts, whatever follows (the unit the field shows,
// "70.0 %", or any other); an empty text counts as 0. toValue is the knob's
// own text-to-value (the parameter's conversion, which reads the leading
// number); the result is clamped into [minimum, maximum], and a conversion
// that is not a finite number changes nothing.
template <typename ToValue>
std::optional<double> acceptedEntryValue(const juce::String& text, ToValue&& toValue, double minimum, double maximum)
{
    const auto trimmed = text.trim();
    if (trimmed.isNotEmpty() && !beginsWithNumber(trimmed))
        return std::nullopt;
    const double value = toValue(trimmed.isEmpty() ? juce::String("0") : trimmed);
    if (!std::isfinite(value))
        return std::nullopt;
    return juce::jlimit(minimum, maximum, value);
}
} // namespace editormouse

namespace editormouse
{
// Opens a call-out box owning content, pointing at area of parent, modally
// and without blocking (the framework's asynchronous launch). Tests present
// it their own way: a headless editor cannot give the box keyboard focus.
using CallOutPresenter = std::function<juce::CallOutBox&(std::unique_ptr<juce::Component> content,
                                                         juce::Rectangle<int> area, juce::Component* parent)>;

juce::CallOutBox& launchCallOut(std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                                juce::Component* parent);
// An empty presenter restores the framework's launch.
void setCallOutPresenterForTesting(CallOutPresenter presenter);
} // namespace editormouse
