// INI edits as text (sections and keys found without regard to case or surrounding blanks, each line
// keeping its own line end) and the locked, all-or-nothing rewrite of the file.
#include "kx/kxProfileWriter.h"

#include "kx/kxFileIo.h"
#include "kx/kxTempName.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>

namespace kxProfile {

namespace {

// CR and LF count as blanks, so a line that still carries its own line end can be trimmed and
// compared without cutting the end off first.
constexpr std::string_view kBlanks = " \t\r\n\v\f";

// The lines put together again give the parsed text byte for byte, so an edit changes just the
// entries it touches.
struct Document {
    std::vector<std::string> lines;  // each with its own line end; the last may have none
    std::string newline;             // for the lines we add: the file's own kind
};

// The result is a view into the caller's text and dies with it; a text of nothing but blanks gives
// an empty view.
std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Both names are trimmed first, so " Color " matches "COLOR". The cast to unsigned char matters
// because tolower is undefined for negative values, which bytes above 127 become where char is
// signed.
bool SameName(std::string_view a, std::string_view b)
{
    a = Trimmed(a);
    b = Trimmed(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// LF is chosen for added lines when the text has a line feed and no CRLF at all; a mixed, empty or
// one-line text without an end gets CRLF. "a=1\nb=2" becomes the lines "a=1\n" and "b=2" with "\n"
// for new lines.
Document Parse(const std::string& text)
{
    Document document;
    const bool lfOnly = text.find('\n') != std::string::npos && text.find("\r\n") == std::string::npos;
    document.newline = lfOnly ? "\n" : "\r\n";
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // A last line without a line feed runs to the end of the text, and a text that ends in a
        // line feed gets no empty line after it.
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        document.lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return document;
}

std::string Join(const Document& document)
{
    std::string text;
    for (const std::string& line : document.lines)
        text += line;
    return text;
}

// An opening bracket is enough: a line such as "[Main" without the closing one still starts a
// section, and so also ends the one before it.
bool IsHeader(std::string_view line)
{
    const std::string_view text = Trimmed(line);
    return !text.empty() && text[0] == '[';
}

// Call it for lines that IsHeader accepts, since substr(1) throws on an empty text. "[ Main ] ;
// note" gives " Main ", whose blanks SameName drops; without a closing bracket the rest of the
// line is the name.
std::string_view HeaderName(std::string_view line)
{
    const std::string_view text = Trimmed(line).substr(1);
    return text.substr(0, text.find(']'));
}

// The key of a key line; false for blank, comment and header lines and lines without "=".
bool KeyOf(std::string_view line, std::string_view& key)
{
    const std::string_view text = Trimmed(line);
    if (text.empty() || text[0] == ';' || text[0] == '#' || text[0] == '[')
        return false;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return false;
    // Blanks before the equals sign stay in the key and are left to SameName. The view points into
    // the line, so it must be used before that line is changed.
    key = text.substr(0, equals);
    return true;
}

// CRLF is tested first because such a line ends in a line feed too; the fallback serves a last
// line that has no end.
std::string LineEndOf(std::string_view line, const std::string& fallback)
{
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n")
        return "\r\n";
    if (!line.empty() && line.back() == '\n')
        return "\n";
    return fallback;
}

// Needed before anything is placed after the line: a last line "x=1" without an end would
// otherwise run into the new one as "x=1y=2".
void EnsureLineEnd(Document& document, std::size_t index)
{
    std::string& line = document.lines[index];
    if (line.empty() || line.back() != '\n')
        line += document.newline;
}

// The first header that matches wins; a later section of the same name is left alone by both
// edits.
std::size_t FindSection(const Document& document, std::string_view section)
{
    for (std::size_t i = 0; i < document.lines.size(); ++i)
        if (IsHeader(document.lines[i]) && SameName(HeaderName(document.lines[i]), section))
            return i;
    return std::string::npos;
}

// Gives the index one past the section's last line, which is the next header or the number of
// lines.
std::size_t SectionEnd(const Document& document, std::size_t header)
{
    std::size_t end = header + 1;
    while (end < document.lines.size() && !IsHeader(document.lines[end]))
        ++end;
    return end;
}

// The new header is the last line afterwards, which EditSection relies on to find it.
void AppendSection(Document& document, const std::string& section)
{
    if (!document.lines.empty())
        EnsureLineEnd(document, document.lines.size() - 1);
    document.lines.push_back("[" + section + "]" + document.newline);
}

int ReadWhole(int fd, std::string& text)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    // A file of exactly kMaxFileBytes is still accepted. The check comes before the resize, so an
    // oversized file costs no memory.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes)
        return EFBIG;
    text.resize(static_cast<std::size_t>(info.st_size));
    const long long got = kxFind::ReadUpTo(fd, text.data(), text.size());
    if (got < 0)
        return errno;
    // Fewer bytes than fstat reported may arrive; cutting the text to what was read keeps the zero
    // bytes of the first resize out of it.
    text.resize(static_cast<std::size_t>(got));
    return 0;
}

// Holds an exclusive lock on the folder of the file for one rewrite; waits a bounded time.
class FolderLock {
public:
    // The folder is locked and not the file, because the rename puts a new file under the name and
    // a lock on the old one would no longer hold off the next writer. A failure does not throw:
    // the caller must ask Error() before going on.
    explicit FolderLock(const std::string& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        // flock has no time limit of its own, so it is tried without blocking about every 5 ms
        // until the deadline. The steady clock keeps a change of the system time from stretching
        // or cutting the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMilliseconds);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                m_error = errno;
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                m_error = ETIMEDOUT;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // closing releases the lock
    }
    // A copy would close the same descriptor a second time.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    int Error() const { return m_error; }
    int Descriptor() const { return m_fd; }

private:
    int m_fd;
    int m_error = 0;
};

// The file to rewrite: a symlink's target, so the link itself stays.
std::string ResolveTarget(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Reads the file (creating it when missing), edits the text and replaces the file with the result.
int Rewrite(const std::string& requested, const std::function<std::string(const std::string&)>& edit)
{
    const std::string path = ResolveTarget(requested);
    const std::size_t slash = path.rfind('/');
    // "conf/a.ini" gives "conf", "a.ini" gives "." and "/a.ini" gives "/". The temporary file goes
    // into this folder too, since rename cannot cross file systems.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const FolderLock lock(folder);
    // The lock is taken before the file is read; otherwise two writers could edit the same old
    // text and the later rename would drop the earlier change.
    if (lock.Error() != 0)
        return lock.Error();
    // A missing file is created empty here, so its mode follows the umask and is then handed on to
    // the replacement like that of an existing file.
    const int current = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (current < 0)
        return errno;
    struct stat info {};
    std::string text;
    int error = ::fstat(current, &info) != 0 ? errno : ReadWhole(current, text);
    ::close(current);
    if (error != 0)
        return error;
    std::string temporary;
    const int fd = kxFind::CreateTempFile("kx", folder, temporary);
    if (fd < 0)
        return errno;
    const std::string edited = edit(text);
    // From here the first error is kept and the later steps are skipped, except the close, which
    // has to happen in either case.
    error = kxFind::WriteAll(fd, edited.data(), edited.size()) ? 0 : errno;
    // The temporary file is created with mode 0600, so the old permission bits are put on it; the
    // mask drops the file type from st_mode.
    if (error == 0 && ::fchmod(fd, info.st_mode & 07777) != 0)
        error = errno;
    // The content must be on disk before the rename, or a crash could leave the name on a file
    // whose data was not yet written.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    // Nothing has been renamed at this point, so the old file still stands and just the temporary
    // one goes.
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    ::fsync(lock.Descriptor());
    // The new content is already in place, so the result of the folder sync, which makes the
    // rename itself durable, does not change the outcome.
    return 0;
}

}  // namespace

std::string EditString(const std::string& text, const std::string& section, const std::string& key,
                       const std::string& value)
{
    Document document = Parse(text);
    const std::size_t header = FindSection(document, section);
    if (header == std::string::npos) {
        AppendSection(document, section);
        document.lines.push_back(key + "=" + value + document.newline);
        return Join(document);
    }
    const std::size_t end = SectionEnd(document, header);
    // Starting at the header makes a section without keys take the new line directly below it.
    std::size_t lastKey = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        std::string_view found;
        if (!KeyOf(document.lines[i], found))
            continue;
        if (SameName(found, key)) {
            // The whole line is rewritten with the caller's spelling of the key, and its own line
            // end is kept. The search stops here, so a second line with the same key stays as it
            // is.
            document.lines[i] = key + "=" + value + LineEndOf(document.lines[i], document.newline);
            return Join(document);
        }
        lastKey = i;
    }
    EnsureLineEnd(document, lastKey);
    document.lines.insert(document.lines.begin() + static_cast<std::ptrdiff_t>(lastKey + 1),
                          key + "=" + value + document.newline);
    return Join(document);
}

// Old comments inside the section go along with its keys. Pairs with an empty key are skipped, and
// pairs that repeat a key are written as given.
std::string EditSection(const std::string& text, const std::string& section, const Pairs& pairs)
{
    Document document = Parse(text);
    std::vector<std::string> block;
    for (const auto& [key, value] : pairs)
        if (!key.empty())
            block.push_back(key + "=" + value + document.newline);
    std::size_t header = FindSection(document, section);
    if (header == std::string::npos) {
        AppendSection(document, section);
        header = document.lines.size() - 1;
    }
    // Blank lines closing the old content still separate it from the next section.
    std::size_t keepFrom = SectionEnd(document, header);
    while (keepFrom > header + 1 && Trimmed(document.lines[keepFrom - 1]).empty())
        --keepFrom;
    EnsureLineEnd(document, header);
    const auto first = document.lines.begin() + static_cast<std::ptrdiff_t>(header + 1);
    document.lines.erase(first, document.lines.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    // The position is worked out anew from begin(), because the erase has invalidated iterators
    // from that point on.
    document.lines.insert(document.lines.begin() + static_cast<std::ptrdiff_t>(header + 1), block.begin(), block.end());
    return Join(document);
}

int WriteString(const std::string& path, const std::string& section, const std::string& key, const std::string& value)
{
    // Capturing by reference is enough, as Rewrite runs the edit before it returns.
    return Rewrite(path, [&](const std::string& text) { return EditString(text, section, key, value); });
}

int WriteSection(const std::string& path, const std::string& section, const Pairs& pairs)
{
    return Rewrite(path, [&](const std::string& text) { return EditSection(text, section, pairs); });
}

}  // namespace kxProfile
