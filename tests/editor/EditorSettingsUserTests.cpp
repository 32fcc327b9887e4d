// The window size for a user without root rights, who cannot write the settings file common to all
// users. Run as root, the first test forks, drops to user nobody and runs the second test in a fresh
// copy of this program (with a private HOME of its own, like every test process).
#include "EditorTestSupport.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using qmtest::EditorSettingsGuard;

constexpr auto userTestFilter = "--gtest_filter=EditorSettingsForAUser.SizeIsKeptInTheUsersOwnFileAndReadFromThere";

// Where the test run as another user notes that it ran to its end (a filter that selects nothing passes).
constexpr auto finishedMarkerVariable = "QM_USER_SETTINGS_TEST_FINISHED";

TEST (EditorSettingsForAUser, SizeIsKeptInTheUsersOwnFileAndReadFromThere)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "needs a user without root rights; the test run as user nobody starts this one";

    const auto common = EditorSettingsGuard::commonFile();
    const auto user = EditorSettingsGuard::userFile();
    ASSERT_FALSE (user.existsAsFile());
    const auto commonBefore = common.loadFileAsString();

    // Nothing of this user's yet: the size comes from the common file (the default when it has none).
    juce::PropertiesFile commonSettings (EditorSettingsGuard::options());
    const auto firstSize = OstemarAudioProcessorEditor::initialSizeForRatio (
        commonSettings.getDoubleValue ("sizeRatio", OstemarAudioProcessorEditor::defaultSizeRatio));

    OstemarAudioProcessor processor;
    {
        OstemarAudioProcessorEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), firstSize.getWidth());
        editor.setSize (2001, 806);
    }

    EXPECT_TRUE (user.existsAsFile());
    EXPECT_EQ (common.loadFileAsString(), commonBefore);

    {
        OstemarAudioProcessorEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), 2000) << "the single-precision ratio can reopen one pixel narrower";
    }

    const auto marker = juce::SystemStats::getEnvironmentVariable (finishedMarkerVariable, {});
    if (marker.isNotEmpty())
        juce::File (marker).replaceWithText ("finished");
}

TEST (EditorSettingsForAUser, RunAsUserNobodyWithACommonFileOnlyRootMayWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "dropping to another user needs root";

    const auto* nobody = ::getpwnam ("nobody");
    ASSERT_NE (nobody, nullptr);

    EditorSettingsGuard settingsGuard;
    EditorSettingsGuard::storeSizeRatioText ("0.7");
    const auto common = EditorSettingsGuard::commonFile();
    ASSERT_TRUE (common.existsAsFile());
    const auto commonBefore = common.loadFileAsString();

    const auto marker = juce::File::createTempFile ("quillmere-user-settings-test");
    marker.deleteFile();
    ::setenv (finishedMarkerVariable, marker.getFullPathName().toRawUTF8(), 1);

    const auto uid = nobody->pw_uid;
    const auto gid = nobody->pw_gid;
    const auto pid = ::fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        // Only async-signal-safe calls between fork and exec.
        if (::setgroups (0, nullptr) != 0 || ::setgid (gid) != 0 || ::setuid (uid) != 0)
            ::_exit (126);
        ::execl ("/proc/self/exe", "quillmere_tests", userTestFilter, nullptr);
        ::_exit (127);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the test run as user nobody failed (its output is above)";
    EXPECT_TRUE (marker.existsAsFile()) << "the test run as user nobody did not run to its end";
    marker.deleteFile();
    ::unsetenv (finishedMarkerVariable);
    EXPECT_EQ (common.loadFileAsString(), commonBefore);
}
} // namespace
