#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The 53 automatable parameters, in the order the host sees them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Appends "<idPrefix>Bypass" (default attributes) and "<idPrefix>Link" (meta),
// both bool, default false, named "<displayPrefix> Bypass" / "<displayPrefix> Link".
void addBypassAndLinkParameters(const juce::String& displayPrefix, const juce::String& idPrefix,
                                std::vector<std::unique_ptr<juce::RangedAudioParameter>>& parameters);

// Text conversions. Value-to-text functions take the plain value and ignore the
// host's length limit; text-to-value functions never return a non-finite value.
juce::String percentText(float value, int maximumLength);
juce::String oneDecimalText(float value, int maximumLength);
juce::String clipCeilingText(float value, int maximumLength);
juce::String clipDriveText(float value, int maximumLength);

float plainValueFromText(const juce::String& text);
float clipCeilingFromText(const juce::String& text);
float clipCharacterFromText(const juce::String& text);
