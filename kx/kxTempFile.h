// kxTempFile: one uniquely named temporary file with the library's prefix "kx" and an optional
// extension, created empty or filled from a byte block, and loaded back into memory.
#pragma once

#include "kx/kxString.h"

#include <cstdint>
#include <memory>

class kxTempFile {
public:
    // Largest file Load reads into memory.
    static constexpr std::uint64_t kMaxLoadBytes = 1ull << 30;

    kxTempFile() = default;
    ~kxTempFile();  // deletes the file and frees the buffer, as Delete does
    kxTempFile(const kxTempFile&) = delete;
    kxTempFile& operator=(const kxTempFile&) = delete;

    kxString Create(const kxString& extension);
    kxString Write(const void* bytes, int count, const kxString& extension);
    unsigned Load();
    void Delete();
    kxString GetName(bool fullPath) const;

    // What Load read: m_nSize bytes, null when nothing is loaded.
    const unsigned char* GetBuffer() const { return m_pBuffer.get(); }
    unsigned GetSize() const { return m_nSize; }

private:
    void NameWithExtension(const kxString& extension);

    kxString m_FileName;
    std::unique_ptr<unsigned char[]> m_pBuffer;
    std::uint32_t m_nSize = 0;
};
