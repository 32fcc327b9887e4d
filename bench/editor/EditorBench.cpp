// Editor costs: decoding every picture one after the other (the way the editor once opened), opening
// the editor (constructor to first paint) with no picture decoded yet and again once they are held,
// reopening after the image cache has let go of unused pictures, the resident memory of one and of
// four instances with open editors, the memory the decoded pictures take, and one meter repaint.
//
// Run by hand, under a display server or not. The process works in a private HOME; the editor's
// settings file common to all users is saved before and put back afterwards.
#include "CommonSettingsKeeper.h"
#include "PixelsWatch.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PrivateHome.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
juce::Image paintWhole (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

size_t decodedBytes (const juce::Image& image)
{
    if (! image.isValid())
        return 0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    return (size_t)pixels.lineStride * (size_t)pixels.height;
}

constexpr double mebibyte = 1024.0 * 1024.0;

using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Every picture the editor shows: background, seven knob strips, two meter strips, nine buttons.
struct EmbeddedPicture
{
    const char* data;
    int size;
};

const std::vector<EmbeddedPicture>& everyPicture()
{
    using namespace BinaryData;
    static const std::vector<EmbeddedPicture> pictures{
        { temp_binary_data_9, temp_binary_data_9Size },   { temp_binary_data_10, temp_binary_data_10Size },
        { temp_binary_data_17, temp_binary_data_17Size }, { temp_binary_data_12, temp_binary_data_12Size },
        { temp_binary_data_16, temp_binary_data_16Size }, { temp_binary_data_15, temp_binary_data_15Size },
        { temp_binary_data_5, temp_binary_data_5Size },   { temp_binary_data_8, temp_binary_data_8Size },
        { temp_binary_data_0, temp_binary_data_0Size },   { temp_binary_data_2, temp_binary_data_2Size },
        { temp_binary_data_19, temp_binary_data_19Size }, { temp_binary_data_11, temp_binary_data_11Size },
        { temp_binary_data_13, temp_binary_data_13Size }, { temp_binary_data_18, temp_binary_data_18Size },
        { temp_binary_data_20, temp_binary_data_20Size }, { temp_binary_data_1, temp_binary_data_1Size },
        { temp_binary_data_7, temp_binary_data_7Size },   { temp_binary_data_3, temp_binary_data_3Size },
        { temp_binary_data_6, temp_binary_data_6Size },
    };
    return pictures;
}

std::vector<juce::Image> knobStrips (OstemarAudioProcessorEditor& editor)
{
    return { editor.driveKnobLookAndFeel.filmStrip,   editor.drymixKnobLookAndFeel.filmStrip,
             editor.outputKnobLookAndFeel.filmStrip,  editor.intrimKnobLookAndFeel.filmStrip,
             editor.outtrimKnobLookAndFeel.filmStrip, editor.lpKnobLookAndFeel.filmStrip,
             editor.hpKnobLookAndFeel.filmStrip };
}

double residentMebibytes()
{
    long pages = 0, resident = 0;
    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (statm);
    }
    return (double)resident * (double)::sysconf (_SC_PAGESIZE) / mebibyte;
}

// Nothing decoded anywhere: no instance holds pictures and the image cache has let go of them.
void forgetEveryPicture()
{
    juce::ImageCache::releaseUnusedImages();
}

// Mean of the serial decode, for the cold open's share of it (benchmarks run in the order registered).
double serialDecodeMilliseconds = 0.0;

void BM_SerialDecodeOfEveryPicture (benchmark::State& state)
{
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (const auto& picture : everyPicture())
            benchmark::DoNotOptimize (juce::ImageFileFormat::loadFrom (picture.data, (size_t)picture.size));
        total += millisecondsSince (start);
    }
    serialDecodeMilliseconds = total / (double)state.iterations();
}
BENCHMARK (BM_SerialDecodeOfEveryPicture)->Unit (benchmark::kMillisecond)->Iterations (3);

// A fresh instance in a process that holds no picture: the constructor and the first paint, which
// shows the background and the buttons while the strips decode on the pool.
void BM_OpenEditorCold (benchmark::State& state)
{
    double open = 0.0, untilEveryStrip = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        forgetEveryPicture();
        auto processor = std::make_unique<OstemarAudioProcessor>();
        state.ResumeTiming();

        const auto start = Clock::now();
        auto editor = std::make_unique<OstemarAudioProcessorEditor> (*processor);
        benchmark::DoNotOptimize (paintWhole (*editor));
        open += millisecondsSince (start);

        state.PauseTiming();
        editor->pictures->finishDecoding();
        untilEveryStrip += millisecondsSince (start);
        editor.reset();
        processor.reset();
        forgetEveryPicture();
        state.ResumeTiming();
    }
    const auto iterations = (double)state.iterations();
    state.counters["ms_until_every_strip"] = untilEveryStrip / iterations;
    state.counters["serial_decode_ms"] = serialDecodeMilliseconds;
    if (serialDecodeMilliseconds > 0.0)
    {
        state.counters["open_share_of_serial_decode"] = open / iterations / serialDecodeMilliseconds;
        state.counters["every_strip_share_of_serial_decode"] = untilEveryStrip / iterations / serialDecodeMilliseconds;
    }
}
BENCHMARK (BM_OpenEditorCold)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_OpenEditorWarm (benchmark::State& state)
{
    OstemarAudioProcessor processor;
    OstemarAudioProcessorEditor (processor).pictures->finishDecoding();

    for (auto _ : state)
    {
        OstemarAudioProcessorEditor editor (processor);
        benchmark::DoNotOptimize (paintWhole (editor));
    }
}
BENCHMARK (BM_OpenEditorWarm)->Unit (benchmark::kMillisecond)->Iterations (10);

// Open, close, let the image cache's timeout pass, reopen: the instance still holds every picture.
void BM_ReopenAfterImageCacheTimeout (benchmark::State& state)
{
    OstemarAudioProcessor processor;
    std::vector<std::unique_ptr<qmtest::PixelsWatch>> watches;
    int decodesBefore = 0;
    {
        OstemarAudioProcessorEditor editor (processor);
        editor.pictures->finishDecoding();
        for (const auto& strip : knobStrips (editor))
            watches.push_back (std::make_unique<qmtest::PixelsWatch> (strip));
        watches.push_back (std::make_unique<qmtest::PixelsWatch> (editor.backgroundImage));
        decodesBefore = editor.pictures->decodesSoFar();
    }

    // Once for real: the cache's timer drops pictures unused for longer than its timeout (5 s by
    // default) when it next ticks (every 2 s).
    juce::MessageManager::getInstance()->runDispatchLoopUntil (7500);

    int decodesAfter = decodesBefore;
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages(); // what the timeout does, without waiting for it again
        state.ResumeTiming();

        OstemarAudioProcessorEditor editor (processor);
        benchmark::DoNotOptimize (paintWhole (editor));

        state.PauseTiming();
        decodesAfter = editor.pictures->decodesSoFar();
        state.ResumeTiming();
    }

    bool samePictures = true;
    for (const auto& watch : watches)
        samePictures = samePictures && ! watch->freed;
    state.counters["same_pictures"] = samePictures ? 1.0 : 0.0;
    state.counters["decodes_on_reopen"] = decodesAfter - decodesBefore;
}
BENCHMARK (BM_ReopenAfterImageCacheTimeout)->Unit (benchmark::kMillisecond)->Iterations (10);

// Instances in one process, each with its editor open and every picture arrived.
void BM_ResidentMemoryWithOpenEditors (benchmark::State& state)
{
    const auto instances = (size_t)state.range (0);
    forgetEveryPicture();
    const auto before = residentMebibytes();
    double after = before;
    std::set<juce::ImagePixelData*> driveStripCopies;
    int decodes = 0;

    for (auto _ : state)
    {
        std::vector<std::unique_ptr<OstemarAudioProcessor>> processors;
        std::vector<std::unique_ptr<OstemarAudioProcessorEditor>> editors;
        for (size_t i = 0; i < instances; ++i)
        {
            processors.push_back (std::make_unique<OstemarAudioProcessor>());
            editors.push_back (std::make_unique<OstemarAudioProcessorEditor> (*processors.back()));
            editors.back()->pictures->finishDecoding();
            benchmark::DoNotOptimize (paintWhole (*editors.back()));
        }
        after = residentMebibytes();
        for (auto& editor : editors)
            driveStripCopies.insert (editor->driveKnobLookAndFeel.filmStrip.getPixelData());
        decodes = editors.front()->pictures->decodesSoFar();
    }
    forgetEveryPicture();

    state.counters["resident_MiB"] = after;
    state.counters["resident_growth_MiB"] = after - before;
    state.counters["drive_strip_copies"] = (double)driveStripCopies.size();
    state.counters["decodes"] = decodes;
}
BENCHMARK (BM_ResidentMemoryWithOpenEditors)->Arg (1)->Arg (4)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_DecodedPictureMemory (benchmark::State& state)
{
    OstemarAudioProcessor processor;
    OstemarAudioProcessorEditor editor (processor);
    editor.pictures->finishDecoding();

    size_t knobs = 0;
    for (const auto& strip : knobStrips (editor))
        knobs += decodedBytes (strip);

    // The meters keep their strips privately; they are the same cached images as these.
    const auto meters = decodedBytes (juce::ImageCache::getFromMemory (BinaryData::temp_binary_data_0,
                                                                       BinaryData::temp_binary_data_0Size)) +
                        decodedBytes (juce::ImageCache::getFromMemory (BinaryData::temp_binary_data_2,
                                                                       BinaryData::temp_binary_data_2Size));
    size_t buttons = 0;
    for (const auto* button :
         { &editor.saveButton, &editor.deleteButton, &editor.previousPresetButton, &editor.nextPresetButton })
        buttons += decodedBytes (button->filmStrip);
    for (const auto* button : { &editor.overDriveButton, &editor.linkOnOfFButton })
        buttons += decodedBytes (button->filmStrip);
    for (const auto* button : { &editor.typeTbutton, &editor.typeP1button, &editor.typeP2button })
        buttons += decodedBytes (button->filmStrip);
    const auto background = decodedBytes (editor.backgroundImage);

    for (auto _ : state)
        benchmark::DoNotOptimize (knobs);

    state.counters["knob_strips_MiB"] = (double)knobs / mebibyte;
    state.counters["meter_strips_MiB"] = (double)meters / mebibyte;
    state.counters["buttons_MiB"] = (double)buttons / mebibyte;
    state.counters["background_MiB"] = (double)background / mebibyte;
    state.counters["total_MiB"] = (double)(knobs + meters + buttons + background) / mebibyte;
}
BENCHMARK (BM_DecodedPictureMemory)->Iterations (1);

// What the meter's timer costs each tick: the editor repaints the meter's rectangle, background first.
void BM_MeterRepaintAtDefaultSize (benchmark::State& state)
{
    OstemarAudioProcessor processor;
    OstemarAudioProcessorEditor editor (processor);
    editor.pictures->finishDecoding();
    processor.meterLevel = 0.5f;
    juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    const auto dirty = editor.meterLeft.getBoundsInParent();

    for (auto _ : state)
    {
        juce::Graphics g (window);
        g.reduceClipRegion (dirty);
        editor.paintEntireComponent (g, false);
    }
    state.counters["pixels"] = (double)dirty.getWidth() * dirty.getHeight();
}
BENCHMARK (BM_MeterRepaintAtDefaultSize)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    const auto home = qmtest::makePrivateHome ("quillmere-editor-bench");

    benchmark::Initialize (&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        qmtest::CommonSettingsKeeper keeper;
        benchmark::RunSpecifiedBenchmarks();
        juce::ImageCache::releaseUnusedImages();
    }
    benchmark::Shutdown();
    juce::File (home).deleteRecursively();
    return 0;
}
