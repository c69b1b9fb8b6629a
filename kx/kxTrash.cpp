// XDG trash: the info record is created first with O_EXCL (it reserves the name), then the entry is
// renamed into the trash without replacing anything; a failed move takes its record back.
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

// Picks the trash folder and the path its records name (absolute in the home trash, relative to
// the top in a top-level trash).
void ChooseTrash(const std::string& absolute, std::string& trash, std::string& recorded)
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string dataHome;
    if (data != nullptr && data[0] == '/')
        dataHome = data;
    else if (home != nullptr && home[0] == '/')
        dataHome = std::string(home) + "/.local/share";
    if (!dataHome.empty() && MakeFolders(dataHome + "/Trash") && DeviceOf(dataHome + "/Trash") == DeviceOf(absolute)) {
        trash = dataHome + "/Trash";
        recorded = absolute;
        return;
    }
    const std::string top = MountTop(absolute);
    trash = (top == "/" ? "" : top) + "/.Trash-" + std::to_string(::getuid());
    recorded = absolute.substr(top == "/" ? 1 : top.size() + 1);
}

}  // namespace

bool MoveToTrash(const std::string& systemPath)
{
    std::string absolute, trash, recorded;
    struct stat info {};
    if (!AbsolutePath(systemPath, absolute) || ::lstat(absolute.c_str(), &info) != 0)
        return false;
    ChooseTrash(absolute, trash, recorded);
    if (!MakeFolders(trash + "/files") || !MakeFolders(trash + "/info"))
        return false;
    const std::string name = absolute.substr(absolute.rfind('/') + 1);
    const std::string text = InfoText(recorded);
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
        const std::string record = trash + "/info/" + candidate + ".trashinfo";
        const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        if (!WriteRecord(fd, text)) {
            ::unlink(record.c_str());
            return false;
        }
        const int error = kxFind::RenameNoReplace(absolute, trash + "/files/" + candidate);
        if (error == 0)
            return true;
        ::unlink(record.c_str());
        if (error != EEXIST)
            return false;
    }
    return false;
}

}  // namespace kxTrash
