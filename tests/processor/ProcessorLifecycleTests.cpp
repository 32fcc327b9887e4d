// Host-facing operations, bus layouts and the private folder of model files.
#include "ProcessorTestSupport.h"
#include "../editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
TEST (ProcessorHostFacing, AnswersTheHostsQueries)
{
    OstemarAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "QuillMere");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorHostFacing, OneUntitledProgramThatChangesNothing)
{
    OstemarAudioProcessor processor;
    // Moves the drive away from its default first, so that a program call which reset the
    // parameters would show in the last check.
    qmtest::setRaw (processor, "driveKnob", 0.3f);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Untitled");
    // Index 5 lies beyond the single program and still has to give the same name.
    EXPECT_EQ (processor.getProgramName (5), "Untitled");
    EXPECT_NEAR (qmtest::raw (processor, "driveKnob"), 0.3f, 1e-6f);
}

TEST (ProcessorHostFacing, CreatesAnEditor)
{
    // The editor reads and writes the settings file shared by all users: take its lock like every
    // other test that opens an editor.
    qmtest::EditorSettingsGuard settingsGuard;
    OstemarAudioProcessor processor;
    // The caller owns the editor. Declared after the processor and the guard, it is destroyed
    // first, then the processor, and the lock is released last.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (&editor->processor, &processor);
}

TEST (ProcessorBusLayouts, AcceptsMonoToMonoAndStereoToStereoOnly)
{
    using Set = juce::AudioChannelSet;
    struct LayoutCase
    {
        const char* name;
        Set input, output;
        bool accepted;
    };
    // The last row has as many channels as stereo but is a different channel set, so a check that
    // only counted channels would fail here.
    const LayoutCase cases[] = {
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "disabled input to stereo", Set::disabled(), Set::stereo(), false },
        { "stereo to disabled output", Set::stereo(), Set::disabled(), false },
        { "quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
        { "LCR", Set::createLCR(), Set::createLCR(), false },
        { "two discrete channels", Set::discreteChannels (2), Set::discreteChannels (2), false },
    };

    OstemarAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        // This only asks whether a layout would be accepted and applies nothing, so one processor
        // can serve all rows.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (ProcessorModelFiles, SixFilesInAPrivateFolderUnderTheTemporaryFolder)
{
    OstemarAudioProcessor processor;
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The loop below indexes six entries, so a wrong count ends the test here.
    ASSERT_EQ (processor.modelFiles.size(), 6u);
    EXPECT_TRUE (processor.modelFolder.isAChildOf (temp));

    struct stat info
    {
    };
    ASSERT_EQ (::stat (processor.modelFolder.getFullPathName().toRawUTF8(), &info), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits. 0700 leaves
    // access to the owner alone.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, ::getuid());

    const auto sources = qmtest::embeddedModelSources();
    for (size_t i = 0; i < 6; ++i)
    {
        const auto& file = processor.modelFiles[i];
        // Names count from 1 and indexes from 0: entry 0 is json1.json and must hold the same
        // bytes as the first source, t.json.
        EXPECT_EQ (file.getFileName(), "json" + juce::String ((int)i + 1) + ".json");
        EXPECT_EQ (file.getParentDirectory(), processor.modelFolder);
        juce::MemoryBlock written, embedded;
        ASSERT_TRUE (file.loadFileAsData (written)) << i;
        ASSERT_TRUE (sources[i].loadFileAsData (embedded)) << i;
        EXPECT_EQ (written, embedded) << i;
    }
}

TEST (ProcessorModelFiles, EachInstanceHasItsOwnAndRemovesOnlyItsOwn)
{
    auto first = std::make_unique<OstemarAudioProcessor>();
    auto second = std::make_unique<OstemarAudioProcessor>();
    // With a shared folder, destroying the first instance would also take the second one's files,
    // and the checks below would mean nothing.
    ASSERT_NE (first->modelFolder, second->modelFolder);

    // Folder and file names are copied now because the object that holds them is gone after the
    // reset.
    const auto firstFolder = first->modelFolder;
    const auto firstFiles = first->modelFiles;

    ::testing::internal::CaptureStderr();
    first.reset();
    const auto log = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE (firstFolder.exists());
    juce::String expectedLog;
    for (const auto& f : firstFiles)
        expectedLog << "Deleted file: " << f.getFullPathName() << "\n";
    // The whole captured text is compared, so the destructor must log one line per file in
    // modelFiles order and write nothing else to stderr.
    EXPECT_EQ (juce::String (log), expectedLog);

    for (const auto& f : second->modelFiles)
        EXPECT_TRUE (f.existsAsFile());

    // Built after the first folder was removed, to show that its name is not taken again.
    auto third = std::make_unique<OstemarAudioProcessor>();
    EXPECT_NE (third->modelFolder, firstFolder);
    EXPECT_NE (third->modelFolder, second->modelFolder);
}

TEST (ProcessorModelFiles, AFileThatIsAlreadyGoneStillCountsAsDeletedAndAFolderInItsPlaceFails)
{
    auto processor = std::make_unique<OstemarAudioProcessor>();
    const auto files = processor->modelFiles;
    files[1].deleteFile();
    // Entry 2 becomes a folder with a file inside. A plain delete cannot remove a folder that is
    // not empty, which forces the failure message.
    files[2].deleteFile();
    files[2].createDirectory();
    files[2].getChildFile ("keep").create();

    ::testing::internal::CaptureStderr();
    processor.reset();
    const juce::String log (::testing::internal::GetCapturedStderr());

    EXPECT_TRUE (log.contains ("Deleted file: " + files[1].getFullPathName() + "\n"));
    EXPECT_TRUE (log.contains ("Failed to delete file: " + files[2].getFullPathName() + "\n"));
    // Entry 5 comes after the failing one, so its message shows that the clean-up goes on past a
    // failure.
    EXPECT_TRUE (log.contains ("Deleted file: " + files[5].getFullPathName() + "\n"));
    // The undeletable entry keeps the model folder alive, so the test removes it itself.
    files[2].getParentDirectory().deleteRecursively();
}

// A temporary folder that cannot take the model files: the models play from the embedded data all the same.
struct UnusableTemp
{
    const char* name;
    std::function<juce::File()> make; // the folder TMPDIR names
    rlim_t fileSizeLimit;             // RLIM_INFINITY, or the size at which writes stop, as on a full disk
    // Whether the processor is expected to create its model folder there; it also decides if the
    // test looks for the files.
    bool folderMade;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo (const UnusableTemp& c, std::ostream* os)
{
    *os << c.name;
}

class UnusableTemporaryFolder : public ::testing::TestWithParam<UnusableTemp>
{
};

// The first block's model, then eight blocks after a switch to model 4: the fade ends and model 4 is heard.
juce::AudioBuffer<float> playModelFour (OstemarAudioProcessor& processor)
{
    processor.prepareToPlay (48000.0, 256);
    auto first = qmtest::guitarLikeSignal (2, 256, 48000.0);
    qmtest::renderBlock (processor, first);
    juce::AudioBuffer<float> out (2, 256 * 8);
    // Switching after a first block makes this a change of model during playback. Indexes count
    // from 0, so entry 4 is the fifth file.
    processor.loadConfig (processor.modelFiles[4]);
    for (int b = 0; b < 8; ++b)
    {
        // The fixed seeds 1 to 8 give every call the same input, so two runs can be compared
        // sample by sample. The signal's time starts again at 0 in each block.
        auto block = qmtest::guitarLikeSignal (2, 256, 48000.0, (unsigned)b + 1);
        qmtest::renderBlock (processor, block);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, b * 256, block, c, 0, 256);
    }
    return out;
}

TEST_P (UnusableTemporaryFolder, ModelsStillPlayAndTheFilesAreWrittenWhereTheyCanBe)
{
    const auto& c = GetParam();
    // The expected sound is rendered while TMPDIR still names a usable folder, before anything in
    // the environment changes.
    OstemarAudioProcessor usable;
    const auto expected = playModelFour (usable);

    const auto temp = c.make();
    // Remembered so that the end of the test can tell whether the processor created or removed the
    // temporary folder itself.
    const auto existed = temp.exists();
    // Copied into a string because setenv may invalidate the pointer from getenv. An empty string
    // stands for a variable that was not set.
    const juce::String previous (std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "");
    ::setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
    struct rlimit oldLimit
    {
    };
    ::getrlimit (RLIMIT_FSIZE, &oldLimit);
    // Starting from the old limits keeps the hard limit as it was; only the soft one is lowered,
    // so it can be raised again without privileges.
    auto limit = oldLimit;
    limit.rlim_cur = c.fileSizeLimit;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, as on a full disk.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    ::setrlimit (RLIMIT_FSIZE, &limit);

    // Only the construction runs under the altered environment. Limit, handler and TMPDIR are put
    // back straight away, so that playback, GoogleTest's own files and later tests are not
    // affected.
    auto processor = std::make_unique<OstemarAudioProcessor>();

    ::setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);
    previous.isEmpty() ? ::unsetenv ("TMPDIR") : ::setenv ("TMPDIR", previous.toRawUTF8(), 1);

    ASSERT_EQ (processor->modelFiles.size(), 6u);
    // Compares all 15 pairs. Playback picks its model by entry, so the entries must stay distinct
    // even where no file could be written.
    for (size_t i = 0; i < 6; ++i)
        for (size_t j = i + 1; j < 6; ++j)
            EXPECT_NE (processor->modelFiles[i], processor->modelFiles[j]) << "each entry names its own model";
    EXPECT_EQ (processor->modelFolder.isDirectory(), c.folderMade);

    const auto played = playModelFour (*processor);
    EXPECT_TRUE (processor->isModelLoaded);
    EXPECT_TRUE (qmtest::sameSamples (played, expected)) << "model 4 plays as from a usable folder";

    if (c.folderMade)
        for (const auto& f : processor->modelFiles)
            EXPECT_TRUE (f.existsAsFile()) << "written as far as the disk allowed: " << f.getFullPathName();

    ::testing::internal::CaptureStderr();
    // Destroying the processor may log, so stderr is captured and dropped here; the messages are
    // checked in other tests.
    processor.reset();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (temp.exists(), existed);
    // The path may be missing or name a plain file, and only a folder can be searched for
    // leftovers.
    if (temp.isDirectory())
        EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "QuillMere-models-*"), 0)
            << "nothing left behind";
}

// A folder this user cannot write to; root writes anywhere, so then one no one may create in.
juce::File readOnlyFolder()
{
    // Permission bits do not stop root, so the 0500 folder below, readable but not writable by its
    // owner, would not refuse it.
    if (::geteuid() == 0)
        return juce::File ("/proc");
    auto folder = qmtest::testHome().getChildFile ("read-only-temp");
    folder.createDirectory();
    ::chmod (folder.getFullPathName().toRawUTF8(), 0500);
    return folder;
}

// An ordinary writable folder. Its case counts as full through the limit of 64 * 1024 = 65536
// bytes, which applies to each file and not to the total, so the folder and its files can still be
// created.
juce::File fullFolder()
{
    auto folder = qmtest::testHome().getChildFile ("full-temp");
    folder.createDirectory();
    return folder;
}

INSTANTIATE_TEST_SUITE_P (
    Folders, UnusableTemporaryFolder,
    ::testing::Values (UnusableTemp{ "Missing",
                                     [] { return qmtest::testHome().getChildFile ("no-such-folder/deeper"); },
                                     RLIM_INFINITY, false },
                       UnusableTemp{ "AFileInItsPlace",
                                     []
                                     {
                                         // A one-character file occupies the path, so no folder
                                         // can be made at it or below it.
                                         auto file = qmtest::testHome().getChildFile ("not-a-folder");
                                         file.replaceWithText ("x");
                                         return file;
                                     },
                                     RLIM_INFINITY, false },
                       UnusableTemp{ "ReadOnly", readOnlyFolder, RLIM_INFINITY, false },
                       UnusableTemp{ "FullAfter64KiB", fullFolder, 64 * 1024, true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ProcessorModelFiles, LeavesNothingInTheDocumentsFolderButThePresets)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    {
        // The inner scope ends the processor's life before the listing, so leftovers of both
        // construction and destruction are seen.
        OstemarAudioProcessor processor;
    }
    juce::Array<juce::File> everything;
    for (const auto& entry : juce::RangedDirectoryIterator (documents, true, "*", juce::File::findFilesAndDirectories))
        everything.add (entry.getFile());

    for (const auto& f : everything)
        EXPECT_TRUE (f == documents.getChildFile ("Halvorsand") || f.isAChildOf (documents.getChildFile ("Halvorsand")))
            << f.getFullPathName();
    // The loop above also passes on an empty folder; this check makes sure that the default preset
    // was really written.
    EXPECT_TRUE (documents.getChildFile ("Halvorsand/Presets/QuillMere/Default.qvk").existsAsFile());
}
} // namespace
