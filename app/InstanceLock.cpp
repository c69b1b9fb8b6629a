// flock() on a lock file per instance kind; the file is opened without following a link.
#include "app/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The locked descriptor, or -1 with the reason in error.
int OpenLocked(const std::filesystem::path& folder, const std::string& name, int& error)
{
    const std::filesystem::path path = folder / (name + ".lock");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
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
    m_fd = OpenLocked(folder, name, m_error);
    return m_fd >= 0;
}

void CInstanceLock::Release()
{
    if (m_fd < 0) return;
    close(m_fd);  // gives the lock back
    m_fd = -1;
}

bool CInstanceLock::IsHeldElsewhere(const std::filesystem::path& folder, const std::string& name)
{
    int error = 0;
    const int fd = OpenLocked(folder, name, error);
    if (fd < 0) return true;
    close(fd);
    return false;
}
