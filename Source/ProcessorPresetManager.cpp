#include "ProcessorPresetManager.h"

#include <cstdio>
#include <optional>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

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

    currentPresetFile = defaultFile;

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

    auto& state = apvts->state;
    const auto previousName = propertyIfPresent (currentPresetId);
    const auto previousModified = propertyIfPresent (presetModifiedId);

    // Pending parameter values go into the tree before the two properties: the save below flushes them
    // too, and a value landing after the properties would mark the new preset modified at once.
    apvts->copyState();

    // The blob carries the preset's own name and a cleared marker, so both are set before it is taken.
    state.setPropertyExcludingListener (listenerToExclude, currentPresetId, file.getFileNameWithoutExtension(),
                                        nullptr);
    state.setPropertyExcludingListener (listenerToExclude, presetModifiedId, false, nullptr);

    juce::MemoryBlock blob;
    audioProcessor.getStateInformation (blob);

    if (! blob.isEmpty() && writeReplacing (file, blob))
    {
        currentPresetFile = file;
        return;
    }

    // Nothing was saved: the state still belongs to the preset it came from.
    restoreProperty (listenerToExclude, currentPresetId, previousName);
    restoreProperty (listenerToExclude, presetModifiedId, previousModified);
}

std::optional<juce::var> ProcessorPresetManager::propertyIfPresent (const juce::Identifier& property) const
{
    if (! apvts->state.hasProperty (property))
        return std::nullopt;

    return apvts->state.getProperty (property);
}

void ProcessorPresetManager::restoreProperty (juce::ValueTree::Listener* listenerToExclude,
                                              const juce::Identifier& property, const std::optional<juce::var>& value)
{
    if (value.has_value())
        apvts->state.setPropertyExcludingListener (listenerToExclude, property, *value, nullptr);
    else
        apvts->state.removeProperty (property, nullptr);
}

bool ProcessorPresetManager::writeReplacing (const juce::File& file, const juce::MemoryBlock& blob)
{
    // Written in full beside the target first, so a failed write never touches the preset already
    // there. The hidden name with another extension keeps a left-over from a crash out of the menu.
    juce::TemporaryFile temporary (
        file, file.getParentDirectory().getNonexistentChildFile ("." + file.getFileName() + "-saving", ".tmp", false));

    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);

        if (! stream.openedOk() || ! stream.write (blob.getData(), blob.getSize()))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    // The stream does not report a short write (a full disk, a size limit); the length does.
    if (temporary.getFile().getSize() != (juce::int64)blob.getSize())
        return false;

    // rename() replaces the target in one step. The framework's replace would fall back to deleting
    // the target and copying when the rename fails, which is exactly the loss this avoids.
    return std::rename (temporary.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
}

bool ProcessorPresetManager::readPresetFile (const juce::File& file, juce::MemoryBlock& destination)
{
    destination.reset();

#if ! JUCE_WINDOWS
    // A pipe or a device would block the open or never end.
    struct stat info;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
#endif

    if (file.getSize() > maxPresetFileSize)
        return false;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return false;

    // Bounded, in case the file grows between the size check and the read.
    stream.readIntoMemoryBlock (destination, (ssize_t)maxPresetFileSize + 1);

    if ((juce::int64)destination.getSize() > maxPresetFileSize)
    {
        destination.reset();
        return false;
    }

    return true;
}
