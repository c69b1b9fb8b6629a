// Directory search in the manner the library's callers expect from Windows, on statx and readdir:
// wildcard patterns match case-folded in the last component only, and matches come back sorted so
// that "the first match" is the same on every run and every file system.
#include "kx/kxFileFind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <memory>

namespace kxFind {

namespace {

char Fold(char c)
{
    // tolower is undefined for negative values other than EOF, so a byte from 0x80 up must become
    // unsigned first. Folding works on one byte at a time.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsDrivePath(std::string_view text)
{
    // The length test comes first because text[1] may only be read when two characters exist. "C:"
    // alone already counts; "1:" does not.
    return text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
}

timespec ToTimespec(const statx_timestamp& t)
{
    timespec out{};
    out.tv_sec = t.tv_sec;
    out.tv_nsec = t.tv_nsec;
    return out;
}

void FillFromStatx(const struct statx& sx, FileEntry& entry)
{
    entry.mode = sx.stx_mode;
    entry.isFolder = S_ISDIR(sx.stx_mode);
    entry.size = sx.stx_size;
    entry.accessed = ToTimespec(sx.stx_atime);
    entry.modified = ToTimespec(sx.stx_mtime);
    // The mask tells whether the kernel really filled in the birth time. Without this test, a file
    // system that keeps none would report a zero timestamp, that is 1970.
    entry.created = (sx.stx_mask & STATX_BTIME) != 0 ? ToTimespec(sx.stx_btime) : ToTimespec(sx.stx_ctime);
}

// Reads name, isFolder, isSymlink and mode from the entry, so StatEntry must fill those before
// calling this.
std::uint32_t SystemAttributesOf(const FileEntry& entry, std::uint64_t statxAttributes)
{
    std::uint32_t bits = 0;
    // A folder never gets kReadOnly, even when its mode has no write bit.
    if (entry.isFolder)
        bits |= kFolder;
    else if (IsModeReadOnly(entry.mode))
        bits |= kReadOnly;
    if (entry.name.size() > 1 && entry.name[0] == '.' && entry.name != "..")
        bits |= kHidden;
    // The link flag joins the bits of the target: a link to a folder with a plain name gives 0x10
    // | 0x400 = 0x410.
    if (entry.isSymlink)
        bits |= kReparsePoint;
    if ((statxAttributes & STATX_ATTR_COMPRESSED) != 0)
        bits |= kCompressed;
    if ((statxAttributes & STATX_ATTR_ENCRYPTED) != 0)
        bits |= kEncrypted;
    // kNormal stands only alone: a plain writable file gives 0x80, a read-only one 0x1.
    return bits == 0 ? kNormal : bits;
}

std::string LastComponent(const std::string& systemPath)
{
    std::string trimmed = systemPath;
    // "/a/b//" is cut to "/a/b" and yields "b". The root keeps its one slash and yields an empty
    // name.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Splits a system path into its folder and its last component.
void SplitSystemPath(const std::string& systemPath, std::string& folder, std::string& pattern)
{
    const std::size_t slash = systemPath.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        pattern = systemPath;
        return;
    }
    folder = slash == 0 ? "/" : systemPath.substr(0, slash);
    pattern = systemPath.substr(slash + 1);
}

// Calls `take` with each name of the folder that matches the pattern; false when the folder cannot
// be read or a wildcard stands in the folder part.
template <typename Take>
bool WalkMatches(std::string_view path, std::string& folder, Take take)
{
    std::string systemPath;
    if (!ToSystemPath(path, systemPath))
        return false;
    std::string pattern;
    SplitSystemPath(systemPath, folder, pattern);
    if (HasWildcards(folder) || pattern.empty())
        return false;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    while (const dirent* item = ::readdir(dir.get())) {
        // The view points into the buffer that readdir may reuse on its next call, so `take`
        // receives its own copy.
        const std::string_view name(item->d_name);
        if (name != "." && name != ".." && MatchesWildcard(pattern, name))
            take(std::string(name));
    }
    return true;
}

std::string JoinFolder(const std::string& folder, const std::string& name)
{
    // The root already ends in a slash; joining it like other folders would give "//name".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

bool ToSystemPath(std::string_view text, std::string& out)
{
    out.clear();
    // The system calls take C strings, so an embedded NUL would silently cut the path short. `out`
    // is cleared by now, so `text` must not view its storage.
    if (text.empty() || IsDrivePath(text) || text.find('\0') != std::string_view::npos)
        return false;
    out.assign(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return true;
}

bool HasWildcards(std::string_view text)
{
    return text.find_first_of("*?") != std::string_view::npos;
}

bool MatchesWildcard(std::string_view pattern, std::string_view name)
{
    // This lets "*.*" find names without a dot, such as "Makefile".
    if (pattern == "*.*")
        pattern = "*";
    // Greedy match with one remembered star: linear in practice, never recursive.
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching resumes after it.
            // With "a*c" and "abcc", the star first takes "b", the first "c" matches but leaves a
            // character over, so the star grows to "bc" and the last "c" completes the match.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which accept an empty run, may remain: "ab*" matches
    // "ab", "ab?" does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool IsModeReadOnly(mode_t mode)
{
    // Only the mode bits count, not what the calling user may do: 0555 is read-only, 0464 is not.
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool StatEntry(const std::string& systemPath, FileEntry& entry)
{
    entry = FileEntry{};
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    struct statx own {};
    // The entry itself is examined first, without following a link, so a dangling link is still
    // found.
    if (::statx(AT_FDCWD, systemPath.c_str(), AT_SYMLINK_NOFOLLOW, mask, &own) != 0)
        return false;
    entry.name = LastComponent(systemPath);
    entry.isSymlink = S_ISLNK(own.stx_mode);
    struct statx target {};
    // When the target cannot be reached, the link's own size, times and mode are reported instead.
    const bool resolves = entry.isSymlink && ::statx(AT_FDCWD, systemPath.c_str(), 0, mask, &target) == 0;
    const struct statx& chosen = resolves ? target : own;
    FillFromStatx(chosen, entry);
    // The attribute mask drops bits the file system does not support. This call comes last because
    // it reads the fields set above.
    entry.attributes = SystemAttributesOf(entry, chosen.stx_attributes & chosen.stx_attributes_mask);
    return true;
}

bool FindEntries(std::string_view path, std::vector<FileEntry>& entries, std::size_t limit)
{
    entries.clear();
    std::string systemPath;
    if (!ToSystemPath(path, systemPath))
        return false;
    // A path without wildcards needs no folder listing, and `limit` plays no part in it.
    if (!HasWildcards(systemPath)) {
        FileEntry entry;
        if (!StatEntry(systemPath, entry))
            return false;
        entries.push_back(std::move(entry));
        return true;
    }
    std::vector<std::string> names;
    std::string folder;
    const bool read = WalkMatches(path, folder, [&](std::string name) {
        // Keeps the `limit` smallest names, so a huge folder costs bounded memory.
        names.push_back(std::move(name));
        // Trimming only at about twice the limit keeps the cost per name low. With a limit of 100,
        // the 217th name triggers a cut back to the 100 smallest, which nth_element has moved to
        // the front in no particular order.
        if (names.size() > 2 * limit + 16) {
            std::nth_element(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(limit), names.end());
            names.resize(limit);
        }
    });
    if (!read)
        return false;
    // Sorting compares bytes, although matching folds case: "B.txt" comes before "a.txt".
    std::sort(names.begin(), names.end());
    if (names.size() > limit)
        names.resize(limit);
    for (const std::string& name : names) {
        FileEntry entry;
        // An entry that vanished after the listing is skipped, so fewer entries than names may
        // come back. No match at all still returns true with an empty list.
        if (StatEntry(JoinFolder(folder, name), entry))
            entries.push_back(std::move(entry));
    }
    return true;
}

bool FindFirstEntry(std::string_view path, FileEntry& entry)
{
    std::string systemPath;
    if (!ToSystemPath(path, systemPath))
        return false;
    if (!HasWildcards(systemPath))
        return StatEntry(systemPath, entry);
    std::string first;
    std::string folder;
    const bool read = WalkMatches(path, folder, [&](std::string name) {
        // Uses the same byte order as the sort in FindEntries, so both agree on which name is
        // first. Empty means none yet, as a directory entry always has a name.
        if (first.empty() || name < first)
            first = std::move(name);
    });
    return read && !first.empty() && StatEntry(JoinFolder(folder, first), entry);
}

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
// 369 years with 89 leap days are 134774 days of 86400 seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

std::uint64_t ToFileTime(const timespec& time)
{
    const std::int64_t seconds = static_cast<std::int64_t>(time.tv_sec) + kSecondsFrom1601To1970;
    // The 1 taken off the bound leaves room for the up to 9999999 ticks that the nanoseconds add,
    // so the sum below cannot overflow.
    if (seconds < 0 || seconds > INT64_MAX / kTicksPerSecond - 1)
        return 0;
    return static_cast<std::uint64_t>(seconds * kTicksPerSecond + time.tv_nsec / 100);
}

std::uint64_t FileTimeOfKind(const FileEntry& entry, int kind)
{
    switch (kind) {
    case 0: return ToFileTime(entry.created);
    case 1: return ToFileTime(entry.accessed);
    case 2: return ToFileTime(entry.modified);
    default: return 0;
    }
}

bool FileTimeToCalendar(std::uint64_t fileTime, bool local, std::tm& fields, unsigned& milliseconds)
{
    if (fileTime > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    const auto ticks = static_cast<std::int64_t>(fileTime);
    // The ticks are not negative here, so the division rounds down before the epoch shift. Dates
    // before 1970 then get negative seconds while the milliseconds stay within 0 to 999.
    const time_t seconds = static_cast<time_t>(ticks / kTicksPerSecond - kSecondsFrom1601To1970);
    milliseconds = static_cast<unsigned>((ticks % kTicksPerSecond) / 10000);
    fields = std::tm{};
    return (local ? ::localtime_r(&seconds, &fields) : ::gmtime_r(&seconds, &fields)) != nullptr;
}

}  // namespace kxFind
