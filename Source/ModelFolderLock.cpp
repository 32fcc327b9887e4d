#include "ModelFolderLock.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#endif

namespace
{
constexpr int uniqueCharacters = 6; // mkdtemp's XXXXXX

#if ! JUCE_WINDOWS
bool isAlphanumeric (char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool hasOurName (const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + uniqueCharacters || name.compare (0, prefix.size(), prefix) != 0)
        return false;

    for (auto i = prefix.size(); i < name.size(); ++i)
        if (! isAlphanumeric (name[i]))
            return false;

    return true;
}

bool sameFile (const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock file of folder, opened without following links, or -1.
int openLockFile (int folderDescriptor, int extraFlags)
{
    return ::openat (folderDescriptor, ModelFolderLock::lockFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC | extraFlags,
                     S_IRUSR | S_IWUSR);
}

// True while the lock file behind descriptor is still the one named in the folder.
bool stillNamed (int folderDescriptor, int descriptor)
{
    struct stat named
    {
    }, opened{};
    return ::fstatat (folderDescriptor, ModelFolderLock::lockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat (descriptor, &opened) == 0 && sameFile (named, opened);
}

// Takes the lock of a folder we just made; -1 when another instance's clean-up got to it first.
int lockNewFolder (const std::string& path)
{
    const auto folderDescriptor = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (folderDescriptor < 0)
        return -1;

    auto descriptor = openLockFile (folderDescriptor, O_CREAT | O_EXCL);

    if (descriptor >= 0 &&
        (::flock (descriptor, LOCK_EX | LOCK_NB) != 0 || ! stillNamed (folderDescriptor, descriptor)))
    {
        ::close (descriptor);
        descriptor = -1;
    }

    ::close (folderDescriptor);
    return descriptor;
}

bool isStranded (const std::string& path)
{
    struct stat info
    {
    };

    if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;

    const auto folderDescriptor = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (folderDescriptor < 0)
        return false;

    struct stat opened
    {
    };
    auto stranded = false;

    if (::fstat (folderDescriptor, &opened) == 0 && sameFile (info, opened))
    {
        const auto descriptor = openLockFile (folderDescriptor, 0);

        if (descriptor >= 0)
        {
            // Taken only when nobody holds it; kept until the folder is gone, so a new instance that
            // happens to race for the same folder sees it taken and makes another.
            stranded = ::flock (descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed (folderDescriptor, descriptor);

            if (stranded)
                juce::File (juce::String::fromUTF8 (path.c_str())).deleteRecursively (false);

            ::close (descriptor);
        }
    }

    ::close (folderDescriptor);
    return stranded;
}
#endif
} // namespace

ModelFolderLock::~ModelFolderLock()
{
    release();
}

juce::File ModelFolderLock::createLockedFolder (const juce::File& parent, const juce::String& prefix)
{
    release();

#if JUCE_WINDOWS
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = parent.getChildFile (prefix + juce::Uuid().toString().substring (0, uniqueCharacters));
        if (::CreateDirectoryW (candidate.getFullPathName().toWideCharPointer(), nullptr))
            return folder = candidate;
    }
    return {};
#else
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        // mkdtemp makes the folder with mode 0700: nobody else can have planted or linked files in it.
        std::string pattern = parent.getChildFile (prefix + "XXXXXX").getFullPathName().toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
            return {};

        descriptor = lockNewFolder (pattern);

        if (descriptor >= 0)
            return folder = juce::File (juce::String::fromUTF8 (pattern.c_str()));

        ::rmdir (pattern.c_str()); // taken by another instance's clean-up, which removes what is left
    }
    return {};
#endif
}

void ModelFolderLock::release()
{
#if ! JUCE_WINDOWS
    if (descriptor >= 0)
    {
        // Unnamed before it is unlocked: a clean-up never finds this folder with a free lock.
        folder.getChildFile (lockFileName).deleteFile();
        ::close (descriptor);
        descriptor = -1;
    }
#endif
    folder = juce::File();
}

int ModelFolderLock::removeStrandedFolders (const juce::File& parent, const juce::String& prefix)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (parent, prefix);
    return 0;
#else
    const auto parentPath = parent.getFullPathName().toStdString();
    const auto ourPrefix = prefix.toStdString();
    auto* directory = ::opendir (parentPath.c_str());

    if (directory == nullptr)
        return 0;

    int removed = 0;

    while (const auto* entry = ::readdir (directory))
    {
        const std::string name (entry->d_name);

        if (hasOurName (name, ourPrefix) && isStranded (parentPath + "/" + name))
            ++removed;
    }

    ::closedir (directory);
    return removed;
#endif
}
