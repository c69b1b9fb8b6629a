// Who may reach the pipe server: the socket's path and its length limit, the socket folder owned
// by the server's user with mode 0700 (or 0750 for the allowed group) when it is the server's own,
// and the check of every connecting peer's credentials (SO_PEERCRED, SO_PEERGROUPS).
#include "kx/kxPipeServer.h"

#include "kx/kxPipeAccess.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;  // room for the terminating zero
constexpr std::size_t kMaxPeerGroups = NGROUPS_MAX;

const char* SystemText(int error)
{
    return std::strerror(error);
}

// The peer's supplementary groups; empty when the kernel cannot tell them.
std::vector<gid_t> PeerGroups(int pipe)
{
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(pipe, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return groups;
        }
        const std::size_t wanted = length / sizeof(gid_t);
        if (errno != ERANGE || wanted <= groups.size() || wanted > kMaxPeerGroups) return {};
        groups.resize(wanted);
    }
}

// "uid 1001 (alice)", or the number alone when the user is not known here.
kxString UserText(uid_t uid)
{
    kxString text(kxFormatted, "uid %u", static_cast<unsigned>(uid));
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_name != nullptr)
        text += kxString(kxFormatted, " (%s)", found->pw_name);
    return text;
}

// Why the entry that lstat describes is not a folder of this user; empty when it is one.
kxString FolderProblem(const char* name, const char* what, const struct stat& info)
{
    if (S_ISLNK(info.st_mode)) return kxString(kxFormatted, "The %s '%s' is a link; a real folder is needed.", what, name);
    if (!S_ISDIR(info.st_mode)) return kxString(kxFormatted, "The %s '%s' is not a folder.", what, name);
    if (info.st_uid != ::geteuid())
        return kxString(kxFormatted, "The %s '%s' belongs to %s, not to this program's user (%s).", what, name,
                        UserText(info.st_uid).c_str(), UserText(::geteuid()).c_str());
    return kxString();
}

}  // namespace

int kxOpenOwnFolder(const kxString& folder, const char* what, kxString& error)
{
    const char* name = folder.c_str();
    struct stat before{};
    if (::lstat(name, &before) != 0) {
        error = kxString(kxFormatted, "Cannot look at the %s '%s': %s", what, name, SystemText(errno));
        return -1;
    }
    // The owner is told from lstat, which needs no right on the folder itself.
    error = FolderProblem(name, what, before);
    if (!error.IsEmpty()) return -1;
    const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = kxString(kxFormatted, "Cannot open the %s '%s': %s", what, name, SystemText(errno));
        return -1;
    }
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
        error = kxString(kxFormatted, "The %s '%s' was replaced while it was opened.", what, name);
    } else {
        error = FolderProblem(name, what, opened);
    }
    if (error.IsEmpty()) return fd;
    ::close(fd);
    return -1;
}

bool kxPipeServer::BuildSocketPath(const kxString& folder, const kxString& name, kxString& path, kxString& error)
{
    if (name.IsEmpty() || std::strchr(name.c_str(), '/') != nullptr || name.GetLength() != std::strlen(name.c_str())) {
        error = kxString(kxFormatted, "The pipe name '%s' is not a file name.", name.c_str());
        return false;
    }
    kxString joined = folder.IsEmpty() ? kxString(".") : folder;
    if (joined.Str().back() != '/') joined += '/';
    joined += name;
    if (joined.GetLength() > kMaxSocketPath) {
        error = kxString(kxFormatted, "The socket path '%s' has %u characters; a socket address holds at most %u.",
                         joined.c_str(), joined.GetLength(), kMaxSocketPath);
        return false;
    }
    path = joined;
    return true;
}

bool kxPipeServer::PrepareFolder(const kxString& folder, gid_t group, bool ownsFolder, kxString& error)
{
    const char* name = folder.c_str();
    const bool made = ::mkdir(name, kxPipeFolderModeOwner) == 0;
    if (!made && errno != EEXIST) {
        error = kxString(kxFormatted, "Cannot make the socket folder '%s': %s", name, SystemText(errno));
        return false;
    }
    const int fd = kxOpenOwnFolder(folder, "socket folder", error);
    if (fd < 0) return false;
    // A folder that is not the server's own (one named by a setting, made by someone else) keeps
    // its mode: the socket's own mode and the peer check still guard it.
    bool ok = true;
    const mode_t mode = group == kxPipeNoGroup ? kxPipeFolderModeOwner : kxPipeFolderModeGroup;
    if (made || ownsFolder) {
        struct stat info{};
        ok = ::fstat(fd, &info) == 0;
        ok = ok && (group == kxPipeNoGroup || info.st_gid == group || ::fchown(fd, static_cast<uid_t>(-1), group) == 0);
        ok = ok && ((info.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0);
    }
    if (!ok) error = kxString(kxFormatted, "Cannot give the socket folder '%s' mode %o: %s", name, mode, SystemText(errno));
    ::close(fd);
    return ok;
}

// The socket's name holds the process id, so a socket already there is left by an earlier
// process; anything else at that path is not ours to remove.
bool kxPipeServer::RemoveStaleSocket(const kxString& path, kxString& error)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (S_ISSOCK(info.st_mode) && ::unlink(path.c_str()) == 0) return true;
    error = kxString(kxFormatted, "Pipe server cannot listen on '%s': something else is there.", path.c_str());
    return false;
}

bool kxPipeServer::IsPeerAllowed(int pipe)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(pipe, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        Tell(kxString(kxFormatted, "Pipe server refused a connection whose credentials cannot be read: %s",
                      SystemText(errno)));
        return false;
    }
    if (peer.uid == ::geteuid()) return true;
    const gid_t group = EffectiveGroup();
    if (group != kxPipeNoGroup) {
        if (peer.gid == group) return true;
        const std::vector<gid_t> groups = PeerGroups(pipe);
        if (std::find(groups.begin(), groups.end(), group) != groups.end()) return true;
    }
    Tell(kxString(kxFormatted, "Pipe server refused a connection from uid %u (gid %u, process %d).",
                  static_cast<unsigned>(peer.uid), static_cast<unsigned>(peer.gid), static_cast<int>(peer.pid)));
    return false;
}
