#include "StateBlobReader.h"

#include <algorithm>

namespace
{
// Type markers of juce::var's stream format.
enum ValueMarker
{
    intMarker = 1,
    boolTrueMarker = 2,
    boolFalseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8
};
// Text as the framework decodes it when it is valid UTF-8. Other bytes are taken one character each:
// the framework's decoding of invalid sequences does not survive being written and read again, which
// let a corrupt blob change shape, and so parameter bindings, on every save and restore.
juce::String decodeText (const char* bytes, size_t numBytes)
{
    const auto length = (size_t)(std::find (bytes, bytes + numBytes, '\0') - bytes);

    if (juce::CharPointer_UTF8::isValidString (bytes, (int)length))
        return juce::String::fromUTF8 (bytes, (int)length);

    juce::String text;
    text.preallocateBytes (length * 2);
    for (size_t i = 0; i < length; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char)bytes[i]);
    return text;
}
bool isEmptyBinary (const juce::var& value)
{
    return value.isBinaryData() && value.getBinaryData()->isEmpty();
}
} // namespace

juce::ValueTree StateBlobReader::read (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    juce::MemoryInputStream stream (data, numBytes, false);
    return StateBlobReader (stream).readNode (0);
}

StateBlobReader::StateBlobReader (juce::MemoryInputStream& streamToRead)
    : input (streamToRead)
{
}

juce::String StateBlobReader::readText()
{
    juce::MemoryOutputStream bytes;

    while (! input.isExhausted())
    {
        const auto c = input.readByte();
        if (c == 0)
            break;
        bytes.writeByte (c);
    }

    return decodeText (static_cast<const char*> (bytes.getData()), bytes.getDataSize());
}

int StateBlobReader::readCount()
{
    // Same encoding and results as InputStream::readCompressedInt, without its signed overflow.
    const auto sizeByte = (juce::uint8)input.readByte();

    if (sizeByte == 0)
        return 0;

    const int numBytes = sizeByte & 0x7f;

    if (numBytes > 4)
        return 0;

    char bytes[4] = {};

    if (input.read (bytes, numBytes) != numBytes)
        return 0;

    const auto magnitude = juce::ByteOrder::littleEndianInt (bytes);
    return (int)((sizeByte & 0x80) != 0 ? 0u - magnitude : magnitude);
}

juce::ValueTree StateBlobReader::endOfData()
{
    input.setPosition ((juce::int64)input.getDataSize());
    return {};
}

juce::ValueTree StateBlobReader::readNode (int depth)
{
    if (depth >= maximumDepth)
        return endOfData();

    const auto type = readText();

    if (type.isEmpty())
        return {};

    juce::ValueTree node (type);
    const auto numProperties = readCount();

    if (numProperties < 0)
        return node;

    // Once the data is used up, every further property would read as an empty name and be dropped.
    for (int i = 0; i < numProperties && ! input.isExhausted(); ++i)
    {
        const auto name = readText();

        if (name.isEmpty())
            continue;

        const auto value = readValue (depth);

        // Setting a property compares the old value with the new one, and the framework compares two
        // empty binary blocks through memcmp on null pointers; the value would not change anyway.
        if (! (isEmptyBinary (node.getProperty (name)) && isEmptyBinary (value)))
            node.setProperty (name, value, nullptr);
    }

    const auto numChildren = readCount();

    for (int i = 0; i < numChildren; ++i)
    {
        auto child = readNode (depth + 1);

        if (! child.isValid())
            break;

        node.appendChild (child, nullptr);
    }

    return node;
}

juce::var StateBlobReader::readValue (int depth)
{
    const auto numBytes = readCount();

    if (numBytes <= 0)
        return {};

    switch (input.readByte())
    {
        case intMarker:
            return input.readInt();
        case int64Marker:
            return input.readInt64();
        case boolTrueMarker:
            return true;
        case boolFalseMarker:
            return false;
        case doubleMarker:
            return input.readDouble();

        case stringMarker:
        {
            juce::MemoryOutputStream text;
            text.writeFromInputStream (input, numBytes - 1);
            return decodeText (static_cast<const char*> (text.getData()), text.getDataSize());
        }

        case binaryMarker:
        {
            // Only what the data really holds, never the size the count claims.
            const auto available = juce::jmin ((juce::int64)numBytes - 1, input.getNumBytesRemaining());
            juce::MemoryBlock block;
            input.readIntoMemoryBlock (block, (ssize_t)available);
            return block;
        }

        case arrayMarker:
            return readArray (depth + 1);

        default:
            input.skipNextBytes (numBytes - 1);
            return {};
    }
}

juce::var StateBlobReader::readArray (int depth)
{
    juce::Array<juce::var> elements;
    const auto numElements = readCount();

    if (depth >= maximumDepth)
    {
        endOfData();
        return elements;
    }

    // Elements beyond the end of the data would all be empty values: leave them out.
    for (int i = 0; i < numElements && ! input.isExhausted(); ++i)
        elements.add (readValue (depth));

    return elements;
}
