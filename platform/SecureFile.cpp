// Atomic replace and bounded read of small secret files (keys, passwords), every buffer the
// helpers own wiped before it is released; and the walk that judges whether a path is ours alone.
#include "platform/SecureFile.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include <openssl/crypto.h>

#include "platform/WipingString.h"

namespace platform {

namespace {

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
    WipeString(out);
    if (maxBytes >= out.max_size())
        return EINVAL;  // the one spare byte that detects a longer file must fit
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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

// ---- trusted paths ----

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links in one lookup

constexpr std::size_t kAccountBuffer = 16384;

// One account entry looked up by number, with the buffer its texts live in (a moved vector keeps
// its storage, so the entry's pointers stay good).
template <typename Entry>
struct Account {
    Entry entry{};
    std::vector<char> buffer = std::vector<char>(kAccountBuffer);
    bool found = false;
};

Account<passwd> UserOf(unsigned uid)
{
    Account<passwd> user;
    passwd* found = nullptr;
    user.found = ::getpwuid_r(uid, &user.entry, user.buffer.data(), user.buffer.size(), &found) == 0 && found != nullptr;
    return user;
}

Account<group> GroupOf(unsigned gid)
{
    Account<group> group;
    struct group* found = nullptr;
    group.found = ::getgrgid_r(gid, &group.entry, group.buffer.data(), group.buffer.size(), &found) == 0 && found != nullptr;
    return group;
}

std::string GroupText(unsigned gid)
{
    const Account<group> group = GroupOf(gid);
    return "group " + std::to_string(gid) + (group.found ? std::string(" (") + group.entry.gr_name + ")" : "");
}

// A user's private group (Debian gives every user one, named after the user, and a umask of 002
// then makes files group-writable): writable by the group is then writable by the owner alone.
bool IsPrivateGroupOf(unsigned uid, unsigned gid)
{
    const Account<passwd> user = UserOf(uid);
    const Account<group> group = GroupOf(gid);
    if (!user.found || !group.found || user.entry.pw_gid != gid || std::strcmp(group.entry.gr_name, user.entry.pw_name) != 0)
        return false;
    for (char** member = group.entry.gr_mem; *member != nullptr; ++member)
        if (std::strcmp(*member, user.entry.pw_name) != 0)
            return false;
    return true;
}

std::string Quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// The verdict on one name of the walk, already resolved (no link); `last` is the path itself.
PathTrust Judge(const std::filesystem::path& at, const struct stat& status, bool last, PathKind kind)
{
    const std::string who = last ? std::string("it") : "folder " + Quoted(at);
    const bool folder = S_ISDIR(status.st_mode);
    if (last && kind == PathKind::File && folder)
        return {EISDIR, who + " is a folder"};
    if (last && kind == PathKind::File && !S_ISREG(status.st_mode))
        return {EPERM, who + " is not a regular file"};
    if (!folder && (!last || kind == PathKind::Folder))
        return {ENOTDIR, (last ? who : Quoted(at)) + " is not a folder"};
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return {EPERM, who + " belongs to " + UserText(status.st_uid)};
    // In a sticky folder only an entry's owner can remove or rename it.
    const bool sticky = folder && (status.st_mode & S_ISVTX) != 0;
    if (!sticky && (status.st_mode & S_IWOTH) != 0)
        return {EPERM, who + " can be written by all users"};
    if (!sticky && (status.st_mode & S_IWGRP) != 0 && !IsPrivateGroupOf(status.st_uid, status.st_gid))
        return {EPERM, who + " can be written by " + GroupText(status.st_gid)};
    return {};
}

void PushFront(std::deque<std::string>& rest, const std::filesystem::path& relative)
{
    std::vector<std::string> names;
    for (const auto& name : relative.relative_path())
        if (!name.empty() && name != ".")
            names.push_back(name.string());
    rest.insert(rest.begin(), names.begin(), names.end());
}

PathTrust LookFailed(int error, const std::filesystem::path& at, bool last)
{
    if (error == ENOENT)
        return {ENOENT, last ? std::string("it does not exist") : "folder " + Quoted(at) + " does not exist"};
    return {error, Quoted(at) + ": " + std::strerror(error)};
}

}  // namespace

PathTrust CheckTrustedPath(const std::filesystem::path& path, PathKind kind, LastLink lastLink)
{
    std::error_code ec;
    const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::current_path(ec) / path;
    if (ec)
        return {ec.value(), "the working folder cannot be found: " + ec.message()};
    std::deque<std::string> rest;
    PushFront(rest, absolute);
    std::filesystem::path current = "/";
    struct stat status {};
    if (::lstat("/", &status) != 0)
        return LookFailed(errno, current, rest.empty());
    if (PathTrust verdict = Judge(current, status, rest.empty(), kind); !verdict.Trusted())
        return verdict;
    for (int links = 0; !rest.empty();) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == "..") {
            current = current.parent_path();  // `current` holds no link, so this is its real parent
            continue;
        }
        const std::filesystem::path next = current / name;
        const bool last = rest.empty();
        if (::lstat(next.c_str(), &status) != 0)
            return LookFailed(errno, next, last);
        if (S_ISLNK(status.st_mode)) {
            // The link itself lies in `current`, which is trusted: only its target is left to judge.
            if (last && lastLink == LastLink::Refuse)
                return {ELOOP, "it is a symbolic link"};
            const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
            if (ec)
                return LookFailed(ec.value(), next, last);
            if (++links > kMaxLinks)
                return {ELOOP, Quoted(path) + " holds too many symbolic links"};
            if (target.is_absolute())
                current = "/";
            PushFront(rest, target);
            continue;
        }
        if (PathTrust verdict = Judge(next, status, last, kind); !verdict.Trusted())
            return verdict;
        current = next;
    }
    return {};
}

std::string DescribeUnusable(std::string_view what, const std::filesystem::path& path, const PathTrust& trust)
{
    return std::string(what) + " " + Quoted(path) + " cannot be used: " + trust.reason;
}

std::string UserText(unsigned uid)
{
    const Account<passwd> user = UserOf(uid);
    return "user " + std::to_string(uid) + (user.found ? std::string(" (") + user.entry.pw_name + ")" : "");
}

}  // namespace platform
