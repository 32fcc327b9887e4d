#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <stdlib.h>

namespace qmtest
{
// A fresh HOME with its XDG folders under the system's temporary folder, made the process's own
// before anything reads the environment, so no test reads or writes the real user's files.
inline std::string makePrivateHome (const char* prefix)
{
    std::string home = std::string ("/tmp/") + prefix + "-XXXXXX";
    if (::mkdtemp (home.data()) == nullptr)
        std::abort();

    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv ("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::unsetenv ("XDG_DOCUMENTS_DIR");
    return home;
}

// The whole of a test program's main: private HOME, JUCE initialised for message-thread work, every
// test, JUCE's singletons released before the leak checks at exit, and the private HOME removed.
inline int runAllTestsInPrivateHome (int argc, char** argv, const char* homePrefix)
{
    const auto home = makePrivateHome (homePrefix);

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
} // namespace qmtest
