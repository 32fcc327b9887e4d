#pragma once

#include <JuceHeader.h>

namespace qmtest
{
// The editor remembers its size in the settings file common to all users, outside any private HOME:
// a benchmark that opens editors puts that file back as it found it.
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
} // namespace qmtest
