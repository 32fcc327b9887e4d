#include "PresetBox.h"

#include <algorithm>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

PresetBox::PresetBox (ProcessorPresetManager& manager)
    : juce::ComboBox (juce::String())
    , presetManager (manager)
    , presetDirectory (manager.presetDirectory)
    , presetExtension (manager.presetExtension)
{
    setTextWhenNothingSelected ("No Preset Selected");
    setTextWhenNoChoicesAvailable ("No Presets In Directory");
    onChange = [this] { loadSelectedPreset(); };
    updateValueRefs();
    presetManager.apvts->state.addListener (this);
    refreshMenu();
}

PresetBox::~PresetBox()
{
    presetManager.apvts->state.removeListener (this);
}

void PresetBox::updateValueRefs()
{
    auto& state = presetManager.apvts->state;
    currentPresetValue.referTo (state.getPropertyAsValue (presetManager.currentPresetId, nullptr, true));
    presetModifiedValue.referTo (state.getPropertyAsValue (presetManager.presetModifiedId, nullptr, true));
}

void PresetBox::refreshMenu()
{
    presetManager.presetFiles.clear();
    clear (juce::sendNotificationAsync);
    populateMenu (*getRootMenu(), presetDirectory);
    nextItemId = 1;

    setText (currentPresetValue.toString(), juce::dontSendNotification);

    if ((bool)presetModifiedValue.getValue())
    {
        const auto index = getSelectedItemIndex();
        const auto selectedText = index >= 0 ? getItemText (index) : juce::String();
        setText (selectedText + "*", juce::dontSendNotification);
    }
}

void PresetBox::populateMenu (juce::PopupMenu& menu, const juce::File& folder)
{
    std::vector<FolderIdentity> openFolders{ identify (folder) };
    populateMenu (menu, folder, openFolders);
}

void PresetBox::populateMenu (juce::PopupMenu& menu, const juce::File& folder, std::vector<FolderIdentity>& openFolders)
{
    juce::Array<juce::File> presets;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::yes))
    {
        const auto file = entry.getFile();

        if (file.hasFileExtension (presetExtension))
        {
            addSortedPreset (presets, file);
        }
        else if (entry.isDirectory())
        {
            // A folder that is already being scanned further up is a link cycle: listing it would
            // never end, so it is left out.
            const auto identity = identify (file);

            if (std::find (openFolders.begin(), openFolders.end(), identity) != openFolders.end())
                continue;

            openFolders.push_back (identity);
            juce::PopupMenu subMenu;
            populateMenu (subMenu, file, openFolders);
            openFolders.pop_back();

            menu.addSubMenu (file.getFileNameWithoutExtension(), subMenu, true);
        }
    }

    for (const auto& preset : presets)
    {
        menu.addItem (nextItemId++, preset.getFileNameWithoutExtension(), true, false);
        presetManager.presetFiles.add (preset);
    }
}

void PresetBox::addSortedPreset (juce::Array<juce::File>& presets, const juce::File& preset) const
{
    const auto key = preset.getFullPathName().toUpperCase();

    // Behind every entry with an equal key, so equal names keep their scan order.
    int index = 0;
    while (index < presets.size() && presets.getReference (index).getFullPathName().toUpperCase().compare (key) <= 0)
        ++index;

    presets.insert (index, preset);
}

bool PresetBox::FolderIdentity::operator== (const FolderIdentity& other) const
{
    if (device != 0 || inode != 0)
        return device == other.device && inode == other.inode;

    return path == other.path;
}

PresetBox::FolderIdentity PresetBox::identify (const juce::File& folder)
{
    FolderIdentity identity;
    identity.path = folder.getFullPathName();

#if ! JUCE_WINDOWS
    struct stat info;

    if (::stat (identity.path.toRawUTF8(), &info) == 0)
    {
        identity.device = (juce::uint64)info.st_dev;
        identity.inode = (juce::uint64)info.st_ino;
    }
#endif

    return identity;
}

void PresetBox::loadSelectedPreset()
{
    const auto wasLoading = isLoadingPreset;
    isLoadingPreset = true;

    const auto index = getSelectedItemIndex();

    if (index != -1)
    {
        auto file = juce::isPositiveAndBelow (index, presetManager.presetFiles.size())
                        ? presetManager.presetFiles.getReference (index)
                        : juce::File();

        if (! file.exists())
        {
            juce::FileChooser chooser ("Choose preset...", presetManager.presetDirectory, "*" + presetExtension);

            if (chooser.browseForFileToOpen())
                file = chooser.getResult();
        }

        juce::FileInputStream stream (file);

        if (stream.openedOk())
        {
            juce::MemoryBlock data;
            stream.readIntoMemoryBlock (data);
            presetManager.audioProcessor.setStateInformation (data.getData(), (int)data.getSize());
            updateValueRefs();
        }
    }

    isLoadingPreset = wasLoading;
}

void PresetBox::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (isLoadingPreset)
        return;

    if (property == presetManager.currentPresetId || property == presetManager.presetModifiedId)
        return;

    auto& state = presetManager.apvts->state;

    if (! (bool)state.getProperty (presetManager.presetModifiedId, false))
        state.getPropertyAsValue (presetManager.presetModifiedId, nullptr).setValue (true);
}

void PresetBox::valueTreeRedirected (juce::ValueTree&)
{
    updateValueRefs();
}
