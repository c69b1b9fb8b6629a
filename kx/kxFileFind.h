// The library's one road from path text to the file system: library paths turned into system paths,
// wildcard matching, and the lookup of one entry or a sorted list of entries (what a Windows directory
// search gave), each entry with its type, size, times and attributes as the library reports them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kxFind {

// The Windows attribute bits that a directory search reports; the library maps them to its own flags.
enum SystemAttribute : std::uint32_t {
    kReadOnly = 0x1,
    kHidden = 0x2,
    kFolder = 0x10,
    kNormal = 0x80,
    kReparsePoint = 0x400,
    kCompressed = 0x800,
    kEncrypted = 0x4000,
};

struct FileEntry {
    std::string name;            // the last component, no folder
    bool isFolder = false;       // the entry, or the folder a symlink points to
    bool isSymlink = false;
    mode_t mode = 0;             // of the entry itself (the link's target when it resolves)
    std::uint64_t size = 0;
    timespec created{};          // birth time where the file system keeps one, else the status change
    timespec accessed{};
    timespec modified{};
    std::uint32_t attributes = 0;  // SystemAttribute bits
};

// Largest number of entries one search gathers; a larger folder is listed up to this many.
inline constexpr std::size_t kMaxSearchEntries = 100000;

// Turns library path text into a path for the system: "\" becomes "/". Empty text and drive-letter
// paths ("C:" followed by anything) have no meaning here and give false.
bool ToSystemPath(std::string_view text, std::string& out);

// True when the text holds "*" or "?".
bool HasWildcards(std::string_view text);

// Windows-style name matching: "*" any run, "?" one character, case folded, "*.*" read as "*".
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// Looks up the entry a system path names (no wildcards); false when there is none.
bool StatEntry(const std::string& systemPath, FileEntry& entry);

// The entries a library path names: the one entry, or, when its last component holds wildcards, the
// matching entries of its folder ("." and ".." never match) sorted by name. At most `limit` entries are
// kept (the first ones in sorted order). False when the path is not valid or its folder cannot be read.
bool FindEntries(std::string_view path, std::vector<FileEntry>& entries, std::size_t limit = kMaxSearchEntries);

// The first entry FindEntries would give, without holding the whole listing.
bool FindFirstEntry(std::string_view path, FileEntry& entry);

// A file's read-only state as the library reads it: no write bit for anyone.
bool IsModeReadOnly(mode_t mode);

// The entry's time of a kind (0 creation, 1 last access, 2 last write) as a FILETIME; 0 for any
// other kind.
std::uint64_t FileTimeOfKind(const FileEntry& entry, int kind);

// FILETIME: 100-ns ticks since 1601-01-01 UTC. A time before that gives 0 (not available).
std::uint64_t ToFileTime(const timespec& time);

// The calendar fields (UTC, or local by the current time-zone rules) and milliseconds of a FILETIME.
// False from 2^63 ticks on, which the system never converts, or when the C library cannot convert.
bool FileTimeToCalendar(std::uint64_t fileTime, bool local, std::tm& fields, unsigned& milliseconds);

}  // namespace kxFind
