#pragma once

#include <JuceHeader.h>

// Owns the preset folder and writes preset files: the processor's state blob under the preset's name.
// Its members are public because the preset box and the editor's preset buttons work on them directly.
class ProcessorPresetManager
{
public:
    ProcessorPresetManager (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState* parameterTree,
                            const juce::File& folder, const juce::String& extension);

    // Saves the current state to file; an empty file asks the user with a save dialog first.
    // listenerToExclude is not told of the two preset properties this sets.
    void savePresetInternal (juce::ValueTree::Listener* listenerToExclude, juce::File file);

    // The file the save dialog proposes: the first free "New Preset", "New Preset(2)", ... in the folder.
    juce::File proposeNewPresetFile() const;

    static constexpr int saveDialogFlags = juce::FileBrowserComponent::saveMode |
                                           juce::FileBrowserComponent::canSelectFiles |
                                           juce::FileBrowserComponent::warnAboutOverwriting;

    juce::AudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState* apvts;
    juce::Identifier presetModifiedId;
    juce::Identifier currentPresetId;
    juce::Array<juce::File> presetFiles;
    juce::File presetDirectory;
    juce::String presetExtension;

private:
    juce::File askForFileToSave() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorPresetManager)
};
