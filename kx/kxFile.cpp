// kxFile on POSIX descriptors. Reads and writes loop over partial transfers; the line reader walks
// its 4096-byte block buffer keeping the end-of-line match across blocks.
#include "kx/kxFile.h"

#include "kx/kxException.h"
#include "kx/kxFileFind.h"
#include "kx/kxFileIo.h"
#include "kx/kxFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace {

// Closes a one-shot descriptor on every way out.
class OneShotGuard {
public:
    // With owns false the descriptor belongs to the kxFile and stays open for later calls.
    OneShotGuard(int fd, bool owns) : m_fd(fd), m_owns(owns) {}
    ~OneShotGuard()
    {
        if (m_owns && m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    OneShotGuard(const OneShotGuard&) = delete;
    OneShotGuard& operator=(const OneShotGuard&) = delete;

private:
    int m_fd;
    bool m_owns;
};

}  // namespace

// Opens nothing: the first read, write or seek that needs a descriptor opens it, so a missing file
// shows up there and not here.
kxFile::kxFile(const kxString& fileName, bool overwrite, bool deleteOnClose)
    : m_bOverwrite(overwrite), m_bDeleteOnClose(deleteOnClose), m_strFileName(fileName)
{
}

kxFile::~kxFile()
{
    Close();
}

// The name is passed as an argument, so a '%' in it is not read as a format.
void kxFile::Fail(const char* what) const
{
    throw kxException("%s: (%s).", what, m_strFileName.c_str());
}

int kxFile::OpenForReading() const
{
    std::string systemPath;
    // A name that cannot be converted to a system path ends as -1, and so fails with the same
    // message as a failed open.
    const int fd = kxFind::ToSystemPath(m_strFileName.Str(), systemPath)
                       ? ::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC)
                       : -1;
    if (fd < 0)
        Fail("Failed to open file");
    return fd;
}

int kxFile::OpenForWriting() const
{
    std::string systemPath;
    // Opened for reading as well, so that a kept descriptor can also serve the reading methods.
    // Existing content is not cut here; PrepareForWrite decides that.
    const int fd = kxFind::ToSystemPath(m_strFileName.Str(), systemPath)
                       ? ::open(systemPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)
                       : -1;
    if (fd < 0)
        Fail("Failed to create/open file");
    return fd;
}

std::uint64_t kxFile::SizeOf(int fd) const
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        Fail("Failed to get file size");
    return static_cast<std::uint64_t>(info.st_size);
}

void kxFile::MoveTo(int fd, std::uint64_t position, const char* failure) const
{
    if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0)
        Fail(failure);
}

// A newly opened file: cut (overwrite) or positioned at its end (append).
void kxFile::PrepareForWrite(int fd) const
{
    const std::uint64_t size = SizeOf(fd);
    // A file just created has nothing to cut and is already at its end.
    if (size == 0)
        return;
    MoveTo(fd, 0, "Failed to move position in file");
    if (m_bOverwrite) {
        if (::ftruncate(fd, 0) != 0)
            Fail("Failed to truncate file");
        return;
    }
    MoveTo(fd, size, "Failed to move position in file");
}

// A one-shot call opens, prepares and closes its own descriptor, while other calls share m_hFile
// and prepare it only when opening it. With overwrite set, one-shot writes of "ab" and "cd" leave
// "cd"; shared ones leave "abcd". A count of 0 still creates the file, or cuts it when
// overwriting.
unsigned kxFile::Write(const void* bytes, unsigned count, bool oneShot)
{
    // A count from 2^31 on is a negative count converted: refused rather than read past the bytes.
    if ((bytes == nullptr && count > 0) || count > static_cast<unsigned>(INT_MAX))
        Fail("Failed to write to file");
    int fd = oneShot ? -1 : m_hFile;
    const bool opened = fd < 0;
    if (opened) {
        fd = OpenForWriting();
        if (!oneShot)
            m_hFile = fd;
    }
    // Set up before the steps that can throw, so a one-shot descriptor is closed on failure too.
    const OneShotGuard guard(fd, oneShot);
    if (opened)
        PrepareForWrite(fd);
    if (!kxFind::WriteAll(fd, static_cast<const char*>(bytes), count))
        Fail("Failed to write to file");
    return count;
}

// Output is assigned only after a successful read, and its length is what really came, which can
// be below maximum.
unsigned kxFile::ReadInto(int fd, kxString& output, unsigned maximum) const
{
    std::string bytes;
    try {
        bytes.resize(maximum);
    } catch (const std::exception&) {
        throw kxException("Failed to copy byte stream: (Out of memory).");
    }
    const long long got = kxFind::ReadUpTo(fd, bytes.data(), bytes.size());
    if (got < 0)
        Fail("Failed to read from file");
    bytes.resize(static_cast<std::size_t>(got));
    output = kxString(bytes);
    return static_cast<unsigned>(got);
}

// A descriptor already open is read from its present position, a newly opened one from the start.
// With 10 bytes in the file and the position at 4, up to 10 are asked for and the 6 remaining come
// back.
unsigned kxFile::ReadAll(kxString& output, unsigned maximum, bool oneShot)
{
    output = kxString();
    const bool useOpen = !oneShot && m_hFile >= 0;
    const int fd = useOpen ? m_hFile : OpenForReading();
    if (!oneShot)
        m_hFile = fd;
    const OneShotGuard guard(fd, oneShot);
    const std::uint64_t size = SizeOf(fd);
    if (!useOpen && size > 0)
        MoveTo(fd, 0, "Failed to move position in file");
    // Compared in 64 bits before narrowing; casting a size above 4 GiB first would lose its high
    // bits.
    const auto amount = static_cast<unsigned>(std::min<std::uint64_t>(size, maximum));
    return ReadInto(fd, output, amount);
}

// Starts the reading over: back to the beginning, the buffer made. False for an empty file never
// read before (no buffer).
bool kxFile::StartLineReading()
{
    if (SizeOf(m_hFile) > 0) {
        MoveTo(m_hFile, 0, "Failed to move position in file");
        if (!m_pLineBuffer) {
            // The nothrow form gives null, which becomes the library's own exception instead of
            // std::bad_alloc.
            m_pLineBuffer.reset(new (std::nothrow) char[kLineBufferSize]);
            if (!m_pLineBuffer)
                throw kxException("Failed to copy byte stream: (Out of memory).");
        }
    }
    return static_cast<bool>(m_pLineBuffer);
}

// Zeroes the buffer and reads the next block into it; false when no byte came.
bool kxFile::FillLineBuffer()
{
    // WalkLine takes a zero byte as the end of the data, so a short last block must not be
    // followed by remains of the block before. A zero byte within the file ends the reading as
    // well.
    std::memset(m_pLineBuffer.get(), 0, kLineBufferSize);
    const long long got = kxFind::ReadUpTo(m_hFile, m_pLineBuffer.get(), kLineBufferSize);
    if (got < 0)
        Fail("Failed to read from file");
    return got > 0;
}

// Returns the next line with its end-of-line characters, so an empty line still has a length and 0
// marks the end. After "ab\n" come two calls giving 0, then reading starts again from the top.
unsigned kxFile::ReadLine(kxString& output, const kxString& endOfLine, unsigned maximum)
{
    output = kxString();
    // Reports the end once, then sets the next call to begin the file again.
    if (m_nLinePos == kEndMet) {
        m_nLinePos = kStartOver;
        return 0;
    }
    const std::string eol(endOfLine.Str());
    // An empty end of line would count as matched at once, and the position would never move on.
    if (eol.empty())
        throw kxException("The end of line (EOL) parameter cannot be empty.");
    if (m_hFile < 0)
        m_hFile = OpenForReading();
    if (m_nLinePos == kStartOver && !StartLineReading())
        return 0;
    if (m_nLinePos == kStartOver || m_nLinePos >= kLineBufferSize) {
        if (!FillLineBuffer()) {
            m_nLinePos = kStartOver;
            return 0;
        }
        m_nLinePos = 0;
    }
    // WalkLine compares with the maximum only after taking a character, so 0 would not stop it.
    if (maximum == 0)
        return 0;
    std::string line;
    const unsigned length = WalkLine(line, eol, maximum);
    output = kxString(line);
    return length;
}

// Gathers one line from the buffer position on, reading further blocks as needed, and leaves the
// position where the next call goes on.
unsigned kxFile::WalkLine(std::string& line, const std::string& eol, unsigned maximum)
{
    const char* buffer = m_pLineBuffer.get();
    std::size_t position = m_nLinePos;
    std::size_t start = position;
    std::size_t matched = 0;
    unsigned taken = 0;
    for (;;) {
        const char c = buffer[position];
        // Tested before the character is taken, so a complete end of line stops the walk one past
        // its last byte, where the next line begins. For "ab\ncd" the first call returns 3 and
        // leaves position 3.
        if (matched == eol.size() || c == '\0') {
            line.append(buffer + start, position - start);
            m_nLinePos = matched == eol.size() ? static_cast<std::uint16_t>(position) : kEndMet;
            return static_cast<unsigned>(line.size());
        }
        if (matched > 0)
            matched = c == eol[matched] ? matched + 1 : 0;  // a breaking character starts no new match
        else if (c == eol[0])
            matched = 1;
        ++taken;
        if (position == kLineBufferSize - 1) {
            // Saved before the refill overwrites the buffer. The value of matched carries over, so
            // "\r" ending one block and "\n" starting the next still form one line end.
            line.append(buffer + start, kLineBufferSize - start);
            if (!FillLineBuffer()) {
                // A line end that closes the file on the block boundary ends the data with the same
                // two empty calls as anywhere else: the zeroed buffer at 0 gives the first one.
                m_nLinePos = matched == eol.size() ? 0 : kEndMet;
                return static_cast<unsigned>(line.size());
            }
            position = 0;
            start = 0;
        } else {
            ++position;
        }
        // Stops a long line in the middle: with a maximum of 4, "abcdef\n" comes as "abcd", then
        // "ef\n". End-of-line characters count towards the maximum.
        if (taken == maximum) {
            line.append(buffer + start, position - start);
            m_nLinePos = static_cast<std::uint16_t>(position);
            return static_cast<unsigned>(line.size());
        }
    }
}

void kxFile::SeekToBegin()
{
    if (m_hFile < 0) {
        m_hFile = OpenForReading();
        return;
    }
    MoveTo(m_hFile, 0, "Failed to move to the beginning in file");
    // Makes the next ReadLine read a fresh block, as the one in the buffer no longer fits the
    // descriptor's position.
    m_nLinePos = kStartOver;
}

void kxFile::SeekToEnd()
{
    if (m_hFile < 0) {
        m_hFile = OpenForReading();
        return;
    }
    if (::lseek(m_hFile, 0, SEEK_END) < 0)
        Fail("Failed to move to the end in file");
    // The next ReadLine reports the end, and the one after it starts from the beginning.
    m_nLinePos = kEndMet;
}

// A file not yet opened counts as being at its beginning.
bool kxFile::IsAtBegin() const
{
    return m_hFile < 0 || ::lseek(m_hFile, 0, SEEK_CUR) == 0;
}

// Judged by the descriptor, which ReadLine moves by whole blocks: in a 100-byte file this is true
// after the first line, though more lines wait in the buffer.
bool kxFile::IsAtEnd() const
{
    if (m_hFile < 0)
        return false;
    struct stat info {};
    const off_t position = ::lseek(m_hFile, 0, SEEK_CUR);
    return ::fstat(m_hFile, &info) == 0 && position >= info.st_size;
}

void kxFile::Truncate()
{
    if (m_hFile < 0 || SizeOf(m_hFile) == 0)
        return;
    // ftruncate leaves the position alone, so without this move a later write would start at the
    // old offset, after a gap of zero bytes.
    MoveTo(m_hFile, 0, "Failed to move position in file");
    if (::ftruncate(m_hFile, 0) != 0)
        Fail("Failed to truncate file");
}

// Returns the object to its unopened state. A second call, such as the destructor's after an
// explicit one, finds no descriptor and no delete request.
void kxFile::Close()
{
    if (m_hFile >= 0)
        ::close(m_hFile);
    // Deletes by name, whether or not this object ever opened the file, and so has to run before
    // the name is cleared below.
    if (m_bDeleteOnClose && kxFileSystem::FileExists(m_strFileName)) {
        std::string systemPath;
        if (kxFind::ToSystemPath(m_strFileName.Str(), systemPath))
            ::unlink(systemPath.c_str());
    }
    m_pLineBuffer.reset();
    m_bOverwrite = false;
    m_bDeleteOnClose = false;
    m_hFile = -1;
    m_nLinePos = kStartOver;
    m_strFileName = kxString();
}
