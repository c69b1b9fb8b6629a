// kxFile: a descriptor-owning file that writes byte blocks (truncating or appending), reads a whole
// file or its rest, reads text line by line with a chosen end-of-line text through its own 4096-byte
// buffer, seeks, truncates, and can delete its file when closed. Failures throw kxException.
#pragma once

#include "kx/kxString.h"

#include <cstdint>
#include <memory>

class kxFile {
public:
    static constexpr unsigned kNoMaximum = 0xFFFFFFFFu;
    static constexpr unsigned kLineBufferSize = 4096;

    explicit kxFile(const kxString& fileName, bool overwrite = false, bool deleteOnClose = false);
    ~kxFile();
    kxFile(const kxFile&) = delete;
    kxFile& operator=(const kxFile&) = delete;

    // One-shot operations open, use and close their own descriptor and leave m_hFile alone.
    unsigned Write(const void* bytes, unsigned count, bool oneShot);
    unsigned ReadAll(kxString& output, unsigned maximum, bool oneShot);
    // Delivers the next line with its end-of-line text; 0 at the end of the data.
    unsigned ReadLine(kxString& output, const kxString& endOfLine, unsigned maximum);
    void SeekToBegin();
    void SeekToEnd();
    bool IsAtBegin() const;
    bool IsAtEnd() const;
    void Truncate();
    void Close();

private:
    static constexpr std::uint16_t kStartOver = 0xFFFF;
    static constexpr std::uint16_t kEndMet = 0xFFFE;

    // Throws "<what>: (<path>)." as every failure of this class reads.
    [[noreturn]] void Fail(const char* what) const;
    int OpenForReading() const;
    int OpenForWriting() const;
    void PrepareForWrite(int fd) const;
    std::uint64_t SizeOf(int fd) const;
    void MoveTo(int fd, std::uint64_t position, const char* failure) const;
    unsigned ReadInto(int fd, kxString& output, unsigned maximum) const;
    bool StartLineReading();
    bool FillLineBuffer();
    unsigned WalkLine(std::string& line, const std::string& endOfLine, unsigned maximum);

    bool m_bOverwrite;
    bool m_bDeleteOnClose;
    kxString m_strFileName;
    int m_hFile = -1;
    std::unique_ptr<char[]> m_pLineBuffer;
    std::uint16_t m_nLinePos = kStartOver;
};
