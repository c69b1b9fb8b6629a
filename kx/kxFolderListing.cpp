// kxFileSystem's dated results: a file's last write and creation dates (UTC, whole seconds) and the
// folder listings, whose records carry local times with milliseconds and the library's own flags.
#include "kx/kxFileSystem.h"

#include "kx/kxFileFind.h"
#include "kx/kxFileInfo.h"

#include <array>
#include <ctime>
#include <string>

namespace {

// One row pairs a system attribute bit with the library flag it sets. The two numberings differ,
// so a system value can never be stored as it comes.
struct AttributeMapping {
    std::uint32_t system;
    int own;
};

// Which system attribute sets which of the library's flags; no other attribute is carried over.
constexpr std::array<AttributeMapping, 12> kAttributeMappings = {{
    {0x20, KXFA_ARCHIVE},
    {0x800, KXFA_COMPRESSED},
    {0x10, KXFA_FOLDER},
    {0x4000, KXFA_ENCRYPTED},
    {0x2, KXFA_HIDDEN},
    {0x80, KXFA_NORMAL},
    {0x1000, KXFA_OFFLINE},
    {0x1, KXFA_READONLY},
    {0x400, KXFA_REPARSE_POINT},
    {0x200, KXFA_SPARSE_FILE},
    {0x4, KXFA_SYSTEM},
    {0x100, KXFA_TEMPORARY},
}};

// Every row is tested, so flags add up: 0x21 matches the 0x20 and 0x1 rows and gives 0x0001 |
// 0x0100 = 0x0101. The result is 0 when no row matches.
int OwnAttributes(std::uint32_t system)
{
    int own = 0;
    for (const AttributeMapping& mapping : kAttributeMappings)
        if ((system & mapping.system) != 0)
            own |= mapping.own;
    return own;
}

// A FILETIME as a kxDate in UTC or local time; unset when it cannot be one.
kxDate DateOf(std::uint64_t fileTime, bool local, bool withMilliseconds)
{
    std::tm fields{};
    unsigned milliseconds = 0;
    // A zero time counts as no time and is caught before the conversion is tried.
    if (fileTime == 0 || !kxFind::FileTimeToCalendar(fileTime, local, fields, milliseconds))
        return kxDate();
    try {
        // std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes
        // year 2024, month 1.
        return kxDate(static_cast<std::uint16_t>(fields.tm_year + 1900), static_cast<std::uint16_t>(fields.tm_mon + 1),
                      static_cast<std::uint16_t>(fields.tm_mday), static_cast<std::uint16_t>(fields.tm_hour),
                      static_cast<std::uint16_t>(fields.tm_min), static_cast<std::uint16_t>(fields.tm_sec),
                      static_cast<std::uint16_t>(withMilliseconds ? milliseconds : 0));
    } catch (...) {
        // A date that kxDate refuses becomes the unset date, so one odd time does not end a whole
        // listing.
        return kxDate();
    }
}

bool FileDate(const kxString& path, int kind, kxDate* date)
{
    kxFind::FileEntry entry;
    // The null test comes first, so nothing is looked up without a place for the result. Folders
    // are refused too.
    if (date == nullptr || !kxFind::FindFirstEntry(path.Str(), entry) || entry.isFolder)
        return false;
    const kxDate found = DateOf(kxFind::FileTimeOfKind(entry, kind), false, false);
    // A failed conversion must not reach the caller: *date is written only on success and
    // otherwise keeps its content.
    if (found.GetValue() <= 0)
        return false;
    *date = found;
    return true;
}

kxFileInfo RecordOf(const kxFind::FileEntry& entry)
{
    kxFileInfo record;
    record.m_dtCreated = DateOf(kxFind::FileTimeOfKind(entry, KXFT_CREATION), true, true);
    record.m_dtAccessed = DateOf(kxFind::FileTimeOfKind(entry, KXFT_LAST_ACCESS), true, true);
    record.m_dtModified = DateOf(kxFind::FileTimeOfKind(entry, KXFT_LAST_WRITE), true, true);
    record.m_strName = kxString(entry.name);
    record.m_nAttributes = OwnAttributes(entry.attributes);
    return record;
}

}  // namespace

bool kxFileSystem::GetLastWriteDate(const kxString& path, kxDate* date)
{
    return FileDate(path, KXFT_LAST_WRITE, date);
}

bool kxFileSystem::GetCreationDate(const kxString& path, kxDate* date)
{
    return FileDate(path, KXFT_CREATION, date);
}

int kxFileSystem::ListFolder(const kxString& folder, const kxString& pattern, std::vector<kxFileInfo>& records)
{
    std::string search = folder.Str();
    // Stopping at one character keeps the root "/" whole, while "data//" becomes "data".
    while (search.size() > 1 && (search.back() == '\\' || search.back() == '/'))
        search.pop_back();
    if (!search.empty() && !FolderExists(kxString(search)))
        return 0;
    if (!pattern.IsEmpty())
        search += (search == "/" ? "" : "/") + pattern.Str();
    std::vector<kxFind::FileEntry> entries;
    if (!kxFind::FindEntries(search, entries))
        return 0;
    int appended = 0;
    try {
        for (const kxFind::FileEntry& entry : entries) {
            records.push_back(RecordOf(entry));
            // Counted only after push_back succeeds, so the result matches the records added even
            // when memory runs out.
            ++appended;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: what was appended so far stays.
    }
    return appended;
}

int kxFileSystem::ListPath(const kxString& path, std::vector<kxFileInfo>& records)
{
    if (path.IsEmpty())
        return 0;
    const kxString pattern = GetFileName(path, true);
    std::string folder = GetFolder(path, true, false, 0).Str();
    if (folder.empty()) {
        const std::size_t separator = path.Str().find_last_of("\\/");
        folder = separator == std::string::npos ? "." : path.Str().substr(0, separator);
    }
    return ListFolder(kxString(folder), pattern, records);
}
