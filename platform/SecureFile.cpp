// Atomic replace and bounded read of small secret files (keys, passwords); every buffer the
// helpers own is wiped before it is released.
#include "platform/SecureFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>

namespace platform {

namespace {

void Wipe(std::string& text)
{
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// Returns 0 or the errno of the failing write.
int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;  // a write that makes no progress would never end
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Returns 0 or the errno of the failing read; `buffer` is full only if the file is longer than
// the caller allows.
int ReadAll(int fd, std::string& buffer, std::size_t& done)
{
    done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        done += static_cast<std::size_t>(n);
    }
    return EFBIG;
}

// Makes the rename durable. The new content is already in place, so a failure here cannot be
// undone and does not turn the write into a failure.
void SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

int WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // mkostemp creates the file with O_EXCL and mode 0600, so it is never readable by others.
    std::string temporary = (folder / (path.filename().string() + ".tmpXXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = WriteAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    SyncFolder(folder);
    return 0;
}

int ReadFileBounded(const std::filesystem::path& path, std::size_t maxBytes, std::string& out)
{
    Wipe(out);
    if (maxBytes >= out.max_size())
        return EINVAL;  // the one spare byte that detects a longer file must fit
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    std::string buffer(maxBytes + 1, '\0');
    std::size_t done = 0;
    const int error = ReadAll(fd, buffer, done);
    ::close(fd);
    if (error != 0) {
        OPENSSL_cleanse(buffer.data(), buffer.size());
        return error;
    }
    buffer.resize(done);  // shrinking keeps the storage in place
    out.swap(buffer);  // the storage handed back was wiped above
    return 0;
}

}  // namespace platform
