#pragma once

#include <JuceHeader.h>

// Reads a state blob written by juce::ValueTree::writeToStream, giving the same tree as
// juce::ValueTree::readFromStream for every blob that tree could have written, whole or cut short.
// Unlike the framework's reader it trusts no count in the data: counts larger than the bytes left
// cannot make it loop for billions of steps or reserve gigabytes, and nesting is limited, so a
// corrupt or hostile blob ends the read where the data runs out instead of hanging or crashing.
// Text that is not valid UTF-8 is read one character per byte, so it writes back and reads again
// unchanged.
class StateBlobReader
{
public:
    static juce::ValueTree read (const void* data, size_t numBytes);

    // Deeper nodes or arrays are treated as the end of the data.
    static constexpr int maximumDepth = 32;

private:
    explicit StateBlobReader (juce::MemoryInputStream& streamToRead);

    juce::ValueTree readNode (int depth);
    juce::var readValue (int depth);
    juce::var readArray (int depth);
    juce::String readText();
    int readCount();
    juce::ValueTree endOfData();

    juce::MemoryInputStream& input;
};
