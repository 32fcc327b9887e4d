// Editor costs: opening it (constructor to first paint) with a cold and a warm image cache, the
// memory its decoded pictures take, and one meter repaint at the default window size.
//
// Run by hand. The process works in a private HOME; the editor's settings file common to all users
// is saved before and put back afterwards.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PrivateHome.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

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

// Made inside JUCE's lifetime in main.
std::unique_ptr<OstemarAudioProcessor> theProcessor;

OstemarAudioProcessor& processor()
{
    return *theProcessor;
}

void openAndPaint()
{
    OstemarAudioProcessorEditor editor (processor());
    benchmark::DoNotOptimize (paintWhole (editor));
}

void BM_OpenEditorColdImageCache (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();
        openAndPaint();
    }
}
BENCHMARK (BM_OpenEditorColdImageCache)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_OpenEditorWarmImageCache (benchmark::State& state)
{
    juce::ImageCache::setCacheTimeout (600000);
    openAndPaint();

    for (auto _ : state)
        openAndPaint();
}
BENCHMARK (BM_OpenEditorWarmImageCache)->Unit (benchmark::kMillisecond)->Iterations (10);

void BM_DecodedPictureMemory (benchmark::State& state)
{
    OstemarAudioProcessorEditor editor (processor());

    size_t knobs = 0;
    for (const CustomLookAndFeel2Base* lookAndFeel :
         { static_cast<CustomLookAndFeel2Base*> (&editor.driveKnobLookAndFeel),
           static_cast<CustomLookAndFeel2Base*> (&editor.drymixKnobLookAndFeel),
           static_cast<CustomLookAndFeel2Base*> (&editor.outputKnobLookAndFeel),
           static_cast<CustomLookAndFeel2Base*> (&editor.intrimKnobLookAndFeel),
           static_cast<CustomLookAndFeel2Base*> (&editor.outtrimKnobLookAndFeel),
           static_cast<CustomLookAndFeel2Base*> (&editor.lpKnobLookAndFeel),
           static_cast<CustomLookAndFeel2Base*> (&editor.hpKnobLookAndFeel) })
        knobs += decodedBytes (lookAndFeel->filmStrip);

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

    constexpr double mebibyte = 1024.0 * 1024.0;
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
    OstemarAudioProcessorEditor editor (processor());
    processor().meterLevel = 0.5f;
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

class CommonSettingsKeeper
{
public:
    CommonSettingsKeeper()
    {
        if (file.existsAsFile())
            saved = file.loadFileAsString();
    }

    ~CommonSettingsKeeper()
    {
        if (saved.isNotEmpty())
            file.replaceWithText (saved);
        else
            file.deleteFile();
    }

private:
    juce::File file{ "/var/.QuillMere/QuillMere.settings" };
    juce::String saved;
};
} // namespace

int main (int argc, char** argv)
{
    const auto home = qmtest::makePrivateHome ("quillmere-editor-bench");

    benchmark::Initialize (&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        CommonSettingsKeeper keeper;
        theProcessor = std::make_unique<OstemarAudioProcessor>();
        benchmark::RunSpecifiedBenchmarks();
        theProcessor.reset();
        juce::ImageCache::releaseUnusedImages();
    }
    benchmark::Shutdown();
    juce::File (home).deleteRecursively();
    return 0;
}
