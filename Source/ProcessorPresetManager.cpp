#include "ProcessorPresetManager.h"

ProcessorPresetManager::ProcessorPresetManager (juce::AudioProcessor& processor,
                                                juce::AudioProcessorValueTreeState* parameterTree,
                                                const juce::File& folder, const juce::String& extension)
    : audioProcessor (processor)
    , apvts (parameterTree)
    , presetModifiedId ("Preset_Has_Been_Modified")
    , currentPresetId ("Current_Selected_Preset")
    , presetDirectory (folder)
    , presetExtension (extension)
{
    if (! presetDirectory.exists())
        presetDirectory.createDirectory();

    apvts->state.setProperty (currentPresetId, "Default", nullptr);
    apvts->state.setProperty (presetModifiedId, false, nullptr);

    // A Default the user has overwritten stays theirs.
    const auto defaultFile = presetDirectory.getChildFile ("Default" + presetExtension);

    if (! defaultFile.existsAsFile())
        savePresetInternal (nullptr, defaultFile);
}

juce::File ProcessorPresetManager::proposeNewPresetFile() const
{
    return presetDirectory.getNonexistentChildFile ("New Preset", presetExtension, true);
}

juce::File ProcessorPresetManager::askForFileToSave() const
{
    juce::FileChooser chooser ("Choose output file location...", proposeNewPresetFile(), "*" + presetExtension);

    if (! chooser.showDialog (saveDialogFlags, nullptr))
        return {};

    return chooser.getResult();
}

void ProcessorPresetManager::savePresetInternal (juce::ValueTree::Listener* listenerToExclude, juce::File file)
{
    if (file == juce::File())
    {
        file = askForFileToSave();

        if (file == juce::File())
            return;
    }

    // The output stream appends to an existing file; the preset must hold the new blob only.
    if (file.existsAsFile())
        file.deleteFile();

    // Pending parameter values go into the tree before the two properties: the save below flushes them
    // too, and a value landing after the properties would mark the new preset modified at once.
    apvts->copyState();

    apvts->state.setPropertyExcludingListener (listenerToExclude, currentPresetId, file.getFileNameWithoutExtension(),
                                               nullptr);
    apvts->state.setPropertyExcludingListener (listenerToExclude, presetModifiedId, false, nullptr);

    juce::MemoryBlock blob;
    audioProcessor.getStateInformation (blob);

    juce::FileOutputStream stream (file, 16384);

    if (stream.openedOk() && ! blob.isEmpty())
        stream.write (blob.getData(), blob.getSize());
}
