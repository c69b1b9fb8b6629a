// kxTempFile: the file is created with O_EXCL and mode 0600 and written through that same descriptor,
// so nothing planted under its name in a shared temporary folder is ever opened; the extension is put
// on by a rename that never replaces an existing file.
#include "kx/kxTempFile.h"

#include "kx/kxException.h"
#include "kx/kxFileFind.h"
#include "kx/kxFileIo.h"
#include "kx/kxFileSystem.h"
#include "kx/kxTempName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

kxTempFile::~kxTempFile()
{
    Delete();
}

void kxTempFile::Delete()
{
    m_pBuffer.reset();
    m_nSize = 0;
    if (m_FileName.Str().empty())
        return;
    ::unlink(m_FileName.c_str());
    m_FileName = kxString();
}

// Puts the extension on the new file unless it already ends in it. A failed rename is reported: the
// file is removed and the object names none.
void kxTempFile::NameWithExtension(const kxString& extension)
{
    const std::string& wanted = extension.Str();
    if (wanted.empty())
        return;
    const std::string bare = wanted[0] == '.' ? wanted.substr(1) : wanted;
    if (kxString(bare).Compare(kxFileSystem::GetFileExtension(m_FileName, false), false) == 0)
        return;
    const std::string from = m_FileName.Str();
    const std::string to = from + (wanted[0] == '.' ? "" : ".") + wanted;
    if (bare.empty() || bare.find_first_of("/\\") != std::string::npos || kxFind::RenameNoReplace(from, to) != 0) {
        Delete();
        throw kxException("Failed to rename temporary file: (%s).", to.c_str());
    }
    m_FileName = kxString(to);
}

kxString kxTempFile::Create(const kxString& extension)
{
    Delete();
    m_FileName = kxFileSystem::MakeTempFileName(kxString("kx"), kxString());
    NameWithExtension(extension);
    return m_FileName;
}

kxString kxTempFile::Write(const void* bytes, int count, const kxString& extension)
{
    Delete();
    std::string path;
    const int fd = kxFind::CreateTempFileOrThrow("kx", kxFileSystem::GetTempFolder(false, false), path);
    m_FileName = kxString(path);
    const bool written = count >= 0 && (bytes != nullptr || count == 0) &&
                         kxFind::WriteAll(fd, bytes, static_cast<std::size_t>(count));
    const bool closed = ::close(fd) == 0;
    if (!written || !closed)
        throw kxException("Failed to write to the temporary file: (%s).", path.c_str());
    NameWithExtension(extension);
    return m_FileName;
}

unsigned kxTempFile::Load()
{
    m_pBuffer.reset();
    m_nSize = 0;
    const std::string path = m_FileName.Str();
    if (path.empty())
        throw kxException("Filename variable \"m_FileName\" is empty.");
    if (!kxFileSystem::FileExists(m_FileName))
        throw kxException("Cannot find file: (%s)", path.c_str());
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw kxException("Failed to open temporary file: (%s).", path.c_str());
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0;
    const auto size = static_cast<std::uint64_t>(sized ? info.st_size : 0);
    if (sized && size <= kMaxLoadBytes)
        m_pBuffer.reset(new (std::nothrow) unsigned char[size == 0 ? 1 : size]);
    const bool read = m_pBuffer && kxFind::ReadUpTo(fd, m_pBuffer.get(), size) == static_cast<long long>(size);
    ::close(fd);
    if (!sized)
        throw kxException("Failed to get temporary file size: (%s).", path.c_str());
    if (!m_pBuffer)
        throw kxException("Failed to copy byte stream: (Out of memory)");
    if (!read) {
        m_pBuffer.reset();
        throw kxException("Failed to read from the temporary file: (%s). ", path.c_str());
    }
    m_nSize = static_cast<std::uint32_t>(size);
    return m_nSize;
}

kxString kxTempFile::GetName(bool fullPath) const
{
    return fullPath ? m_FileName : kxFileSystem::GetFileName(m_FileName, true);
}
