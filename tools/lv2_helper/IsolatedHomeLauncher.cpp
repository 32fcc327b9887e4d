// Runs JUCE's LV2 manifest generator with HOME (and the XDG folders) inside the build tree.
// The generator loads the plug-in, and the plug-in's constructor creates its preset folder under the
// user's documents folder; a build must not leave anything in the builder's own folders.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QM_REAL_HELPER
 #error "QM_REAL_HELPER must name the manifest generator"
#endif
#ifndef QM_ISOLATED_HOME
 #error "QM_ISOLATED_HOME must name the folder to use as HOME"
#endif

int main (int argc, char** argv)
{
    const std::string home = QM_ISOLATED_HOME;
    ::mkdir (home.c_str(), 0700);

    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv ("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::unsetenv ("XDG_DOCUMENTS_DIR");

    argv[0] = const_cast<char*> (QM_REAL_HELPER);
    ::execv (QM_REAL_HELPER, argv);
    std::perror ("execv " QM_REAL_HELPER);
    return 127;
}
