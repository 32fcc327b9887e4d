/*
 * Builds a new tree from the restored one, which is only read. The root and the kept parameter
 * nodes pass through one property filter, which measures a property before asking whether it is
 * known. Just the root's direct children are looked at, so deep nesting in the input adds no work.
 */
#include "RestoredStatePruner.h"

namespace
{
const juce::Identifier parameterNodeType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
} // namespace

juce::ValueTree RestoredStatePruner::prune (const juce::ValueTree& restored, const juce::StringArray& parameterIds,
                                            const juce::Identifier& fallbackType,
                                            const juce::Array<juce::Identifier>& rootProperties)
{
    const auto type = restored.getType();
    // The limit is inclusive and counts UTF-8 bytes: a type of 256 bytes stays, one of 257 gives
    // way to the fallback.
    juce::ValueTree pruned (type.toString().getNumBytesAsUTF8() <= (size_t)maximumTypeBytes ? type : fallbackType);
    copySmallProperties (restored, pruned, rootProperties);

    juce::StringArray seen;

    for (const auto& child : restored)
    {
        if (! child.hasType (parameterNodeType))
            continue;

        const auto& id = child.getProperty (idProperty);

        // Only a text names a parameter; the first node of each is the one the parameter binds to.
        if (! id.isString() || ! parameterIds.contains (id.toString()) || seen.contains (id.toString()))
            continue;

        // Marked as seen before its properties are filtered, so a later duplicate stays out even
        // when this node's value is dropped as too large.
        seen.add (id.toString());
        juce::ValueTree node (parameterNodeType);
        copySmallProperties (child, node, { idProperty, valueProperty });
        pruned.appendChild (node, nullptr);
    }

    return pruned;
}

void RestoredStatePruner::copySmallProperties (const juce::ValueTree& from, juce::ValueTree& to,
                                               const juce::Array<juce::Identifier>& known)
{
    int unknownKept = 0;

    for (int i = 0; i < from.getNumProperties(); ++i)
    {
        const auto name = from.getPropertyName (i);
        const auto& value = from.getProperty (name);

        // Applies to known names too, and comes first so that an oversized unknown property takes
        // none of the eight places.
        if (writtenSize (name, value) > maximumPropertyBytes)
            continue;

        if (! known.contains (name))
        {
            // Skips instead of ending the loop, since a known property may follow the ninth
            // unknown one.
            if (unknownKept == maximumUnknownProperties)
                continue;

            ++unknownKept;
        }

        to.setProperty (name, value, nullptr);
    }
}

size_t RestoredStatePruner::writtenSize (const juce::Identifier& name, const juce::var& value)
{
    // Texts and binary blocks are measured without writing them out: they can be megabytes.
    if (value.isString())
        return name.toString().getNumBytesAsUTF8() + value.toString().getNumBytesAsUTF8();

    if (auto* block = value.getBinaryData())
        return name.toString().getNumBytesAsUTF8() + block->getSize();

    juce::MemoryOutputStream stream;
    stream.writeString (name.toString());
    value.writeToStream (stream);
    return stream.getDataSize();
}
