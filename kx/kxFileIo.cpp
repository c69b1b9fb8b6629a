// Looping read and write on POSIX descriptors.
#include "kx/kxFileIo.h"

#include <unistd.h>

#include <cerrno>

namespace kxFind {

bool WriteAll(int fd, const void* bytes, std::size_t count)
{
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd, next, count);
        // An interrupted call has written nothing, so the same range is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 does not set errno, so the caller would otherwise see a stale
            // value.
            if (n == 0)
                errno = EIO;
            return false;
        }
        next += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

long long ReadUpTo(int fd, void* bytes, std::size_t count)
{
    auto* next = static_cast<char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, next + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A failure gives -1 even when earlier rounds delivered bytes; their number is lost to the
        // caller.
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

}  // namespace kxFind
