#pragma once

#include "ProcessorPresetManager.h"

#include <JuceHeader.h>

#include <vector>

// The preset browser: a combo box whose menu lists the preset files of the preset folder, each
// sub-folder as a sub-menu. Choosing an item loads that preset into the processor. While the box
// exists, any other change of the parameter tree marks the current preset as modified.
//
// Menu invariant after every refresh: entry i of the manager's presetFiles is the file of the item
// with index i (counted depth-first through the sub-menus), and that item's ID is i + 1.
class PresetBox : public juce::ComboBox, public juce::ValueTree::Listener
{
public:
    explicit PresetBox (ProcessorPresetManager& manager);
    ~PresetBox() override;

    void updateValueRefs();
    void refreshMenu();
    void populateMenu (juce::PopupMenu& menu, const juce::File& folder);
    void loadSelectedPreset();

    // The first item from firstIndex on, stepping by step (+1 or -1) and wrapping, whose file still
    // exists; -1 when there is none.
    int findExistingPreset (int firstIndex, int step) const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    ProcessorPresetManager& presetManager;
    bool isLoadingPreset = false;
    int nextItemId = 1;
    juce::File presetDirectory;
    juce::String presetExtension;
    juce::Value presetModifiedValue;
    juce::Value currentPresetValue;

private:
    struct FolderIdentity
    {
        juce::String path;
        juce::uint64 device = 0, inode = 0;
        bool operator== (const FolderIdentity& other) const;
    };

    static FolderIdentity identify (const juce::File& folder);

    static bool liesWithin (const juce::String& path, const juce::String& rootPath);

    void populateMenu (juce::PopupMenu& menu, const juce::File& folder, const juce::String& rootPath,
                       std::vector<FolderIdentity>& openFolders);
    void selectCurrentPreset();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};
