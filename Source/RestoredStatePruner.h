#pragma once

#include <JuceHeader.h>

// Cuts a restored state down to what the plug-in's own tree holds, so that junk in a blob is neither
// kept nor written back by every later save and preset. What stays, in the blob's order: the root
// (its type, unless absurdly long), the first "PARAM" node of each parameter, and on these nodes
// their small properties: all the known ones and a few unknown ones, which a later version may have
// added. Everything else goes: other nodes, the children of kept nodes, large values. A restored
// state can therefore never grow beyond a small fixed size, whatever the blob held.
class RestoredStatePruner
{
public:
    // A property (name and value as the stream writes them) larger than this is dropped.
    static constexpr size_t maximumPropertyBytes = 256;
    // Unknown properties kept per node, in the blob's order; known ones are always kept when small.
    static constexpr int maximumUnknownProperties = 8;
    // A root type longer than this is replaced by the fallback type.
    static constexpr int maximumTypeBytes = 256;

    static juce::ValueTree prune (const juce::ValueTree& restored, const juce::StringArray& parameterIds,
                                  const juce::Identifier& fallbackType,
                                  const juce::Array<juce::Identifier>& rootProperties);

private:
    static void copySmallProperties (const juce::ValueTree& from, juce::ValueTree& to,
                                     const juce::Array<juce::Identifier>& known);
    static size_t writtenSize (const juce::Identifier& name, const juce::var& value);
};
