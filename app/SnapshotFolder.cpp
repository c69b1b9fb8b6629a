// Checking the documents folder and keeping its pictures within the bounds: the oldest of ours
// (regular files of our user with a picture's name) go first; other files are never touched.
#include "app/SnapshotFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <tuple>
#include <vector>

#include "kx/kxPipeAccess.h"

namespace {

struct Picture {
    std::string name;
    timespec modified{};
    std::uint64_t size = 0;
};

bool OlderThan(const Picture& a, const Picture& b)
{
    return std::tie(a.modified.tv_sec, a.modified.tv_nsec, a.name) < std::tie(b.modified.tv_sec, b.modified.tv_nsec, b.name);
}

// The name a picture of ours gets: a GUID text and ".tmp".
bool IsPictureName(const std::string& name)
{
    static const std::string kExtension = ".tmp";
    constexpr std::size_t kGuidLength = 36;
    if (name.size() != kGuidLength + kExtension.size() || name.compare(kGuidLength, kExtension.size(), kExtension) != 0)
        return false;
    for (std::size_t i = 0; i < kGuidLength; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// What the folder holds: our pictures and the size of all its files; false when it holds more
// entries than are looked at.
bool Survey(int folder, std::vector<Picture>& ours, std::uint64_t& total)
{
    const int listing = ::dup(folder);
    if (listing < 0) return false;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return false;
    }
    ::rewinddir(dir);  // the copy shares the folder's read position
    std::size_t entries = 0;
    bool whole = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (++entries > CSnapshotFolder::kMaxEntries) {
            whole = false;
            break;
        }
        struct stat info{};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        total += static_cast<std::uint64_t>(info.st_size);
        if (info.st_uid == ::geteuid() && IsPictureName(name))
            ours.push_back({name, info.st_mtim, static_cast<std::uint64_t>(info.st_size)});
    }
    ::closedir(dir);
    return whole;
}

}  // namespace

CSnapshotFolder::~CSnapshotFolder()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool CSnapshotFolder::Open(const std::string& path, std::string& reason)
{
    kxString error;
    const int fd = kxOpenOwnFolder(kxString(path), "documents folder", error);
    if (fd < 0) {
        reason = error.Str();
        return false;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || (info.st_mode & S_IWOTH) != 0) {
        reason = "The documents folder '" + path + "' may be written by every user.";
        ::close(fd);
        return false;
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    return true;
}

bool CSnapshotFolder::MakeRoom(std::uint64_t bytes) const
{
    std::vector<Picture> ours;
    std::uint64_t total = 0;
    if (m_fd < 0 || !Survey(m_fd, ours, total)) return false;
    std::sort(ours.begin(), ours.end(), OlderThan);
    std::size_t drop = 0;
    auto crowded = [&] { return ours.size() - drop + 1 > kMaxPictures || total + bytes > kMaxFolderBytes; };
    for (; drop < ours.size() && crowded(); ++drop) total -= ours[drop].size;
    if (crowded()) return false;
    for (std::size_t i = 0; i < drop; ++i) {
        if (::unlinkat(m_fd, ours[i].name.c_str(), 0) != 0 && errno != ENOENT) return false;
    }
    return true;
}
