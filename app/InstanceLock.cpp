// flock() on a lock file per instance kind: created 0600, opened without following a link, used
// only when it is the program user's own, and every refusal described with the file and its owner.
#include "app/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/SecureFile.h"

namespace {

std::string Quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// What stands at `path` when it could not be opened: the reason, with its owner where there is one.
std::string DescribeUnopened(const std::filesystem::path& folder, const std::filesystem::path& path, int error)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return "Cannot use the lock folder " + folder.string() + ": " + std::strerror(error);
    if (S_ISLNK(status.st_mode))
        return "Lock file " + Quoted(path) + " is a symbolic link (owner " + platform::UserText(status.st_uid) +
               "): not used";
    return "Lock file " + Quoted(path) + " (owner " + platform::UserText(status.st_uid) +
           ") cannot be opened: " + std::strerror(error);
}

// A lock file that someone else owns can be locked by them whenever they like; one of ours that an
// older version left readable by all is narrowed, since anyone who can open it can lock it.
int CheckOwnFile(int fd, const std::filesystem::path& path, std::string& finding)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        finding = "Lock file " + Quoted(path) + " cannot be examined: " + std::strerror(errno);
        return errno;
    }
    if (!S_ISREG(status.st_mode)) {
        finding = "Lock file " + Quoted(path) + " is not a regular file (owner " + platform::UserText(status.st_uid) +
                  "): not used";
        return EPERM;
    }
    if (status.st_uid != ::geteuid()) {
        finding = "Lock file " + Quoted(path) + " belongs to " + platform::UserText(status.st_uid) + ": not used";
        return EPERM;
    }
    if ((status.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    return 0;
}

// The locked descriptor, or -1 with the reason in error and what was found in finding.
int OpenLocked(const std::filesystem::path& folder, const std::string& name, int& error, std::string& finding)
{
    const std::filesystem::path path = folder / (name + ".lock");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        error = errno;
        finding = DescribeUnopened(folder, path, error);
        return -1;
    }
    error = CheckOwnFile(fd, path, finding);
    if (error == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        struct stat status {};
        ::fstat(fd, &status);
        finding = "Lock file " + Quoted(path) + " (owner " + platform::UserText(status.st_uid) +
                  ") is held by another process";
    }
    if (error != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

CInstanceLock::~CInstanceLock()
{
    Release();
}

bool CInstanceLock::Acquire(const std::filesystem::path& folder, const std::string& name)
{
    Release();
    m_error = 0;
    m_finding.clear();
    m_fd = OpenLocked(folder, name, m_error, m_finding);
    return m_fd >= 0;
}

void CInstanceLock::Release()
{
    if (m_fd < 0) return;
    close(m_fd);  // gives the lock back
    m_fd = -1;
}

bool CInstanceLock::IsHeldElsewhere(const std::filesystem::path& folder, const std::string& name, std::string& finding)
{
    int error = 0;
    const int fd = OpenLocked(folder, name, error, finding);
    if (fd < 0) return true;
    close(fd);
    return false;
}
