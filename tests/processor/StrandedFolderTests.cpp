// Model folders left behind by instances whose process was killed: the next instance removes them,
// and nothing else.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Points TMPDIR at a fresh folder of the test's own for as long as it lives.
class PrivateTemp
{
public:
    // The old value is saved before TMPDIR is replaced, and the folder is created before the
    // variable names it. A forked child inherits the variable, so its instance works in the same
    // folder.
    PrivateTemp()
    {
        if (const char* old = std::getenv ("TMPDIR"))
            previous = old;
        folder = qmtest::testHome().getChildFile ("tmp-" + juce::String (juce::Random::getSystemRandom().nextInt()));
        folder.createDirectory();
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateTemp()
    {
        // With no saved text the variable is removed, so it is not left pointing at the deleted
        // folder.
        previous.isEmpty() ? ::unsetenv ("TMPDIR") : ::setenv ("TMPDIR", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // Counts folders directly inside by name alone, so the folder of a live instance counts as
    // much as a stranded one, and callers allow for it.
    int modelFolders() const
    {
        return folder.getNumberOfChildFiles (juce::File::findDirectories, "QuillMere-models-*");
    }

    juce::File folder;
    juce::String previous;
};

// A child process that makes an instance, says so, and waits to be killed.
pid_t forkInstanceThatWaits()
{
    int ready[2];
    if (::pipe (ready) != 0)
        return -1;

    const auto pid = ::fork();
    if (pid == 0)
    {
        ::close (ready[0]);
        // Never deleted: SIGKILL runs no destructor, so whatever the constructor put on disk stays
        // there.
        auto* processor = new OstemarAudioProcessor();
        juce::ignoreUnused (processor);
        // Sent only after the constructor has returned, so the parent does not kill the child
        // halfway through it.
        const char byte = 1;
        juce::ignoreUnused (::write (ready[1], &byte, 1));
        for (;;)
            ::pause();
    }

    ::close (ready[1]);
    char byte = 0;
    // The parent has closed its own write end, so a child that dies early gives end of file: got
    // is 0 and the result is -1 instead of an endless wait.
    const auto got = ::read (ready[0], &byte, 1);
    ::close (ready[0]);
    return got == 1 ? pid : -1;
}

TEST (StrandedModelFolders, TwentyKilledInstancesLeaveNothingOnceAnotherStarts)
{
    PrivateTemp temp;

    for (int kill = 0; kill < 20; ++kill)
    {
        const auto pid = forkInstanceThatWaits();
        ASSERT_GT (pid, 0);
        ::kill (pid, SIGKILL);
        // Once the child is reaped, its files are closed and its locks released before the next
        // instance starts.
        int status = 0;
        ::waitpid (pid, &status, 0);
        ASSERT_TRUE (WIFSIGNALED (status));
    }

    // Each instance removes what the ones killed before it left: at most the last one's folder is left.
    const auto stranded = temp.modelFolders();
    EXPECT_LE (stranded, 1);

    OstemarAudioProcessor processor;
    // The processor's own folder matches the pattern too: a count of 1 means 0 stranded.
    const auto strandedOnceAnotherStarted = temp.modelFolders() - 1;
    std::cout << "model folders stranded after 20 kills: " << stranded
              << "; once another instance has started: " << strandedOnceAnotherStarted << " besides its own\n";
    EXPECT_EQ (strandedOnceAnotherStarted, 0);
    EXPECT_TRUE (processor.modelFolder.isAChildOf (temp.folder));
}

TEST (StrandedModelFolders, AFolderOfALiveProcessStays)
{
    PrivateTemp temp;
    const auto pid = forkInstanceThatWaits();
    ASSERT_GT (pid, 0);

    {
        OstemarAudioProcessor processor;
        // One folder is the waiting child's, the other is this processor's own.
        EXPECT_EQ (temp.modelFolders(), 2) << "the other process is alive";
        ::testing::internal::CaptureStderr();
    }
    ::testing::internal::GetCapturedStderr();

    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    // The first processor is destroyed and the child is dead, so the one folder expected is this
    // instance's own.
    OstemarAudioProcessor after;
    EXPECT_EQ (temp.modelFolders(), 1);
}

// Things in the temporary folder that look like a stranded folder in some way but are not ours to remove.
TEST (StrandedModelFolders, OnlyUnlockedFoldersOfOurNameAndUserGoAndLinksAreNeverFollowed)
{
    PrivateTemp temp;
    const auto outside = qmtest::testHome().getChildFile ("outside");
    outside.createDirectory();
    const auto precious = outside.getChildFile ("precious.txt");
    precious.replaceWithText ("keep me");

    // Builds a folder with a private mode, an unlocked lock file and some content. The cases below
    // vary the name, the lock or the owner to show what decides removal.
    auto strandedFolder = [&] (const juce::String& name)
    {
        auto f = temp.folder.getChildFile (name);
        f.createDirectory();
        ::chmod (f.getFullPathName().toRawUTF8(), 0700);
        f.getChildFile (".lock").create();
        f.getChildFile ("json1.json").replaceWithText ("{}");
        return f;
    };

    const auto stranded = strandedFolder ("QuillMere-models-Ab12Cd");
    ::symlink (precious.getFullPathName().toRawUTF8(),
               stranded.getChildFile ("link-out").getFullPathName().toRawUTF8());
    ::symlink (outside.getFullPathName().toRawUTF8(),
               stranded.getChildFile ("folder-link-out").getFullPathName().toRawUTF8());

    const auto withoutLock = strandedFolder ("QuillMere-models-NoLock");
    withoutLock.getChildFile (".lock").deleteFile();
    const auto otherName = strandedFolder ("OtherPlug-models-Ab12Cd");
    // Seven characters follow the last dash where Ab12Cd has six, so matching the prefix alone
    // would take this folder too.
    const auto longerName = strandedFolder ("QuillMere-models-Ab12Cd7");
    const auto linkTarget = strandedFolder ("target-of-a-link");
    const auto link = temp.folder.getChildFile ("QuillMere-models-Link01");
    ::symlink (linkTarget.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8());
    const auto lockAsLink = strandedFolder ("QuillMere-models-LkLink");
    lockAsLink.getChildFile (".lock").deleteFile();
    ::symlink (precious.getFullPathName().toRawUTF8(), lockAsLink.getChildFile (".lock").getFullPathName().toRawUTF8());

    juce::File otherUsers;
    // Giving a folder to another user needs root; otherwise otherUsers stays an empty File and its
    // check at the end is skipped.
    if (::geteuid() == 0)
    {
        otherUsers = strandedFolder ("QuillMere-models-Nobody");
        ::chown (otherUsers.getFullPathName().toRawUTF8(), 65534, 65534);
    }

    // A lock someone holds: the folder's owner is alive.
    const auto held = strandedFolder ("QuillMere-models-Held01");
    // flock belongs to the open file description, not to the process, so this lock also stands
    // against a separate open of the file by the processor below.
    const auto heldLock = ::open (held.getChildFile (".lock").getFullPathName().toRawUTF8(), O_RDWR);
    ASSERT_EQ (::flock (heldLock, LOCK_EX), 0);

    {
        OstemarAudioProcessor processor;
    }
    ::close (heldLock);

    EXPECT_FALSE (stranded.exists()) << "unlocked, ours: removed";
    EXPECT_TRUE (precious.existsAsFile()) << "a link inside is removed, never followed";
    EXPECT_TRUE (outside.isDirectory());
    EXPECT_TRUE (withoutLock.isDirectory()) << "no lock file: its maker may be alive";
    EXPECT_TRUE (otherName.isDirectory());
    EXPECT_TRUE (longerName.isDirectory());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (linkTarget.getChildFile ("json1.json").existsAsFile()) << "a link of our name is not followed";
    EXPECT_TRUE (lockAsLink.isDirectory()) << "a lock file that is a link does not count";
    EXPECT_TRUE (held.isDirectory());
    if (otherUsers != juce::File())
        EXPECT_TRUE (otherUsers.isDirectory()) << "another user's folder";
}
} // namespace
