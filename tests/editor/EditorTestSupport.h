#pragma once

#include "ParameterHelpers.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qmtest
{
// The editor's settings file common to all users lies outside the test's private HOME, and test
// processes run in parallel: every test that opens an editor holds this machine-wide lock (the same
// lock file the real-window script takes with flock(1)) and removes both settings files before and
// after.
class EditorSettingsGuard
{
public:
    static constexpr const char* lockPath = "/var/tmp/quillmere-editor-settings.lock";

    EditorSettingsGuard()
    {
        lockFile = ::open (lockPath, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (lockFile >= 0)
            ::flock (lockFile, LOCK_EX);
        removeSettingsFiles();
    }

    ~EditorSettingsGuard()
    {
        removeSettingsFiles();
        if (lockFile >= 0)
            ::close (lockFile);
    }

    static juce::PropertiesFile::Options options()
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "QuillMere";
        o.filenameSuffix = "settings";
        o.osxLibrarySubFolder = "Application Support";
        o.commonToAllUsers = true;
        o.millisecondsBeforeSaving = 3000;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        return o;
    }

    static juce::File commonFile() { return options().getDefaultFile(); }

    static juce::File userFile()
    {
        auto o = options();
        o.commonToAllUsers = false;
        return o.getDefaultFile();
    }

    // Writes "sizeRatio" as text into the file the editor will read (the common one when writable).
    static void storeSizeRatioText (const juce::String& text)
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (options());
        auto* file = properties.getCommonSettings (true);
        ASSERT_NE (file, nullptr);
        file->setValue ("sizeRatio", text);
        ASSERT_TRUE (file->saveIfNeeded());
    }

private:
    static void removeSettingsFiles()
    {
        commonFile().deleteFile();
        userFile().deleteFile();
    }

    int lockFile = -1;
};

// Records which models the processor loads, in order, through its load notification.
class ModelLoadWatcher
{
public:
    explicit ModelLoadWatcher (OstemarAudioProcessor& p)
        : processor (p)
    {
        processor.loadConfig (processor.modelFiles[0]);
        processor.onModelLoad = [this] (int modelIndex)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            loads.push_back (modelIndex);
        };
    }

    ~ModelLoadWatcher() { processor.onModelLoad = nullptr; }

    bool isWatching() const { return processor.onModelLoad != nullptr; }

    // Indices into modelFiles of the models loaded since the last call.
    std::vector<int> takeLoads()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (loads, {});
    }

private:
    OstemarAudioProcessor& processor;
    std::mutex mutex;
    std::vector<int> loads;
};

// A processor's blocks on their own thread, the way a host's audio thread runs them.
class RunningAudio
{
public:
    explicit RunningAudio (OstemarAudioProcessor& p)
        : processor (p)
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        thread = std::thread ([this] { run(); });
    }

    ~RunningAudio()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        float phase = 0.0f;
        while (running)
        {
            for (int i = 0; i < 256; ++i, phase += 0.05f)
                buffer.setSample (0, i, 0.5f * std::sin (phase)), buffer.setSample (1, i, 0.25f * std::sin (phase));
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                if (! processor.isSuspended())
                    processor.processBlock (buffer, midi);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    OstemarAudioProcessor& processor;
    std::atomic<bool> running{ true };
    std::thread thread;
};

// A processor and an editor on it, with the settings files guarded.
class EditorTest : public ::testing::Test
{
protected:
    // Opens the editor as a host's wrapper does, so the processor knows its editor is open, and lets
    // every film strip arrive: the window as the user sees it once filled in.
    void openEditor()
    {
        openEditorWithStripsOnTheirWay();
        editor->pictures->finishDecoding();
    }

    // The window as it first shows: background and buttons drawn, strips possibly still decoding.
    void openEditorWithStripsOnTheirWay()
    {
        editor.reset (dynamic_cast<OstemarAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    }

    void closeEditor()
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void TearDown() override { closeEditor(); }

    EditorSettingsGuard settingsGuard;
    OstemarAudioProcessor processor;
    std::unique_ptr<OstemarAudioProcessorEditor> editor;
};

// Resources as committed, read independently of the code under test.
inline juce::Image loadResourceImage (const juce::String& relativePath)
{
    return juce::ImageFileFormat::loadFrom (juce::File (QM_SOURCE_DIR "/Resources").getChildFile (relativePath));
}

// One frame of a vertical strip, copied out as an ARGB image.
inline juce::Image stripFrame (const juce::Image& strip, int frameIndex, int frameHeight)
{
    return strip.getClippedImage ({ 0, frameIndex * frameHeight, strip.getWidth(), frameHeight })
        .convertedToFormat (juce::Image::ARGB);
}

// Counts pixels of the area of a painted image that differ from the expected image placed at its origin.
inline int countDifferentPixels (const juce::Image& painted, const juce::Image& expected, juce::Point<int> origin = {})
{
    int different = 0;
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            if (painted.getPixelAt (origin.x + x, origin.y + y).getARGB() != expected.getPixelAt (x, y).getARGB())
                ++different;
    return different;
}

inline bool isTransparent (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Outside a standalone app JUCE leaves X error handling to the host, and Xlib's default handler ends
// the process; on a bare X server without a window manager some atoms JUCE sets on new windows do
// not exist yet. A host keeps going after such an error, and so does the test process.
inline void tolerateXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    static const bool installed = []
    {
        auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY);
        if (library == nullptr)
            return false;
        auto* setHandler = reinterpret_cast<SetHandler> (::dlsym (library, "XSetErrorHandler"));
        if (setHandler == nullptr)
            return false;
        setHandler ([] (void*, void*) { return 0; });
        return true;
    }();
    juce::ignoreUnused (installed);
}

inline bool hasDisplay()
{
    tolerateXErrors();
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// Tests of modal dialogs need a display. Without one they fail rather than skip: a skipped dialog
// test would look like a passed one in CI, which always provides a virtual display.
#define QM_REQUIRE_DISPLAY() ASSERT_TRUE (qmtest::hasDisplay()) << "needs a display: run under xvfb-run"

// Finds the first component of type T among the currently modal components and their children.
template <typename T>
T* findInModalComponents()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < manager->getNumModalComponents(); ++i)
    {
        auto* modal = manager->getModalComponent (i);
        if (auto* found = dynamic_cast<T*> (modal))
            return found;

        std::vector<juce::Component*> pending{ modal };
        while (! pending.empty())
        {
            auto* c = pending.back();
            pending.pop_back();
            if (auto* found = dynamic_cast<T*> (c))
                return found;
            for (auto* child : c->getChildren())
                pending.push_back (child);
        }
    }
    return nullptr;
}

// Answers the next file dialog from inside its modal loop, through the dialog's own widgets: types
// the given name (a plain name or a full path) and presses the dialog's action button, or presses
// Cancel when the name is empty. Gives up after a few seconds so a test cannot hang.
class FileDialogAnswerer : private juce::Timer
{
public:
    explicit FileDialogAnswerer (juce::String nameToChoose)
        : name (std::move (nameToChoose))
    {
        startTimer (20);
    }

    ~FileDialogAnswerer() override { stopTimer(); }

    juce::String seenTitle;
    juce::File seenStartFolder;
    bool answered = false;

private:
    void timerCallback() override
    {
        auto* box = findInModalComponents<juce::FileChooserDialogBox>();
        auto* browser = findInModalComponents<juce::FileBrowserComponent>();

        if (box == nullptr || browser == nullptr)
        {
            if (++ticks > 250)
                giveUp();
            return;
        }

        stopTimer();
        seenTitle = box->getName();
        seenStartFolder = browser->getRoot();

        if (name.isNotEmpty())
            browser->setFileName (name);

        const auto buttonText = name.isEmpty() ? juce::String ("Cancel") : browser->getActionVerb();
        if (auto* button = findButton (*box, buttonText))
        {
            answered = true;
            button->triggerClick();
        }
        else
        {
            box->exitModalState (0);
        }
    }

    static juce::Button* findButton (juce::Component& root, const juce::String& text)
    {
        std::vector<juce::Component*> pending{ &root };
        while (! pending.empty())
        {
            auto* c = pending.back();
            pending.pop_back();
            if (auto* button = dynamic_cast<juce::TextButton*> (c);
                button != nullptr && button->getButtonText() == text)
                return button;
            for (auto* child : c->getChildren())
                pending.push_back (child);
        }
        return nullptr;
    }

    void giveUp()
    {
        stopTimer();
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (0);
    }

    juce::String name;
    int ticks = 0;
};
} // namespace qmtest
