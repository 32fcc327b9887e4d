// Prints the parameter values of a state blob that an LV2 host stored as the plug-in's state string
// (the framework's base64 text, as it appears in the host's state.ttl), one "id value" line each.
//   qm_state_string_dump STATE_STRING
#include <JuceHeader.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s STATE_STRING\n", argv[0]);
        return 2;
    }

    juce::MemoryBlock blob;
    if (! blob.fromBase64Encoding (juce::String (argv[1])))
        return 1;

    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    if (! tree.isValid())
        return 1;

    for (const auto& node : tree)
        std::printf ("%s %.9g\n", node.getProperty ("id").toString().toRawUTF8(), (double)node.getProperty ("value"));
    return 0;
}
