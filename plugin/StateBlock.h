#pragma once

#include <cstdint>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "plugin/ReplacementSequence.h"

// The host's state block and the XML text shared with preset files.
namespace StateBlock
{
constexpr uint32_t magic = 0x21324356;

// Replaces the destination with: magic, text length, the tree as one line of UTF-8 XML, a zero byte.
void write(const juce::ValueTree& state, juce::MemoryBlock& destination);

// The root element of a state block, or null when the block is too short, carries another magic or a
// length of zero or less, or its text is not valid UTF-8 holding one XML document.
std::unique_ptr<juce::XmlElement> read(const void* data, int sizeInBytes);

// Parses state or preset text from outside. Refuses a document type declaration (entities could
// expand without bound or reach other files), a processing instruction after the leading XML
// declaration (JUCE's parser can loop for ever on one) and nesting far deeper than a state tree has,
// which would exhaust the stack of the recursive parser.
std::unique_ptr<juce::XmlElement> parse(const juce::String& text);

// A tree built from the root element when its name is the state type, compared without case;
// otherwise an invalid tree. A parameter value that is not a finite number is dropped, so that its
// parameter takes its default instead of carrying the non-number into the signal chain.
juce::ValueTree toStateTree(const juce::XmlElement& root, const juce::Identifier& stateType);

// Makes the tree the parameter tree's state. A parameter the tree does not mention keeps its current
// value and gets its child appended at the end, rather than falling back to its default. The replacement
// is marked in replacements while the parameters take their values.
void replaceState(juce::AudioProcessorValueTreeState& parameters, juce::ValueTree tree,
                  ReplacementSequence& replacements);
} // namespace StateBlock
