// XDG trash: the info record is created first with O_EXCL (it reserves the name), then the entry is
// renamed into the trash without replacing anything; a failed move takes its record back. The trash
// folder is opened once and used through that descriptor, so the folder checked is the one written.
#include "kx/kxTrash.h"

#include "kx/kxTempName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kxTrash {

namespace {

std::string Parent(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The entry's absolute path with its parent resolved, the entry itself not followed.
bool AbsolutePath(const std::string& systemPath, std::string& absolute)
{
    std::string path = systemPath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char parent[PATH_MAX];
    if (name.empty() || name == "." || name == ".." || ::realpath(Parent(path).c_str(), parent) == nullptr)
        return false;
    absolute = std::string(parent) == "/" ? "/" + name : std::string(parent) + "/" + name;
    return true;
}

dev_t DeviceOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : static_cast<dev_t>(-1);
}

// The top folder of the file system that holds `path`.
std::string MountTop(const std::string& path)
{
    const dev_t device = DeviceOf(path);
    std::string top = path;
    while (top != "/" && DeviceOf(Parent(top)) == device)
        top = Parent(top);
    return top;
}

bool MakeFolders(const std::string& path)
{
    for (std::size_t slash = 1; slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string EncodePath(const std::string& path)
{
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += c;
            continue;
        }
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", byte);
        encoded += escape;
    }
    return encoded;
}

std::string InfoText(const std::string& recordedPath)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char date[32] = "";
    if (::localtime_r(&now, &local) != nullptr)
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + EncodePath(recordedPath) + "\nDeletionDate=" + date + "\n";
}

bool WriteRecord(int fd, const std::string& text)
{
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

// An open descriptor, closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

struct TrashChoice {
    std::string folder;
    std::string recorded;   // the path its records name: absolute at home, relative to the top elsewhere
    bool topLevel = false;  // "$top/.Trash-$uid" on the entry's own file system
};

// Picks the trash folder: the home trash when the entry is on its file system, else the top one.
TrashChoice ChooseTrash(const std::string& absolute)
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string dataHome;
    if (data != nullptr && data[0] == '/')
        dataHome = data;
    else if (home != nullptr && home[0] == '/')
        dataHome = std::string(home) + "/.local/share";
    if (!dataHome.empty() && MakeFolders(dataHome + "/Trash") && DeviceOf(dataHome + "/Trash") == DeviceOf(absolute))
        return {dataHome + "/Trash", absolute, false};
    const std::string top = MountTop(absolute);
    return {(top == "/" ? "" : top) + "/.Trash-" + std::to_string(::getuid()),
            absolute.substr(top == "/" ? 1 : top.size() + 1), true};
}

// A top-level trash serves only as a real folder of ours with mode 0700: another local user could
// otherwise make it, or a link in its place, beforehand and receive what we delete.
bool IsPrivateFolderOfOurs(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 07777) == 0700;
}

// The trash folder opened, made first when a top-level one is missing; -1 when it cannot serve.
int OpenTrash(const TrashChoice& trash)
{
    if (!trash.topLevel)
        return ::open(trash.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (::mkdir(trash.folder.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = ::open(trash.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !IsPrivateFolderOfOurs(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int OpenSubfolder(int trash, const char* name)
{
    if (::mkdirat(trash, name, 0700) != 0 && errno != EEXIST)
        return -1;
    return ::openat(trash, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool MoveToTrash(const std::string& systemPath)
{
    std::string absolute;
    struct stat info {};
    if (!AbsolutePath(systemPath, absolute) || ::lstat(absolute.c_str(), &info) != 0)
        return false;
    const TrashChoice choice = ChooseTrash(absolute);
    const Descriptor trash(OpenTrash(choice));
    if (trash.Get() < 0)
        return false;
    const Descriptor files(OpenSubfolder(trash.Get(), "files"));
    const Descriptor records(OpenSubfolder(trash.Get(), "info"));
    if (files.Get() < 0 || records.Get() < 0)
        return false;
    const std::string name = absolute.substr(absolute.rfind('/') + 1);
    const std::string text = InfoText(choice.recorded);
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
        const std::string record = candidate + ".trashinfo";
        const int fd = ::openat(records.Get(), record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        if (!WriteRecord(fd, text)) {
            ::unlinkat(records.Get(), record.c_str(), 0);
            return false;
        }
        const int error = kxFind::RenameNoReplaceAt(AT_FDCWD, absolute, files.Get(), candidate);
        if (error == 0)
            return true;
        ::unlinkat(records.Get(), record.c_str(), 0);
        if (error != EEXIST)
            return false;
    }
    return false;
}

}  // namespace kxTrash
