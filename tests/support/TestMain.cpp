// Test entry point: every test process gets a fresh HOME and XDG folders under the system's temporary
// folder, so no test reads or writes the real user's files, and JUCE is initialised for message-thread work.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
std::string makePrivateHome()
{
    std::string pattern = "/tmp/quillmere-test-home-XXXXXX";
    if (::mkdtemp (pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

void pointUserFoldersAt (const std::string& home)
{
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv ("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::unsetenv ("XDG_DOCUMENTS_DIR");
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = makePrivateHome();
    pointUserFoldersAt (home);

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    juce::File (home).deleteRecursively();
    return result;
}
