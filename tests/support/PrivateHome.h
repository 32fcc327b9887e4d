#pragma once

#include <cstdlib>
#include <string>

#include <stdlib.h>

namespace qmtest
{
// A fresh HOME with its XDG folders under the system's temporary folder, made the process's own
// before anything reads the environment, so no test reads or writes the real user's files.
// The folder itself is removed by the caller (with JUCE's recursive delete) when the program ends.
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
} // namespace qmtest
