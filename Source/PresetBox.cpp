/*
 * Turns a folder tree of preset files into a nested menu and loads the item that is chosen. A
 * refresh rescans the disk and fills the menu and the manager's presetFiles in the same order, so
 * a selected index leads straight to a file. Tree changes that arrive while a preset is loading
 * are told apart from later edits by isLoadingPreset. The name and modified flag are read through
 * Value objects tied to the current tree, so they have to be bound again whenever that tree is
 * replaced.
 */
#include "PresetBox.h"

#include <algorithm>

#if ! JUCE_WINDOWS
#include <stdlib.h>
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
    // Listeners belong to this ValueTree object, not to the data it refers to, so the registration
    // outlives an assignment of another tree to state, which is reported to valueTreeRedirected.
    presetManager.apvts->state.addListener (this);
    refreshMenu();
}

PresetBox::~PresetBox()
{
    presetManager.apvts->state.removeListener (this);
}

void PresetBox::updateValueRefs()
{
    // A Value stays with the tree data it was taken from: without rebinding, both would go on
    // reading the former tree after a replacement.
    auto& state = presetManager.apvts->state;
    currentPresetValue.referTo (state.getPropertyAsValue (presetManager.currentPresetId, nullptr, true));
    presetModifiedValue.referTo (state.getPropertyAsValue (presetManager.presetModifiedId, nullptr, true));
}

void PresetBox::refreshMenu()
{
    presetManager.presetFiles.clear();
    clear (juce::sendNotificationAsync);
    populateMenu (*getRootMenu(), presetDirectory);
    // IDs run on through all nested populateMenu calls of one scan, so the counter is reset here
    // and not inside them. It restarts at 1 because a combo box takes ID 0 as "nothing selected".
    nextItemId = 1;

    selectCurrentPreset();

    if ((bool)presetModifiedValue.getValue())
    {
        // Read before setText, since a text that matches no item clears the selection: once "Lead"
        // is shown as "Lead*", the selected index is -1.
        const auto index = getSelectedItemIndex();
        const auto selectedText = index >= 0 ? getItemText (index) : juce::String();
        setText (selectedText + "*", juce::dontSendNotification);
    }
}

void PresetBox::selectCurrentPreset()
{
    // Presets in different folders may share a name: the file the current preset came from decides,
    // as long as it is listed and still carries the current name.
    const auto name = currentPresetValue.toString();
    const auto& file = presetManager.currentPresetFile;
    const auto index = presetManager.presetFiles.indexOf (file);

    if (index >= 0 && file.getFileNameWithoutExtension() == name)
        setSelectedItemIndex (index, juce::dontSendNotification);
    else
        setText (name, juce::dontSendNotification);
}

int PresetBox::findExistingPreset (int firstIndex, int step) const
{
    const auto count = presetManager.presetFiles.size();

    if (count == 0 || ! juce::isPositiveAndBelow (firstIndex, count))
        return -1;

    // Adding count keeps the index from going negative when stepping back: with 5 presets, start 0
    // and step -1 the order is 0, 4, 3, 2, 1. Counting the tries ends the search after one full
    // round.
    for (int tried = 0, index = firstIndex; tried < count; ++tried, index = (index + step + count) % count)
        if (presetManager.presetFiles.getReference (index).exists())
            return index;

    return -1;
}

void PresetBox::populateMenu (juce::PopupMenu& menu, const juce::File& folder)
{
    // The root opens the chain of folders being scanned, so a link back to it is recognised as a
    // cycle too.
    const auto root = identify (folder);
    std::vector<FolderIdentity> openFolders{ root };
    populateMenu (menu, folder, root.path, openFolders);
}

// Sub-folders are added during the scan and this folder's own presets after it, in the menu and in
// presetFiles alike. With x in a sub-folder and b directly here, x gets ID 1 and index 0, b gets
// ID 2 and index 1. Changing the order on one side only would make items load the wrong files.
void PresetBox::populateMenu (juce::PopupMenu& menu, const juce::File& folder, const juce::String& rootPath,
                              std::vector<FolderIdentity>& openFolders)
{
    struct ListedPreset
    {
        juce::String sortKey;
        juce::File file;
    };

    std::vector<ListedPreset> presets;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::yes))
    {
        const auto file = entry.getFile();

        if (file.hasFileExtension (presetExtension))
        {
            // The upper-case key makes the order ignore case. Digits are compared as characters,
            // so "Lead 10" comes before "Lead 2".
            presets.push_back ({ file.getFullPathName().toUpperCase(), file });
        }
        else if (entry.isDirectory())
        {
            const auto identity = identify (file);

            // A link out of the preset folder could reach the whole disk; only what lies inside is listed.
            if (! liesWithin (identity.path, rootPath))
                continue;

            // A folder that is already being scanned further up is a link cycle: listing it would
            // never end, so it is left out.
            if (std::find (openFolders.begin(), openFolders.end(), identity) != openFolders.end())
                continue;

            // Holds only the path from the root down to the current folder, hence the pop
            // afterwards: a folder reached through two separate links is listed twice, not
            // mistaken for a cycle.
            openFolders.push_back (identity);
            juce::PopupMenu subMenu;
            populateMenu (subMenu, file, rootPath, openFolders);
            openFolders.pop_back();

            menu.addSubMenu (file.getFileNameWithoutExtension(), subMenu, true);
        }
    }

    // Keys compared character by character; equal keys keep their scan order.
    std::stable_sort (presets.begin(), presets.end(),
                      [] (const ListedPreset& a, const ListedPreset& b) { return a.sortKey.compare (b.sortKey) < 0; });

    for (const auto& preset : presets)
    {
        menu.addItem (nextItemId++, preset.file.getFileNameWithoutExtension(), true, false);
        presetManager.presetFiles.add (preset.file);
    }
}

bool PresetBox::liesWithin (const juce::String& path, const juce::String& rootPath)
{
    // The root itself passes here and is left to the cycle check. isAChildOf compares whole folder
    // names, so "/a/presets2" does not count as inside "/a/presets".
    return path == rootPath || juce::File (path).isAChildOf (juce::File (rootPath));
}

bool PresetBox::FolderIdentity::operator== (const FolderIdentity& other) const
{
    // Both numbers zero means they were not obtained, as on Windows or after a failed stat; then
    // the path has to decide.
    if (device != 0 || inode != 0)
        return device == other.device && inode == other.inode;

    return path == other.path;
}

PresetBox::FolderIdentity PresetBox::identify (const juce::File& folder)
{
    FolderIdentity identity;
    identity.path = folder.getFullPathName();

#if ! JUCE_WINDOWS
    // The path with every link resolved, so a folder is judged by where it really is.
    if (auto* resolved = ::realpath (identity.path.toRawUTF8(), nullptr))
    {
        identity.path = juce::String::fromUTF8 (resolved);
        ::free (resolved);
    }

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
    // The earlier value is restored rather than false, so a nested call does not end the outer
    // call's loading phase.
    const auto wasLoading = isLoadingPreset;
    isLoadingPreset = true;

    const auto index = getSelectedItemIndex();

    if (index != -1)
    {
        // An index outside the list yields an empty File, which does not exist, so it leads to the
        // chooser just like a preset deleted since the last scan.
        auto file = juce::isPositiveAndBelow (index, presetManager.presetFiles.size())
                        ? presetManager.presetFiles.getReference (index)
                        : juce::File();

        if (! file.exists())
        {
            juce::FileChooser chooser ("Choose preset...", presetManager.presetDirectory, "*" + presetExtension);

            if (chooser.browseForFileToOpen())
                file = chooser.getResult();
        }

        juce::MemoryBlock data;

        if (ProcessorPresetManager::readPresetFile (file, data))
        {
            presetManager.audioProcessor.setStateInformation (data.getData(), (int)data.getSize());
            presetManager.currentPresetFile = file;
            updateValueRefs();
        }
    }

    isLoadingPreset = wasLoading;
}

void PresetBox::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (isLoadingPreset)
        return;

    // Writing the modified flag below triggers this callback again, and a new preset name is not
    // an edit of the preset.
    if (property == presetManager.currentPresetId || property == presetManager.presetModifiedId)
        return;

    auto& state = presetManager.apvts->state;

    // Only the first edit writes the flag; further ones find it set.
    if (! (bool)state.getProperty (presetManager.presetModifiedId, false))
        state.getPropertyAsValue (presetManager.presetModifiedId, nullptr).setValue (true);
}

void PresetBox::valueTreeRedirected (juce::ValueTree&)
{
    updateValueRefs();
}
