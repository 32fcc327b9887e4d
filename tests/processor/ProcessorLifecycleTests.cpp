// Host-facing operations, bus layouts and the private folder of model files.
#include "ProcessorTestSupport.h"
#include "../editor/EditorTestSupport.h"

#include <gtest/gtest.h>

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
    qmtest::setRaw (processor, "driveKnob", 0.3f);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (5), "");
    EXPECT_NEAR (qmtest::raw (processor, "driveKnob"), 0.3f, 1e-6f);
}

TEST (ProcessorHostFacing, CreatesAnEditor)
{
    // The editor reads and writes the settings file shared by all users: take its lock like every
    // other test that opens an editor.
    qmtest::EditorSettingsGuard settingsGuard;
    OstemarAudioProcessor processor;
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
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (ProcessorModelFiles, SixFilesInAPrivateFolderUnderTheTemporaryFolder)
{
    OstemarAudioProcessor processor;
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    ASSERT_EQ (processor.modelFiles.size(), 6u);
    EXPECT_TRUE (processor.modelFolder.isAChildOf (temp));

    struct stat info
    {
    };
    ASSERT_EQ (::stat (processor.modelFolder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, ::getuid());

    const auto sources = qmtest::embeddedModelSources();
    for (size_t i = 0; i < 6; ++i)
    {
        const auto& file = processor.modelFiles[i];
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
    ASSERT_NE (first->modelFolder, second->modelFolder);

    const auto firstFolder = first->modelFolder;
    const auto firstFiles = first->modelFiles;

    ::testing::internal::CaptureStderr();
    first.reset();
    const auto log = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE (firstFolder.exists());
    juce::String expectedLog;
    for (const auto& f : firstFiles)
        expectedLog << "Deleted file: " << f.getFullPathName() << "\n";
    EXPECT_EQ (juce::String (log), expectedLog);

    for (const auto& f : second->modelFiles)
        EXPECT_TRUE (f.existsAsFile());

    auto third = std::make_unique<OstemarAudioProcessor>();
    EXPECT_NE (third->modelFolder, firstFolder);
    EXPECT_NE (third->modelFolder, second->modelFolder);
}

TEST (ProcessorModelFiles, AFileThatIsAlreadyGoneStillCountsAsDeletedAndAFolderInItsPlaceFails)
{
    auto processor = std::make_unique<OstemarAudioProcessor>();
    const auto files = processor->modelFiles;
    files[1].deleteFile();
    files[2].deleteFile();
    files[2].createDirectory();
    files[2].getChildFile ("keep").create();

    ::testing::internal::CaptureStderr();
    processor.reset();
    const juce::String log (::testing::internal::GetCapturedStderr());

    EXPECT_TRUE (log.contains ("Deleted file: " + files[1].getFullPathName() + "\n"));
    EXPECT_TRUE (log.contains ("Failed to delete file: " + files[2].getFullPathName() + "\n"));
    EXPECT_TRUE (log.contains ("Deleted file: " + files[5].getFullPathName() + "\n"));
    files[2].getParentDirectory().deleteRecursively();
}

TEST (ProcessorModelFiles, WithoutAUsableTemporaryFolderNothingIsWrittenAndNothingBreaks)
{
    const auto unusable = qmtest::testHome().getChildFile ("no-such-folder/deeper");
    const juce::String previous (std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "");
    ::setenv ("TMPDIR", unusable.getFullPathName().toRawUTF8(), 1);
    auto processor = std::make_unique<OstemarAudioProcessor>();
    previous.isEmpty() ? ::unsetenv ("TMPDIR") : ::setenv ("TMPDIR", previous.toRawUTF8(), 1);

    EXPECT_EQ (processor->modelFiles.size(), 6u);
    EXPECT_FALSE (unusable.exists());
    EXPECT_FALSE (processor->loadConfig (processor->modelFiles[0]));

    processor->prepareToPlay (48000.0, 128);
    auto block = qmtest::guitarLikeSignal (2, 128, 48000.0);
    qmtest::renderBlock (*processor, block);
    EXPECT_FALSE (processor->isModelLoaded);

    ::testing::internal::CaptureStderr();
    processor.reset();
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE (unusable.exists());
}

TEST (ProcessorModelFiles, LeavesNothingInTheDocumentsFolderButThePresets)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    {
        OstemarAudioProcessor processor;
    }
    juce::Array<juce::File> everything;
    for (const auto& entry : juce::RangedDirectoryIterator (documents, true, "*", juce::File::findFilesAndDirectories))
        everything.add (entry.getFile());

    for (const auto& f : everything)
        EXPECT_TRUE (f == documents.getChildFile ("Halvorsand") || f.isAChildOf (documents.getChildFile ("Halvorsand")))
            << f.getFullPathName();
    EXPECT_TRUE (documents.getChildFile ("Halvorsand/Presets/QuillMere/Default.qvk").existsAsFile());
}
} // namespace
