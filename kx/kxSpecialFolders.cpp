// kxFileSystem's places: special folders on their XDG and FHS homes, the module path, the temporary
// folder (TMPDIR), temporary file names and GUID text.
#include "kx/kxFileSystem.h"

#include "kx/kxException.h"
#include "kx/kxFileFind.h"
#include "kx/kxStaticOrder.h"
#include "kx/kxTempName.h"

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace {

// user-dirs.dirs is a few lines; anything longer is not read.
constexpr std::streamsize kMaxUserDirsBytes = 64 * 1024;
// Bounds the search when names keep colliding, so CreateTempFile ends with EEXIST and does not
// loop forever.
constexpr int kMaxTempNameAttempts = 64;

std::mutex g_commonDocumentsLock;
// Built before default-priority statics, so one of those may already set or read it; built later,
// its construction would wipe a value set earlier. It is empty until SetCommonDocumentsFolder is
// called.
std::string g_commonDocumentsFolder KX_STATIC_ORDER(KX_ORDER_FILES);  // guarded by g_commonDocumentsLock

// A HOME that is not an absolute path is passed over for the password database. The found entry
// points into the local buffer, so the folder is copied out on return; an entry too large for the
// buffer gives an empty text.
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::string XdgBase(const char* variable, const char* fallback)
{
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
        return value;
    const std::string home = HomeFolder();
    // Without a home the result is empty, not the bare fallback, which would name a folder under
    // the root.
    return home.empty() ? std::string() : home + fallback;
}

// A user folder from user-dirs.dirs (a line NAME="$HOME/Folder" or NAME="/abs"), else HOME + fallback.
std::string XdgUserFolder(const std::string& name, const char* fallback)
{
    const std::string home = HomeFolder();
    std::ifstream file(XdgBase("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs");
    std::string line;
    std::streamsize seen = 0;
    // Each line counts with its line feed, and the line that takes the total past the limit is no
    // longer looked at. A file that cannot be opened fails the first getline and leads straight to
    // the fallback.
    while (std::getline(file, line) && (seen += static_cast<std::streamsize>(line.size()) + 1) <= kMaxUserDirsBytes) {
        const std::string lead = name + "=\"";
        // The extra size test is for a line that stops right after the opening quote: that quote
        // is also its last character, and the length taken for the value would wrap below zero.
        if (line.compare(0, lead.size(), lead) != 0 || line.size() < lead.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(lead.size(), line.size() - lead.size() - 1);
        // With home "/home/u", "$HOME/Desk" becomes "/home/u/Desk".
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        // A value that is not absolute is passed over and the search goes on, so a later line with
        // the same name can still supply the folder.
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return home.empty() ? std::string() : home + fallback;
}

// The index is the number that callers hand to GetSpecialFolder; an unknown one gives an empty
// path, which is treated there like a missing folder.
std::string SpecialFolderPath(unsigned index)
{
    switch (index) {
    case 0: return XdgBase("XDG_CONFIG_HOME", "/.config");
    case 1: return "/var/lib";
    case 2: {
        // The lock is held until the returned copy has been made, so a concurrent
        // SetCommonDocumentsFolder cannot change the text halfway through.
        const std::lock_guard<std::mutex> lock(g_commonDocumentsLock);
        return g_commonDocumentsFolder;
    }
    case 3: return XdgUserFolder("XDG_DESKTOP_DIR", "/Desktop");
    case 4: return XdgBase("XDG_DATA_HOME", "/.local/share");
    case 5: return XdgUserFolder("XDG_DOCUMENTS_DIR", "/Documents");
    case 6: return "/opt";
    case 7: return "/usr/share";
    case 8: return "/usr/bin";
    case 9: return "/usr";
    default: return {};
    }
}

std::string ProgramFile()
{
    std::array<char, PATH_MAX> buffer{};
    // readlink writes no terminator, so the text is built from the returned length; a failure
    // gives an empty text.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

// The file of the module holding the address; the program itself has an empty name in the link map.
std::string ModuleFile(const void* module)
{
    // A null address asks for the program itself, as does an address whose link map entry has no
    // name.
    if (module == nullptr)
        return ProgramFile();
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
        return {};
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return ProgramFile();
    return map->l_name;
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until the whole buffer is filled. On false the buffer may be partly written and must not be
// used.
bool RandomBytes(void* out, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t n = ::getrandom(bytes, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool IsUnsafePrefix(std::string_view prefix)
{
    // The explicit length of 3 brings the zero byte into the set; built from the literal alone,
    // the view would end before it. A separator would move the file to another folder, and a zero
    // byte would cut the name short at open.
    return prefix.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
           prefix.find("..") != std::string_view::npos;
}

}  // namespace

namespace kxFind {

// On success the caller owns the open descriptor and the file, which stays until it is renamed or
// removed. On failure the result is -1 with the reason in errno, and path is empty.
int CreateTempFile(std::string_view prefix, std::string_view folder, std::string& path)
{
    path.clear();
    std::string systemFolder;
    if (IsUnsafePrefix(prefix) || !ToSystemPath(folder, systemFolder)) {
        errno = EINVAL;
        return -1;
    }
    if (systemFolder.back() != '/')
        systemFolder += '/';
    // At most three characters of the prefix are used: "report" with the number 0x1A2B makes
    // "rep00001A2B.tmp".
    const std::string lead(prefix.substr(0, 3));
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        std::uint32_t number = 0;
        if (!RandomBytes(&number, sizeof number))
            return -1;
        std::array<char, 16> hex{};
        std::snprintf(hex.data(), hex.size(), "%08X", number);
        const std::string candidate = systemFolder + lead + hex.data() + ".tmp";
        // O_EXCL makes creating the file the test for a free name, so two processes that draw the
        // same number cannot both get it. Mode 0600 keeps the content to the owner until the
        // caller sets another mode.
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            path = candidate;
            return fd;
        }
        // Just a taken name is worth another number; other errors go to the caller at once with
        // errno as open left it.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int CreateTempFileOrThrow(std::string_view prefix, const kxString& folder, std::string& path)
{
    const int fd = CreateTempFile(prefix, folder.Str(), path);
    if (fd < 0)
        throw kxException("Unable to create a temporary file in folder: (%s).", folder.c_str());
    return fd;
}

// Relative paths are taken from the working directory. The result is 0 or the errno value itself,
// not -1.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

int RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two errors mean that the file system or the kernel does not know the flag, and lead to
    // the hard link below. The rest, EEXIST for a taken name among them, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name just the same.
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0)
        return errno;
    ::unlinkat(fromFolder, from.c_str(), 0);
    return 0;
}

}  // namespace kxFind

// An empty result covers an unknown index, a folder that was not set and one that does not exist;
// nothing is created here.
kxString kxFileSystem::GetSpecialFolder(unsigned index)
{
    const std::string folder = SpecialFolderPath(index);
    if (folder.empty() || !FolderExists(kxString(folder)))
        return kxString();
    return kxString(folder);
}

// The folder is not checked here but at each GetSpecialFolder call with index 2, so it may be
// created after it is set.
void kxFileSystem::SetCommonDocumentsFolder(const kxString& folder)
{
    const std::lock_guard<std::mutex> lock(g_commonDocumentsLock);
    g_commonDocumentsFolder = std::string(folder.Str());
}

kxString kxFileSystem::GetModulePath(const void* module, bool folderOnly)
{
    const kxString name(ModuleFile(module));
    return folderOnly ? GetFolder(name, true, false, 0) : name;
}

kxString kxFileSystem::GetTempFolder(bool withTrailingSeparator, bool /*shortForm: no short names here*/)
{
    const char* variable = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. One that names a missing folder is not replaced by /tmp but
    // ends in the exception below.
    std::string folder = variable != nullptr && variable[0] != '\0' ? variable : "/tmp";
    // A folder that is not there is no temporary folder: callers hear so here, not at a later write.
    struct stat info {};
    if (folder.size() >= PATH_MAX || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        folder.clear();
    if (!folder.empty()) {
        const bool endsWithSeparator = folder.back() == '/';
        // "/tmp/" becomes "/tmp" when no separator is wanted, while the size test keeps the root
        // "/" from becoming empty.
        if (endsWithSeparator && !withTrailingSeparator && folder.size() > 1)
            folder.pop_back();
        else if (!endsWithSeparator && withTrailingSeparator)
            folder += '/';
    }
    if (folder.empty())
        throw kxException("Unable to get \"Windows\" temporary folder.");
    return kxString(folder);
}

// The file is created, closed and left behind empty, which keeps the name taken; removing it is up
// to the caller. The folder is passed by value so that an empty one can be replaced by the
// temporary folder.
kxString kxFileSystem::MakeTempFileName(const kxString& prefix, kxString folder)
{
    if (folder.Str().empty())
        folder = GetTempFolder(false, false);
    std::string path;
    ::close(kxFind::CreateTempFileOrThrow(prefix.Str(), folder, path));
    return kxString(path);
}

// A zero character leaves out that bracket or separator. With braces and dashes the 16 bytes make
// 38 characters: 32 digits in groups of 8, 4, 4, 4 and 12, four dashes and two braces.
kxString kxFileSystem::GuidToText(char opening, char closing, char separator)
{
    std::array<unsigned char, 16> guid{};
    std::string text;
    if (RandomBytes(guid.data(), guid.size())) {
        // The upper half of this byte is replaced and the lower one stays random: 0xAB becomes
        // 0x4B. In the next line just the top two bits are fixed, so 0xFF becomes 0xBF.
        guid[6] = static_cast<unsigned char>((guid[6] & 0x0F) | 0x40);  // version 4, as the system makes them
        guid[8] = static_cast<unsigned char>((guid[8] & 0x3F) | 0x80);
        const auto put = [&text](char c) { if (c != '\0') text += c; };
        const auto hex = [&text](const unsigned char* bytes, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                std::array<char, 3> pair{};
                std::snprintf(pair.data(), pair.size(), "%02X", bytes[i]);
                text += pair.data();
            }
        };
        put(opening);
        hex(&guid[0], 4);
        put(separator);
        hex(&guid[4], 2);
        put(separator);
        hex(&guid[6], 2);
        put(separator);
        hex(&guid[8], 2);
        put(separator);
        hex(&guid[10], 6);
        put(closing);
    }
    // When the random bytes cannot be had, nothing is put into the text, so an empty one stands
    // for that failure.
    if (text.empty())
        throw kxException("Could not convert a GUID into a String.");
    return kxString(text);
}
