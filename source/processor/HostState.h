#pragma once

#include "processor/XmlShapeCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>
#include <vector>

// Pieces of the host state that the preset loads share: reading untrusted XML,
// dropping entries older versions wrote, and settling bad values before they
// reach the chain or the editor.

// The editor offers window sizes from 75 % to 150 %.
inline constexpr int minimumEditorScale = 75;
inline constexpr int maximumEditorScale = 150;
// refLevel: 0 "-20 dBFS = +4 dBu", 1 "-18 dBFS = +4 dBu".
inline constexpr int maximumRefLevel = 1;
// bounceModel: 0 keeps the realtime model, 1 to 6 pick one for offline renders.
inline constexpr int maximumBounceModel = 6;

// The longest state text read, as for preset files: a state of this plug-in
// is about 2.4 KB. A longer one is refused before any of it is read.
inline constexpr size_t maximumStateTextBytes = 1 << 20;

// Parses UTF-8 text from a project or a file. Returns null unless the text
// passes checkUntrustedXml (valid UTF-8, well-formed XML of the shape our own
// files have, within its bounds of nesting, attributes, names and nodes).
// Otherwise returns what the framework's parser makes of it, without text
// content (which no state or preset holds). Never reads past numBytes.
std::unique_ptr<juce::XmlElement> parseUntrustedXml(const char* utf8, size_t numBytes);

// Reads the framework's binary XML wrapping (magic "VC2!", 32-bit length, the
// text, a zero) the way the framework's own reader does, through
// parseUntrustedXml. A length beyond the data is read up to the end; text of
// more than maximumStateTextBytes is refused.
std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes);

// Removes the children and root properties earlier versions wrote, without undo.
void removeLegacyStateEntries(juce::ValueTree& tree);

// Settles the "value" of every child that names one of the tree's
// parameters (duplicates included, since the framework applies the last): a
// value that is not finite as a float becomes the parameter's default, a
// finite one outside the range is clamped to it.
void settleParameterValues(juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& state);

// Keeps only what this plug-in reads from a loaded tree, so that nothing else
// travels on in every later save: one "PARAM" child per parameter of the
// state, holding only its ID and value (of several for one ID the last, which
// is the one the framework applies; one without a value gets the parameter's
// default, as the framework would give it), and only the root properties
// named in knownProperties, in their order. Unknown parameters, other
// children, nested elements and other properties are dropped.
void keepKnownStateEntries(juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& state,
                           const std::vector<juce::Identifier>& knownProperties);

// The root properties a host state keeps: the settings, the mutes and
// "compatibleMode" (which travels without being read back).
const std::vector<juce::Identifier>& hostStateProperties();

// An int property clamped to [minimum, maximum], or whenAbsent when missing.
int readClampedInt(const juce::ValueTree& tree, const juce::Identifier& property, int whenAbsent, int minimum,
                   int maximum);
