// Small secret files on disk: an all-or-nothing replace through a private temporary file, a read
// that refuses anything longer than its caller expects, and the one check of whether a file or
// folder may be trusted at all (ours alone, up to the root).
#pragma once

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces `path` with `bytes`: a temporary file beside it is created with O_EXCL and mode 0600,
// written in full, fsynced and renamed over `path`; the folder is then fsynced. On failure the
// temporary file is removed and `path` is left as it was. Returns 0 or an errno.
int WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Reads all of `path` into `out`, never through a symbolic link (ELOOP). A file longer than
// `maxBytes` fails with EFBIG, a missing file with ENOENT, a folder with EISDIR; on any failure
// `out` is wiped and left empty. The whole limit is allocated at once (so no reallocation leaves a
// stray copy): meant for small files. Returns 0 or an errno.
int ReadFileBounded(const std::filesystem::path& path, std::size_t maxBytes, std::string& out);

enum class PathKind { File, Folder };
enum class LastLink { Follow, Refuse };  // whether the path's own last name may be a symbolic link

// What CheckTrustedPath found.
struct PathTrust {
    // 0: trusted. ENOENT: missing, and every folder above the missing name is trusted. EPERM: not
    // trusted (another owner, writable by others, not a regular file). ELOOP: a refused link. Any
    // other errno: the system's answer while looking (EISDIR, ENOTDIR for the wrong kind).
    int error = 0;
    // Whenever error is not 0: what was found, naming the folder at fault or "it" for the path.
    std::string reason;

    bool Trusted() const { return error == 0; }
    // EPERM or ELOOP: a judgement on trust rather than a failure to look.
    bool Refused() const { return error == EPERM || error == ELOOP; }
};

// Whether `path` may be used as a file or folder of this program, as a careful SSH daemon judges
// its keys: the path (relative to the working folder when not absolute) and every folder on the
// way from the root, after each symbolic link met on the way, must belong to this process's user
// or to root, and no one else may write them (writable by the owner's private group counts as the
// owner's alone); a folder with the sticky bit (/tmp, /run/lock) may be writable by all, since no
// one else can then move or replace what we own inside it. A file must be a regular file.
PathTrust CheckTrustedPath(const std::filesystem::path& path, PathKind kind, LastLink lastLink);

// "<what> '<path>' cannot be used: <reason>" - the one line that names the file and why.
std::string DescribeUnusable(std::string_view what, const std::filesystem::path& path, const PathTrust& trust);

// "user 1001 (bob)", or "user 1001" when the account has no name.
std::string UserText(unsigned uid);

}  // namespace platform
