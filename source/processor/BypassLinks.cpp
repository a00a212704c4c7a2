// The master bypass link: while "bypassLinked" is on, every linked section is
// held bypassed. parameterChanged runs on whatever thread changed a parameter,
// the audio thread included during automation, so it works only on the
// parameter pointers resolved at construction: no allocation, no lookup by
// name, no locks of its own (the framework's parameter notification takes its
// listener lock).

#include "processor/PluginProcessor.h"

namespace
{
juce::RangedAudioParameter* findParameter(juce::AudioProcessorValueTreeState& state, const char* id)
{
    return state.getParameter(id);
}

// A bool parameter counts as on when its plain value is above 0.5; the plain
// value is the snapped one the tree's listeners are told about.
bool isOn(const juce::RangedAudioParameter* parameter) noexcept
{
    return parameter != nullptr && parameter->convertFrom0to1(parameter->getValue()) > 0.5f;
}

void setSwitch(juce::RangedAudioParameter* parameter, bool on)
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHost(on ? 1.0f : 0.0f);
}

// The tree hands its listeners the parameter's own ID object, so identity
// finds the sender without comparing characters; a caller passing a copy of
// the ID still matches by value (comparing juce::Strings does not allocate).
bool isIdOf(const juce::String& id, const juce::RangedAudioParameter* parameter, bool byValue) noexcept
{
    if (parameter == nullptr)
        return false;
    return byValue ? id == parameter->paramID : &id == &parameter->paramID;
}
} // namespace

void QuillmereProcessor::addLinkListeners()
{
    bypassLinkedParameter = findParameter(parameterState, ParamIds::bypassLinked);
    for (size_t i = 0; i < linkedSections.size(); ++i)
    {
        linkedSections[i].link = findParameter(parameterState, linkedSectionIds[i].link);
        linkedSections[i].bypass = findParameter(parameterState, linkedSectionIds[i].bypass);
        linkedBypassAnnouncer.watch(static_cast<int>(i), linkedSections[i].bypass);
    }

    for (const auto* id : linkListenerIds)
        parameterState.addParameterListener(id, this);
}

void QuillmereProcessor::removeLinkListeners()
{
    for (const auto* id : linkListenerIds)
        parameterState.removeParameterListener(id, this);
}

void QuillmereProcessor::parameterChanged(const juce::String& parameterID, float newValue)
{
    if (isLoadingState.load())
        return;

    const bool on = newValue > 0.5f;

    // This may run inside the host's own parameter call, whose wrapper keeps
    // the write from reaching the host: the announcer tells it again later.
    const auto setLinkedBypass = [this](size_t section, bool bypassed) {
        setSwitch(linkedSections[section].bypass, bypassed);
        linkedBypassAnnouncer.request(static_cast<int>(section));
    };

    for (const bool byValue : { false, true })
    {
        if (isIdOf(parameterID, bypassLinkedParameter, byValue))
        {
            for (size_t i = 0; i < linkedSections.size(); ++i)
                if (isOn(linkedSections[i].link))
                    setLinkedBypass(i, on);
            return;
        }

        for (size_t i = 0; i < linkedSections.size(); ++i)
        {
            const auto& section = linkedSections[i];
            if (isIdOf(parameterID, section.link, byValue))
            {
                // Unlinking leaves the section's bypass as it is.
                if (on && isOn(bypassLinkedParameter))
                    setLinkedBypass(i, true);
                return;
            }

            if (isIdOf(parameterID, section.bypass, byValue))
            {
                // Writing 1 back re-enters here with an "on" value, which does
                // nothing, so the hold never loops.
                if (newValue < 0.5f && isOn(bypassLinkedParameter) && isOn(section.link))
                    setLinkedBypass(i, true);
                return;
            }
        }
    }
}

// While "bypassLinked" is on, bypasses every section whose link is on.
void QuillmereProcessor::syncLinkedBypasses()
{
    if (!isOn(bypassLinkedParameter))
        return;

    for (const auto& section : linkedSections)
        if (isOn(section.link))
            setSwitch(section.bypass, true);
}
