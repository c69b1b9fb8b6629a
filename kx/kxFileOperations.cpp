// kxFileSystem's operations: copy keeping mode and times, rename that never replaces, removal of files
// and folders (to the trash, or emptied and removed without ever following a symlink), folder paths.
#include "kx/kxFileSystem.h"

#include "kx/kxFileFind.h"
#include "kx/kxFileIo.h"
#include "kx/kxTempName.h"
#include "kx/kxTrash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>

namespace {

// Deepest folder tree EmptyFolder walks (each level holds two descriptors).
constexpr int kMaxFolderDepth = 128;

bool CopyBytes(int from, int to)
{
    std::array<char, 65536> buffer{};
    for (;;) {
        const long long n = kxFind::ReadUpTo(from, buffer.data(), buffer.size());
        if (n <= 0)
            return n == 0;
        if (!kxFind::WriteAll(to, buffer.data(), static_cast<std::size_t>(n)))
            return false;
    }
}

std::string ParentOf(const std::string& systemPath)
{
    const std::size_t slash = systemPath.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : systemPath.substr(0, slash);
}

// Copies into a new file beside the destination, then puts it in place: a failed copy never leaves
// a half-written destination, and an existing one is replaced only when asked.
bool CopyThroughTemporary(int source, const struct stat& info, const std::string& destination, bool overwrite)
{
    std::string temporary;
    const int fd = kxFind::CreateTempFile("kx", ParentOf(destination), temporary);
    if (fd < 0)
        return false;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    bool done = CopyBytes(source, fd) && ::fchmod(fd, info.st_mode & 07777) == 0 && ::futimens(fd, times) == 0;
    done = ::close(fd) == 0 && done;
    if (done)
        done = overwrite ? ::rename(temporary.c_str(), destination.c_str()) == 0
                         : kxFind::RenameNoReplace(temporary, destination) == 0;
    if (!done)
        ::unlink(temporary.c_str());
    return done;
}

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Removes every entry below the open folder. A symlink is unlinked, never followed; a read-only file
// stops the walk, as the read-only attribute protects a file from deletion.
bool EmptyFolderAt(int folder, int depth)
{
    if (depth > kMaxFolderDepth)
        return false;
    const int listing = ::dup(folder);
    if (listing < 0)
        return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
    if (!dir) {
        ::close(listing);
        return false;
    }
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(info.st_mode)) {
            const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                return false;
            const bool emptied = EmptyFolderAt(sub, depth + 1);
            ::close(sub);
            if (!emptied || ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
                return false;
            continue;
        }
        if ((S_ISREG(info.st_mode) && kxFind::IsModeReadOnly(info.st_mode)) || ::unlinkat(folder, name.c_str(), 0) != 0)
            return false;
    }
    return true;
}

bool MakeFolder(const std::string& path)
{
    std::string systemPath;
    if (!kxFind::ToSystemPath(path, systemPath))
        return false;
    return ::mkdir(systemPath.c_str(), 0777) == 0 || (errno == EEXIST && kxFileSystem::FolderExists(kxString(path)));
}

}  // namespace

bool kxFileSystem::CopyFileTo(const kxString& source, const kxString& destination, bool overwrite)
{
    std::string from, to;
    if (!FileExists(source) || !kxFind::ToSystemPath(source.Str(), from) || !kxFind::ToSystemPath(destination.Str(), to))
        return false;
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    struct stat existing {};
    bool copied = ::fstat(fd, &info) == 0;
    // An existing destination stops a copy without overwrite at once; copying a file onto itself is
    // refused, as it would replace the file with nothing but itself.
    if (copied && ::lstat(to.c_str(), &existing) == 0 && !overwrite)
        copied = false;
    if (copied && ::stat(to.c_str(), &existing) == 0 && existing.st_dev == info.st_dev && existing.st_ino == info.st_ino)
        copied = false;
    copied = copied && CopyThroughTemporary(fd, info, to, overwrite);
    ::close(fd);
    return copied;
}

bool kxFileSystem::RenameFile(const kxString& path, const kxString& newName)
{
    std::string from;
    if (!FileExists(path) || !IsPlainName(newName.Str()) || !kxFind::ToSystemPath(path.Str(), from))
        return false;
    const kxString folder = GetFolder(path, true, false, 0);
    const kxString target = folder.IsEmpty() ? newName : kxString(folder.Str() + "/" + newName.Str());
    std::string to;
    if (FileExists(target) || !kxFind::ToSystemPath(target.Str(), to))
        return false;
    return kxFind::RenameNoReplace(from, to) == 0;
}

bool kxFileSystem::RemoveFile(const kxString& path)
{
    kxFind::FileEntry entry;
    std::string systemPath;
    if (!kxFind::FindFirstEntry(path.Str(), entry) || entry.isFolder || !kxFind::ToSystemPath(path.Str(), systemPath))
        return false;
    if (!entry.isSymlink && kxFind::IsModeReadOnly(entry.mode))
        return false;
    return ::unlink(systemPath.c_str()) == 0;
}

bool kxFileSystem::RemoveFolder(const kxString& path, bool toRecycleBin)
{
    std::string systemPath;
    if (!kxFind::ToSystemPath(path.Str(), systemPath))
        return false;
    if (toRecycleBin)
        return kxTrash::MoveToTrash(systemPath);
    return EmptyFolder(path) && ::rmdir(systemPath.c_str()) == 0;
}

bool kxFileSystem::EmptyFolder(const kxString& path)
{
    std::string systemPath;
    if (!kxFind::ToSystemPath(path.Str(), systemPath))
        return false;
    // The folder itself must be one: a symlink to a folder is not followed out of the tree.
    const int folder = ::open(systemPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool emptied = EmptyFolderAt(folder, 0);
    ::close(folder);
    return emptied;
}

bool kxFileSystem::CreateFolderPath(const kxString& path)
{
    std::vector<kxString> parts;
    const int count = SplitPath(path, parts, false);
    if (count == 0)
        return false;
    if (count == 1)
        return !FolderExists(parts[0]) && MakeFolder(parts[0].Str());
    std::string built;
    bool created = false;
    for (int i = 0; i < count; ++i) {
        const std::string& part = parts[static_cast<std::size_t>(i)].Str();
        if (i == 0) {
            built = part;
            // An empty first part is the root of an absolute path; a drive is taken as it is.
            if (part.empty() || part.back() == ':')
                continue;
        } else {
            built += "/" + part;
        }
        if (FolderExists(kxString(built)))
            continue;
        if (!MakeFolder(built))
            return false;
        created = true;
    }
    return created;
}
