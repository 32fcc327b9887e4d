// Preset actions with a collection of 10,000 presets in the preset folder: saving over one of them
// (what the Save button does once its dialog has returned the file: write, refresh the menu, reload
// the saved preset) and opening the editor (constructor to first paint).
//
// Run by hand. The process works in a private HOME; the editor's settings file common to all users
// is saved before and put back afterwards.
#include "CommonSettingsKeeper.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PrivateHome.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int presetCount = 10000;

// Made inside JUCE's lifetime in main.
std::unique_ptr<OstemarAudioProcessor> theProcessor;

OstemarAudioProcessor& processor()
{
    return *theProcessor;
}

juce::File presetFolder()
{
    return processor().presetManager->presetDirectory;
}

juce::File presetFile (int index)
{
    return presetFolder().getChildFile (juce::String::formatted ("Preset %05d.qvk", index));
}

void writeCollection()
{
    juce::MemoryBlock blob;
    processor().getStateInformation (blob);

    for (int i = 0; i < presetCount; ++i)
        presetFile (i).replaceWithData (blob.getData(), blob.getSize());
}

void BM_SaveOverAPresetAmong10000 (benchmark::State& state)
{
    PresetBox box (*processor().presetManager);
    const auto target = presetFile (presetCount / 2);

    for (auto _ : state)
    {
        box.presetManager.savePresetInternal (&box, target);
        box.refreshMenu();
        // The refresh's queued change reloads the saved preset.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    state.counters["presets"] = box.getNumItems();
}
BENCHMARK (BM_SaveOverAPresetAmong10000)->Unit (benchmark::kMillisecond)->Iterations (3);

juce::Image paintWhole (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

void BM_OpenEditorWith10000Presets (benchmark::State& state)
{
    juce::ImageCache::setCacheTimeout (600000);
    {
        OstemarAudioProcessorEditor warmUp (processor());
        paintWhole (warmUp);
    }

    for (auto _ : state)
    {
        OstemarAudioProcessorEditor editor (processor());
        benchmark::DoNotOptimize (paintWhole (editor));
    }
}
BENCHMARK (BM_OpenEditorWith10000Presets)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace

int main (int argc, char** argv)
{
    const auto home = qmtest::makePrivateHome ("quillmere-preset-bench");

    benchmark::Initialize (&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        qmtest::CommonSettingsKeeper keeper;
        theProcessor = std::make_unique<OstemarAudioProcessor>();
        writeCollection();
        benchmark::RunSpecifiedBenchmarks();
        theProcessor.reset();
        juce::ImageCache::releaseUnusedImages();
    }
    benchmark::Shutdown();
    juce::File (home).deleteRecursively();
    return 0;
}
