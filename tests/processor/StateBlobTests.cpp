// The state blob: the exact bytes a new instance writes, and what restoring each kind of blob does.
#include "ProcessorTestSupport.h"
#include "StateBlobReader.h"
#include "StateBlobWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using qmtest::restore;
using qmtest::stateOf;

// Checks the processor's saved state in both directions. Blobs the processor writes are compared
// with bytes assembled independently by StateBlobWriter, and hand-built blobs, many of them
// damaged or odd, are restored to see which parameters and tree nodes result. Most restore
// behaviour sits in one table of cases, each with a setup, a blob and a check, run by a single
// test on a fresh processor per case. The last tests call StateBlobReader directly and hold it
// against the framework's own ValueTree reader, using serialised bytes as the measure of equality.
TEST (StateBlob, NewInstanceWritesTheDefaultBlobByteForByte)
{
    OstemarAudioProcessor processor;
    const auto blob = stateOf (processor);

    // Spelled out as literals so that the start of the format is pinned without help from
    // StateBlobWriter; an error shared by the writer and the processor would still show up here.
    const std::vector<uint8_t> rootBytes{ 0x51, 0x75, 0x69, 0x6C, 0x6C, 0x4D, 0x65, 0x72, 0x65, 0x00, 0x01, 0x02, 0x43,
                                          0x75, 0x72, 0x72, 0x65, 0x6E, 0x74, 0x5F, 0x53, 0x65, 0x6C, 0x65, 0x63, 0x74,
                                          0x65, 0x64, 0x5F, 0x50, 0x72, 0x65, 0x73, 0x65, 0x74, 0x00, 0x01, 0x09, 0x05,
                                          0x44, 0x65, 0x66, 0x61, 0x75, 0x6C, 0x74, 0x00, 0x50, 0x72, 0x65, 0x73, 0x65,
                                          0x74, 0x5F, 0x48, 0x61, 0x73, 0x5F, 0x42, 0x65, 0x65, 0x6E, 0x5F, 0x4D, 0x6F,
                                          0x64, 0x69, 0x66, 0x69, 0x65, 0x64, 0x00, 0x01, 0x01, 0x03, 0x01, 0x0D };
    // The root takes 77 bytes. A parameter node takes 33 bytes plus the length of its ID, and the
    // 13 IDs have 136 characters together: 77 + 13 * 33 + 136 = 642. Adding or renaming a
    // parameter changes this number. The assertion also guards the 77-byte slice below.
    ASSERT_EQ (blob.size(), 642u);
    EXPECT_EQ (std::vector<uint8_t> (blob.begin(), blob.begin() + 77), rootBytes);
    EXPECT_EQ (blob, qmtest::defaultBlob());
}

TEST (StateBlob, ADefaultBlobRestoredIntoAChangedInstanceBringsBackEveryDefault)
{
    OstemarAudioProcessor first;
    const auto blob = stateOf (first);

    // Three parameters are moved off their defaults first, so that a restore doing nothing would
    // fail.
    OstemarAudioProcessor second;
    qmtest::setRaw (second, "driveKnob", 0.3f);
    qmtest::setRaw (second, "lpKnob", 3000.0f);
    qmtest::setRaw (second, "typeP2button", 1.0f);
    restore (second, blob);

    // Compared with an untouched instance instead of literal defaults, so the loop needs no change
    // when a default does.
    for (const auto* id : ParameterIds::all)
        EXPECT_EQ (qmtest::raw (second, id), qmtest::raw (first, id)) << id;
}

TEST (StateBlob, AParameterChangeIsInTheNextBlobAtOnce)
{
    OstemarAudioProcessor processor;
    qmtest::setRaw (processor, "driveKnob", 0.25f);

    // The root is the default one, with the modified flag false: changing a parameter directly
    // must not alter the preset properties in the blob.
    auto expected = qmtest::defaultRoot (13);
    // 0.25 is exact both as float and as double, so the stored bytes can be compared without a
    // tolerance.
    for (const auto& [id, value] : qmtest::defaultParameterValues())
        expected.paramNode (id, id == "driveKnob" ? 0.25 : value);

    EXPECT_EQ (stateOf (processor), expected.bytes);
}

TEST (StateBlob, GettingTheStateReplacesWhateverTheBlockHeld)
{
    OstemarAudioProcessor processor;
    // Larger than the blob on purpose: appending to the block, or leaving its old tail, would give
    // a size other than 642.
    juce::MemoryBlock block (10000, true);
    processor.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 642u);
}

// One row of the restore table. The runner calls before, restores the result of blob, then calls
// check, all on the same processor.
struct RestoreCase
{
    // Shown in the trace when a check fails, so it says what is expected.
    const char* name;
    // Moves parameters off their defaults where the case has to tell "unchanged" from "reset to
    // default".
    std::function<void (OstemarAudioProcessor&)> before;
    // A function, so the bytes are built when the case runs and not while the table is being made.
    std::function<std::vector<uint8_t>()> blob;
    std::function<void (OstemarAudioProcessor&)> check;
};

// The count is just what the root announces. The caller appends the nodes, and has to append that
// many for a well-formed blob.
qmtest::StateBlobWriter rootWithChildren (int count, const std::string& type = "QuillMere")
{
    return qmtest::defaultRoot (count, type);
}

// Joins the "id" of the state tree's children in tree order, which lets a check look at both
// presence and position.
juce::String childIds (OstemarAudioProcessor& processor)
{
    juce::StringArray ids;
    for (const auto& child : processor.apvts->state)
        ids.add (child.getProperty ("id").toString());
    return ids.joinIntoString (",");
}

std::vector<RestoreCase> restoreCases()
{
    const auto noChange = [] (OstemarAudioProcessor&) {};
    // 5000 differs from the default of 20000 and from the 9000 that one blob carries, so the three
    // outcomes kept, reset and applied can be told apart.
    const auto changeLowPass = [] (OstemarAudioProcessor& p) { qmtest::setRaw (p, "lpKnob", 5000.0f); };
    // Checks that use this capture it by copy, because they are stored in the returned table and
    // outlive this function's locals.
    const auto lowPassStillChanged = [] (OstemarAudioProcessor& p) { EXPECT_EQ (qmtest::raw (p, "lpKnob"), 5000.0f); };

    return {
        { "children in another order are accepted and keep their order", noChange,
          []
          {
              auto w = rootWithChildren (13);
              auto values = qmtest::defaultParameterValues();
              // Walks the defaults backwards, so the last ID in code-point order, "typeTbutton",
              // comes first. The changed "hpKnob" shows that values are matched by ID and not by
              // position.
              for (auto it = values.rbegin(); it != values.rend(); ++it)
                  w.paramNode (it->first, it->first == "hpKnob" ? 150.0 : it->second);
              return w.bytes;
          },
          [] (OstemarAudioProcessor& p)
          {
              EXPECT_EQ (qmtest::raw (p, "hpKnob"), 150.0f);
              EXPECT_TRUE (childIds (p).startsWith ("typeTbutton,typeP2button,typeP1button"));
          } },

        { "a parameter no node names keeps its value and gets a new node at the end",
          [] (OstemarAudioProcessor& p) { qmtest::setRaw (p, "hpKnob", 500.0f); },
          []
          {
              // Announces 12 children to match the 12 nodes written, so the blob is well formed
              // and the missing parameter is the one thing tested.
              auto w = rootWithChildren (12);
              for (const auto& [id, value] : qmtest::defaultParameterValues())
                  if (id != "hpKnob")
                      w.paramNode (id, value);
              return w.bytes;
          },
          [] (OstemarAudioProcessor& p)
          {
              EXPECT_EQ (qmtest::raw (p, "hpKnob"), 500.0f);
              EXPECT_TRUE (childIds (p).endsWith (",hpKnob"));
          } },

        { "a node without a value sets its default", changeLowPass,
          []
          {
              auto w = rootWithChildren (13);
              // The null pointer picks the overload that writes an "id" but no "value". Unlike the
              // case above, where the whole node is absent, the parameter goes to its default and
              // does not keep 5000.
              for (const auto& [id, value] : qmtest::defaultParameterValues())
                  id == "lpKnob" ? w.paramNode (id, nullptr) : w.paramNode (id, value);
              return w.bytes;
          },
          [] (OstemarAudioProcessor& p) { EXPECT_EQ (qmtest::raw (p, "lpKnob"), 20000.0f); } },

        { "values are snapped to the interval and clamped to the range", noChange,
          []
          {
              // 2.6 snaps to 3, -400 is raised to the lower end at -100, and 1e9 is lowered to the
              // upper end at 20000.
              auto w = rootWithChildren (3);
              w.paramNode ("modelKnob", 2.6).paramNode ("drymixKnob", -400.0).paramNode ("lpKnob", 1e9);
              return w.bytes;
          },
          [] (OstemarAudioProcessor& p)
          {
              EXPECT_EQ (qmtest::raw (p, "modelKnob"), 3.0f);
              EXPECT_EQ (qmtest::raw (p, "drymixKnob"), -100.0f);
              EXPECT_EQ (qmtest::raw (p, "lpKnob"), 20000.0f);
          } },

        { "a node naming no parameter is left out and changes nothing", changeLowPass,
          []
          {
              auto w = rootWithChildren (1);
              w.paramNode ("noSuchKnob", 3.0);
              return w.bytes;
          },
          [=] (OstemarAudioProcessor& p)
          {
              lowPassStillChanged (p);
              EXPECT_FALSE (childIds (p).contains ("noSuchKnob"));
              // The unknown node is gone and the 13 parameters, none of which the blob names, have
              // their nodes.
              EXPECT_EQ (p.apvts->state.getNumChildren(), 13);
          } },

        { "a root of another type is accepted and written back", noChange,
          []
          {
              auto w = rootWithChildren (1, "SomethingElse");
              w.paramNode ("driveKnob", 0.2);
              return w.bytes;
          },
          [] (OstemarAudioProcessor& p)
          {
              EXPECT_NEAR (qmtest::raw (p, "driveKnob"), 0.2f, 1e-6f);
              // The type name is the first thing in a blob, so its first letter shows which root
              // was written back.
              EXPECT_EQ (stateOf (p)[0], 'S');
          } },

        { "no bytes change nothing", changeLowPass, [] { return std::vector<uint8_t>(); }, lowPassStillChanged },

        { "a blob beginning with a zero byte changes nothing", changeLowPass,
          [] {
              // A zero first byte ends the type name before it starts, leaving a root without a
              // type.
              return std::vector<uint8_t>{ 0x00, 0x01, 0x02, 0x03 };
          },
          lowPassStillChanged },

        { "a blob cut short applies what was read before the cut", changeLowPass,
          []
          {
              auto w = rootWithChildren (13);
              w.paramNode ("driveKnob", 0.25).paramNode ("drymixKnob", -20.0);
              // Copied before the third node is added, so the size of this copy is also the offset
              // at which that node starts in the writer.
              auto bytes = w.bytes;
              w.paramNode ("hpKnob", 300.0);
              // 20 bytes of the third node reach to the last letter of "hpKnob", just before its
              // terminating zero, so the value 300 is not in the data.
              bytes.insert (bytes.end(), w.bytes.begin() + (long)bytes.size(),
                            w.bytes.begin() + (long)bytes.size() + 20);
              return bytes;
          },
          [=] (OstemarAudioProcessor& p)
          {
              EXPECT_EQ (qmtest::raw (p, "driveKnob"), 0.25f);
              EXPECT_EQ (qmtest::raw (p, "drymixKnob"), -20.0f);
              // Still at 20, as the value was cut off. "lpKnob" has no node in the blob and keeps
              // its 5000.
              EXPECT_EQ (qmtest::raw (p, "hpKnob"), 20.0f);
              lowPassStillChanged (p);
          } },

        { "a negative child count ends the tree there", changeLowPass,
          []
          {
              qmtest::StateBlobWriter w;
              // The count is written as 0x81 0x03: one magnitude byte with the sign in bit 7. The
              // intact node behind it is bait, and reading it would set "lpKnob" to 9000.
              w.name ("QuillMere").count (0).count (-3).paramNode ("lpKnob", 9000.0);
              return w.bytes;
          },
          lowPassStillChanged },

        { "a value that is not a number counts as missing", changeLowPass,
          []
          {
              auto w = rootWithChildren (2);
              // The second node checks that reading goes on normally after the NaN.
              w.paramNode ("lpKnob", std::nan ("")).paramNode ("driveKnob", 0.3);
              return w.bytes;
          },
          [] (OstemarAudioProcessor& p)
          {
              EXPECT_EQ (qmtest::raw (p, "lpKnob"), 20000.0f);
              EXPECT_NEAR (qmtest::raw (p, "driveKnob"), 0.3f, 1e-6f);
          } },

        { "an id that is not a number names no parameter", changeLowPass,
          []
          {
              auto w = rootWithChildren (1);
              // Built by hand because paramNode writes its ID as text. The closing zero is the
              // node's child count.
              w.name ("PARAM").count (2).name ("id").doubleValue (std::nan ("")).name ("value").doubleValue (1.0);
              w.count (0);
              return w.bytes;
          },
          lowPassStillChanged },

        { "a property count far beyond the data ends the read without hanging", changeLowPass,
          []
          {
              qmtest::StateBlobWriter w;
              // Announces over two billion properties and supplies one. A loop that ran to the
              // announced count after the data had ended would hang here.
              w.name ("QuillMere").count (0x7FFFFFFF).name ("x").textValue ("y");
              return w.bytes;
          },
          [=] (OstemarAudioProcessor& p)
          {
              lowPassStillChanged (p);
              // The one complete property is kept even though the read ended early.
              EXPECT_EQ (p.apvts->state.getProperty ("x").toString(), "y");
          } },

        { "a child count far beyond the data reserves nothing and keeps the children read", noChange,
          []
          {
              qmtest::StateBlobWriter w;
              // Reserving room for the announced children up front would ask for a huge
              // allocation; the single real node must still be applied.
              w.name ("QuillMere").count (0).count (0x7FFFFFFF).paramNode ("hpKnob", 700.0);
              return w.bytes;
          },
          [] (OstemarAudioProcessor& p) { EXPECT_EQ (qmtest::raw (p, "hpKnob"), 700.0f); } },

        { "binary and array values claiming gigabytes read only what is there", changeLowPass,
          []
          {
              qmtest::StateBlobWriter w;
              // The value claims almost 2 GB but holds its type marker and three bytes. The data
              // ends inside it, so the second announced property never comes.
              w.name ("QuillMere").count (2).name ("binary").count (0x7FFFFFF0).raw ({ 0x08, 1, 2, 3 });
              return w.bytes;
          },
          [=] (OstemarAudioProcessor& p)
          {
              lowPassStillChanged (p);
              EXPECT_EQ (p.apvts->state.getProperty ("binary").getBinaryData()->getSize(), 3u);
          } },

        { "an array claiming two billion elements reads only what is there", changeLowPass,
          []
          {
              qmtest::StateBlobWriter w;
              // After the marker come a length byte of 4 and four magnitude bytes, least
              // significant first: 0x7FFFFFFF elements, of which one follows.
              w.name ("QuillMere").count (1).name ("list").count (6).raw ({ 0x07, 0x04, 0xFF, 0xFF, 0xFF, 0x7F });
              w.boolValue (true);
              return w.bytes;
          },
          [=] (OstemarAudioProcessor& p)
          {
              lowPassStillChanged (p);
              ASSERT_TRUE (p.apvts->state.getProperty ("list").isArray());
              EXPECT_EQ (p.apvts->state.getProperty ("list").size(), 1);
          } },

        { "nesting deeper than any real state ends the read there", changeLowPass,
          []
          {
              qmtest::StateBlobWriter w;
              // Each level announces one child, which is the next level, and the innermost child
              // is absent. A reader recursing without a depth limit would nest 100000 calls and
              // could exhaust the stack.
              for (int i = 0; i < 100000; ++i)
                  w.name ("N").count (0).count (1);
              return w.bytes;
          },
          lowPassStillChanged },
    };
}

TEST (StateBlob, RestoreCases)
{
    // A new processor per case keeps one case's changes out of the next.
    for (const auto& c : restoreCases())
    {
        SCOPED_TRACE (c.name);
        OstemarAudioProcessor processor;
        c.before (processor);
        restore (processor, c.blob());
        c.check (processor);
    }
}

TEST (StateBlob, RestoringBeforeTheFirstBlockChoosesItsModel)
{
    OstemarAudioProcessor processor;
    auto w = qmtest::defaultRoot (1);
    w.paramNode ("modelKnob", 4.0);
    // Restored before prepareToPlay and the first block, so the block must load the model the blob
    // names and not the default, index 0.
    restore (processor, w.bytes);

    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    qmtest::renderBlock (processor, buffer);

    // Loading the same file directly gives weights to compare with, as the dense bias identifies
    // the model.
    RT_LSTM model4;
    model4.load_json (processor.modelFiles[4].getFullPathName().toRawUTF8());
    EXPECT_EQ (processor.modelL.oneInputModel.denseBias, model4.oneInputModel.denseBias);
}

// Serialises a tree with the framework's writer. Comparing these bytes compares types, property
// order, values and children in one step.
std::vector<uint8_t> bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    auto* data = static_cast<const uint8_t*> (stream.getData());
    // The braces call the vector's constructor for a pointer range, copying the data before the
    // stream goes away.
    return { data, data + stream.getDataSize() };
}

// Every kind of value the stream format knows, nested children included.
std::vector<uint8_t> blobWithEveryValueKind()
{
    juce::ValueTree root ("Root");
    root.setProperty ("int", 42, nullptr);
    // Needs more than 32 bits, so it cannot pass as an int.
    root.setProperty ("int64", (juce::int64)1 << 40, nullptr);
    root.setProperty ("double", -2.5, nullptr);
    root.setProperty ("true", true, nullptr);
    root.setProperty ("false", false, nullptr);
    root.setProperty ("text", "hello", nullptr);
    root.setProperty ("binary", juce::var (juce::MemoryBlock ("\x01\x02\x03", 3)), nullptr);
    // Mixes element types and nests an array, so the reader has to handle array values
    // recursively.
    root.setProperty ("array", juce::Array<juce::var>{ 1, "two", juce::Array<juce::var>{ 3.0 } }, nullptr);
    juce::ValueTree child ("Child");
    child.setProperty ("value", 0.5, nullptr);
    child.appendChild (juce::ValueTree ("Grandchild"), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("Second"), nullptr);
    return bytesOf (root);
}

// Where an array value is cut short the framework pads it with as many empty elements as its count
// claims (up to two billion); the reader leaves them out. Everywhere else the trees are identical.
bool cutsInsideArrayValue (const std::vector<uint8_t>& blob, size_t length)
{
    // Finds the property by its name in the raw bytes. The default blob has no such text, so none
    // of its lengths are skipped.
    const std::string marker ("array");
    const auto it = std::search (blob.begin(), blob.end(), marker.begin(), marker.end());
    if (it == blob.end())
        return false;
    // Steps over the name and its terminating zero to the size prefix of the value.
    const auto valueStart = (size_t)(it - blob.begin()) + marker.size() + 1;
    // The prefix is one length byte and one size byte, which holds while the array takes fewer
    // than 256 bytes. The value ends that many bytes after the prefix.
    const auto valueEnd = valueStart + 2 + blob[valueStart + 1];
    // Starts where the cut leaves at least part of the element count behind the type marker. The
    // full value, at valueEnd, is not skipped.
    return length > valueStart + 3 && length < valueEnd;
}

TEST (StateBlobReader, ReadsWholeAndCutShortBlobsExactlyAsTheFrameworkDoes)
{
    for (const auto& blob : { qmtest::defaultBlob(), blobWithEveryValueKind() })
    {
        // Tries the blob cut after each byte, so names, size prefixes and values are all
        // interrupted at each possible place; the last pass reads it whole.
        for (size_t length = 1; length <= blob.size(); ++length)
        {
            if (cutsInsideArrayValue (blob, length))
                continue;

            SCOPED_TRACE (length);
            const auto ours = StateBlobReader::read (blob.data(), length);
            const auto framework = juce::ValueTree::readFromData (blob.data(), length);
            // Validity is compared first, since a very short cut may yield no tree at all and
            // there is then nothing to serialise.
            ASSERT_EQ (ours.isValid(), framework.isValid());
            if (framework.isValid())
                ASSERT_EQ (bytesOf (ours), bytesOf (framework));
        }
    }
}

TEST (StateBlobReader, TextThatIsNotUtf8SurvivesAWriteAndARead)
{
    qmtest::StateBlobWriter w;
    // Places stray bytes in a property name, in a text value and in a child's type name. The
    // value's size of 4 counts the marker, two characters and the terminating zero.
    w.name ("Root").count (1).raw ({ 'i', 'd', 0xF0, '?', 0 }).count (4).raw ({ 0x05, 0xC3, 'x', 0 });
    w.count (1).raw ({ 'C', 0xFF, 0 }).count (0).count (0);
    const auto first = StateBlobReader::read (w.bytes.data(), w.bytes.size());
    const auto written = bytesOf (first);
    const auto second = StateBlobReader::read (written.data(), written.size());

    ASSERT_EQ (first.getNumChildren(), 1);
    // The stray 0xF0 is read as the character with that code, and the "?" after it is not
    // swallowed as part of a multi-byte sequence.
    EXPECT_EQ (first.getPropertyName (0).toString(), juce::String ("id") + juce::String::charToString (0xF0) + "?");
    // After one write the text is stable: reading and writing it again gives the same bytes.
    EXPECT_EQ (bytesOf (second), written);
}

TEST (StateBlobReader, LeavesOutArrayElementsBeyondTheData)
{
    qmtest::StateBlobWriter w;
    // The array claims three elements and the data holds one, the boolean true.
    w.name ("Root").count (1).name ("list").count (4).raw ({ 0x07, 0x01, 0x03 }).boolValue (true);
    const auto tree = StateBlobReader::read (w.bytes.data(), w.bytes.size());
    ASSERT_TRUE (tree.getProperty ("list").isArray());
    // A size of 3 would mean that the reader had padded the array with empty elements.
    EXPECT_EQ (tree.getProperty ("list").size(), 1);
    EXPECT_TRUE ((bool)tree.getProperty ("list")[0]);
}
} // namespace
