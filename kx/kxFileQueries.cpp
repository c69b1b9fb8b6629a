// kxFileSystem's queries: size, read-only state, the three file times as FILETIME and DOS values,
// network drives, disk sizes, and the executable-format check on the MZ and PE headers.
#include "kx/kxFileSystem.h"

#include "kx/kxException.h"
#include "kx/kxFileFind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Magic numbers of the network file systems (statfs f_type) counted as remote drives.
constexpr std::array<unsigned long, 10> kNetworkFileSystems = {
    0x6969UL,      // NFS
    0x517BUL,      // SMB
    0xFF534D42UL,  // CIFS
    0xFE534D42UL,  // SMB2
    0x564CUL,      // NCP
    0x5346414FUL,  // AFS
    0x73757245UL,  // CODA
    0x01021997UL,  // 9P
    0x00C36400UL,  // CEPH
    0x013111A8UL,  // IBRIX
};

// A path with wildcards stands for its first match in sorted order. If that match is a folder, or
// a link to one, the result is false even when a file would match later.
bool FindFile(const kxString& path, kxFind::FileEntry& entry)
{
    return kxFind::FindFirstEntry(path.Str(), entry) && !entry.isFolder;
}

// A single letter names a drive (which has no meaning here); "/" alone is the root.
bool IsDriveLetter(const std::string& text)
{
    return text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]));
}

// A library disk path for statvfs: a drive letter gets its root, others a trailing separator.
bool DiskStats(const kxString& path, struct statvfs& stats)
{
    std::string text(path.Str());
    if (text.empty())
        return false;
    // A single letter becomes a drive root such as "c:\", which ToSystemPath then refuses, so the
    // caller gets false. For other text the added separator makes the path name a folder: with a
    // regular file, statvfs fails.
    if (IsDriveLetter(text))
        text += ":\\";
    else if (text.back() != '\\' && text.back() != '/')
        text += '/';
    std::string systemPath;
    return kxFind::ToSystemPath(text, systemPath) && ::statvfs(systemPath.c_str(), &stats) == 0;
}

bool IsMountRoot(const std::string& systemPath)
{
    struct stat self {};
    struct stat parent {};
    if (::stat(systemPath.c_str(), &self) != 0 || !S_ISDIR(self.st_mode))
        return false;
    if (::stat((systemPath + "/..").c_str(), &parent) != 0)
        return false;
    // The parent of a mount root lies on another device. The system root is its own parent, so
    // there the inode is equal instead. An ordinary subfolder meets neither condition.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

std::uint32_t ReadLittleEndian(const unsigned char* bytes, int count)
{
    std::uint32_t value = 0;
    // Starts at the highest byte and shifts the lower ones in: 0B 01 gives 0x10B. The result holds
    // 32 bits, so `count` may be at most 4.
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

bool ReadAt(int fd, void* out, std::size_t size, off_t offset)
{
    auto* bytes = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, offset);
        // Reaching the end of the file before `size` bytes is a failure, so a true result means
        // the whole buffer was filled.
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// What the system's image loader checks first: the MZ stub, its pointer to the PE signature inside
// the file, the file header and an optional header of a 32- or 64-bit image.
bool IsPortableExecutable(const std::string& systemPath)
{
    const int fd = ::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    std::array<unsigned char, 64> dos{};
    // 4 bytes of signature, 20 of file header and 2 of magic make 26.
    std::array<unsigned char, 26> pe{};  // signature, file header, optional-header magic
    bool valid = ::fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(dos.size()) &&
                 ReadAt(fd, dos.data(), dos.size(), 0) && dos[0] == 'M' && dos[1] == 'Z';
    if (valid) {
        const std::uint32_t peOffset = ReadLittleEndian(&dos[0x3C], 4);
        // The sum is formed in 64 bits because an offset near 2^32 would wrap in 32 and pass the
        // test. An offset of 0x80 needs a file of at least 128 + 26 = 154 bytes.
        valid = static_cast<std::uint64_t>(peOffset) + pe.size() <= static_cast<std::uint64_t>(info.st_size) &&
                ReadAt(fd, pe.data(), pe.size(), static_cast<off_t>(peOffset)) &&
                std::memcmp(pe.data(), "PE\0\0", 4) == 0;
    }
    if (valid) {
        // The optional header's size lies 16 bytes into the file header, so at 4 + 16 = 20; the
        // magic follows the file header at 4 + 20 = 24.
        const std::uint32_t optionalSize = ReadLittleEndian(&pe[20], 2);
        const std::uint32_t magic = ReadLittleEndian(&pe[24], 2);
        // The declared size must cover at least the magic itself, or those two bytes would not
        // belong to an optional header. 0x10B marks a 32-bit image, 0x20B a 64-bit one.
        valid = optionalSize >= 2 && (magic == 0x10B || magic == 0x20B);
    }
    ::close(fd);
    return valid;
}

}  // namespace

std::uint32_t kxFileSystem::GetFileLength(const kxString& path)
{
    kxFind::FileEntry entry;
    // Only the low 32 bits are returned: a file of 5 GiB reports 1 GiB. 0 can mean an empty file,
    // no file, or a size that is a multiple of 4 GiB.
    return FindFile(path, entry) ? static_cast<std::uint32_t>(entry.size & 0xFFFFFFFFu) : 0;
}

bool kxFileSystem::IsReadOnly(const kxString& path)
{
    kxFind::FileEntry entry;
    return FindFile(path, entry) && (entry.attributes & kxFind::kReadOnly) != 0;
}

bool kxFileSystem::SetReadOnly(const kxString& path, bool readOnly)
{
    kxFind::FileEntry entry;
    std::string systemPath;
    if (!FindFile(path, entry) || !kxFind::ToSystemPath(path.Str(), systemPath))
        return false;
    const mode_t permissions = entry.mode & 07777;
    // Setting the state clears all three write bits, while clearing it gives write permission back
    // to the owner alone: 0664 becomes 0444 and then 0644. The other permission bits are kept.
    const mode_t mode = readOnly ? (permissions & ~static_cast<mode_t>(0222)) : (permissions | S_IWUSR);
    return ::chmod(systemPath.c_str(), mode) == 0;
}

std::uint64_t kxFileSystem::GetFileTimeByKind(const kxString& path, int kind)
{
    kxFind::FileEntry entry;
    if (!FindFile(path, entry))
        return 0;
    return kxFind::FileTimeOfKind(entry, kind);
}

bool kxFileSystem::FileTimeToDosDateTime(std::uint64_t fileTime, std::uint16_t* dosDate, std::uint16_t* dosTime)
{
    std::tm fields{};
    unsigned milliseconds = 0;
    if (dosDate == nullptr || dosTime == nullptr || !kxFind::FileTimeToCalendar(fileTime, false, fields, milliseconds))
        return false;
    const int year = fields.tm_year + 1900;
    // The DOS date has 7 bits for the year counted from 1980, hence 1980 + 127 = 2107 as the last.
    // 2024-03-15 10:30:45 packs to 0x586F and 0x53D6; seconds are stored in steps of two, so 45
    // reads back as 44. The outputs are written only after this check.
    if (year < 1980 || year > 2107)
        return false;
    *dosDate = static_cast<std::uint16_t>(((year - 1980) << 9) | ((fields.tm_mon + 1) << 5) | fields.tm_mday);
    *dosTime = static_cast<std::uint16_t>((fields.tm_hour << 11) | (fields.tm_min << 5) | (fields.tm_sec / 2));
    return true;
}

bool kxFileSystem::GetFileDosDateTime(const kxString& path, int kind, std::uint16_t* dosDate, std::uint16_t* dosTime)
{
    if (path.Str().empty() || dosDate == nullptr || dosTime == nullptr)
        return false;
    const std::uint64_t fileTime = GetFileTimeByKind(path, kind);
    // 0 from GetFileTimeByKind stands for no such file or an unknown kind, so it is not converted
    // as a date.
    return fileTime != 0 && FileTimeToDosDateTime(fileTime, dosDate, dosTime);
}

std::uint64_t kxFileSystem::GetCurrentFileTime(bool utc)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The offset is added to the seconds, so the result shows local clock time when it is later
    // read as UTC: two hours ahead of UTC adds 7200. If the conversion fails, the UTC time is
    // kept.
    if (!utc) {
        std::tm local{};
        if (::localtime_r(&now.tv_sec, &local) != nullptr)
            now.tv_sec += local.tm_gmtoff;
    }
    return kxFind::ToFileTime(now);
}

void kxFileSystem::GetCurrentDosDateTime(std::uint16_t* dosDate, std::uint16_t* dosTime, bool utc)
{
    // FileTimeToDosDateTime splits its value as UTC, so the shift for local time must already be
    // in the FILETIME, as GetCurrentFileTime does. When it refuses the value, both outputs keep
    // their old contents.
    if (dosDate != nullptr && dosTime != nullptr)
        FileTimeToDosDateTime(GetCurrentFileTime(utc), dosDate, dosTime);
}

bool kxFileSystem::IsNetworkDrive(const kxString& drive)
{
    std::string text(drive.Str());
    if (text.empty())
        return false;
    if (IsDriveLetter(text))
        text += ":\\";
    std::string systemPath;
    struct statfs stats {};
    // The mount test means that a folder inside a network mount gives false; only the mount's own
    // root counts.
    if (!kxFind::ToSystemPath(text, systemPath) || !IsMountRoot(systemPath) || ::statfs(systemPath.c_str(), &stats) != 0)
        return false;
    // f_type may be a signed type, and a value with the top bit set, such as 0xFF534D42, could
    // then be sign-extended. Keeping the low 32 bits makes it equal to the table entry.
    const auto type = static_cast<unsigned long>(stats.f_type) & 0xFFFFFFFFUL;
    for (const unsigned long network : kNetworkFileSystems)
        if (type == network)
            return true;
    return false;
}

std::uint64_t kxFileSystem::GetDiskSize(const kxString& path)
{
    struct statvfs stats {};
    // Blocks are counted in units of f_frsize. Widening before the multiplication keeps large
    // disks from overflowing where the block count is a 32-bit type.
    return DiskStats(path, stats) ? static_cast<std::uint64_t>(stats.f_blocks) * stats.f_frsize : 0;
}

std::uint64_t kxFileSystem::GetDiskFreeBytes(const kxString& path)
{
    struct statvfs stats {};
    // f_bavail leaves out the blocks reserved for privileged users, so this can be less than all
    // the free space on the disk.
    return DiskStats(path, stats) ? static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize : 0;
}

bool kxFileSystem::CheckExecutableFormat(const kxString& path)
{
    const std::string text(path.Str());
    if (text.empty())
        throw kxException("Filename cannot be empty.");
    // Checked before the extension, so a missing file throws whatever its name is.
    if (!FileExists(path))
        throw kxException("Cannot find file (%s).", text.c_str());
    const kxString extension = GetFileExtension(path, true);
    // Only these two extensions have their headers read; other existing files pass unopened. The
    // function never returns false: it gives true or throws.
    if (extension.Str() != "exe" && extension.Str() != "dll")
        return true;
    std::string systemPath;
    if (!kxFind::ToSystemPath(text, systemPath) || !IsPortableExecutable(systemPath))
        throw kxException("%s is not a valid Win32 application file format (not in correct \"Portable Executable\" format).",
                          text.c_str());
    return true;
}
