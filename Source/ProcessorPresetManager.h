#pragma once

#include <JuceHeader.h>

#include <optional>

// Owns the preset folder and writes preset files: the processor's state blob under the preset's name.
// Its members are public because the preset box and the editor's preset buttons work on them directly.
class ProcessorPresetManager
{
public:
    ProcessorPresetManager (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState* parameterTree,
                            const juce::File& folder, const juce::String& extension);

    // Saves the current state to file; an empty file asks the user with a save dialog first.
    // listenerToExclude is not told of the two preset properties this sets. The file is replaced in
    // one step; when the save fails, the file and both properties stay as they were.
    void savePresetInternal (juce::ValueTree::Listener* listenerToExclude, juce::File file);

    // Reads a preset file whole. Anything but a regular file of at most maxPresetFileSize bytes is
    // unreadable: false, and destination is left empty.
    static bool readPresetFile (const juce::File& file, juce::MemoryBlock& destination);

    // A state blob stays under 1 KiB even with a long preset name; a bigger file cannot be a preset,
    // and reading one whole could stall the editor and take gigabytes.
    static constexpr juce::int64 maxPresetFileSize = 1024 * 1024;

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

    // The file the current preset was last loaded from or saved to. Presets in different folders may
    // share a name, so the name alone cannot tell the preset box which item to show.
    juce::File currentPresetFile;

private:
    juce::File askForFileToSave() const;
    static bool writeReplacing (const juce::File& file, const juce::MemoryBlock& blob);
    std::optional<juce::var> propertyIfPresent (const juce::Identifier& property) const;
    void restoreProperty (juce::ValueTree::Listener* listenerToExclude, const juce::Identifier& property,
                          const std::optional<juce::var>& value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorPresetManager)
};
