#pragma once

#include <JuceHeader.h>

// Ties a private folder under the temporary folder to the life of the process that made it: the folder
// holds a lock file that its maker keeps locked until it removes the folder. The kernel drops the lock
// when the process ends in any way, so a folder whose lock nobody holds has been stranded by a process
// that was killed or crashed, and any later instance may remove it.
class ModelFolderLock
{
public:
    ModelFolderLock() = default;
    ~ModelFolderLock();

    // Makes a new folder named prefix + six characters under parent, readable by this user only, and
    // locks it for as long as this object holds it. Returns the folder, or File() when none could be made.
    juce::File createLockedFolder (const juce::File& parent, const juce::String& prefix);

    // Removes the lock file and drops the lock; the caller removes the folder's other contents.
    void release();

    // Removes every folder named prefix + six characters directly under parent that belongs to this
    // user, is no symbolic link, and holds a lock file nobody holds. Folders without a lock file are
    // left alone: nothing tells whether their maker is still alive. Returns the number removed.
    static int removeStrandedFolders (const juce::File& parent, const juce::String& prefix);

    static constexpr const char* lockFileName = ".lock";

private:
    juce::File folder;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (ModelFolderLock)
};
