// The store of the merchant parameter set in force. Its medium is one file holding the set's
// text form; a new text replaces it through a temporary file, fsync and rename, so a failed
// write leaves the old file as it was.
#include "core/ParamSettingsStore.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include <openssl/crypto.h>

#include "core/Globals.h"

namespace {

constexpr std::size_t kMaxStoredText = 500;
constexpr int kOverflowCode = 10002;
constexpr char kOverflowText[] = "Param Settings would overflow";
constexpr char kDefaultMediumName[] = "ZorvikParams.dat";

// Returns 0 or the errno of the failing write.
int WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;  // a write that makes no progress would never end
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Returns 0 or the errno of the failing read; more than `limit` bytes count as EFBIG.
int ReadChunks(int fd, std::string& text, std::size_t limit, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > limit)
            return EFBIG;
    }
}

// The stored text holds the client key and the password: the read buffer is wiped after use.
int ReadAll(int fd, std::string& text, std::size_t limit)
{
    char buffer[kMaxStoredText + 1];
    text.clear();
    text.reserve(2 * sizeof buffer);  // no reallocation leaves a stray copy behind
    const int error = ReadChunks(fd, text, limit, buffer, sizeof buffer);
    OPENSSL_cleanse(buffer, sizeof buffer);
    return error;
}

void Wipe(std::string& text)
{
    OPENSSL_cleanse(text.data(), text.size());
}

// Makes the rename durable. The new text is already in place, so a failure here cannot be
// undone and does not turn the store into a failure.
void SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

CParamSettingsStore::CParamSettingsStore() : m_mediumPath(kDefaultMediumName) {}

void CParamSettingsStore::SetMediumPath(const std::filesystem::path& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mediumPath = path;
}

void CParamSettingsStore::GetParamSettings(CParamSettings& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    out.m_params = m_settings.m_params;
    out.m_strVersion = m_settings.m_strVersion;
}

void CParamSettingsStore::GetLastError(CStoreError& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    out = m_lastError;
}

// Called at start-up; it locks anyway so that it can never race a reader.
bool CParamSettingsStore::LoadParamSettings()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::string text;
    if (!ReadStoredText(text))
        return false;
    const bool parsed = m_settings.FromString(text.c_str());
    Wipe(text);
    if (!parsed)
        ClearParamSettings();  // the defaults are in force either way
    return true;
}

bool CParamSettingsStore::SetParamSettings(const CParamSettings& settings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!PersistParamSettings(settings))
        return false;
    m_settings = settings;
    return true;
}

bool CParamSettingsStore::ResetParamSettings()
{
    CParamSettings defaults;
    defaults.SetDefaults();
    return SetParamSettings(defaults);
}

bool CParamSettingsStore::PersistParamSettings(const CParamSettings& settings)
{
    std::string text = settings.ToString();
    if (text.size() > kMaxStoredText) {
        Wipe(text);
        m_lastError.m_nCode = kOverflowCode;
        m_lastError.m_strText = kOverflowText;
        return false;
    }
    const bool written = WriteStoredText(text);
    Wipe(text);
    return written;
}

bool CParamSettingsStore::ClearParamSettings()
{
    WriteStoredText("");  // a failure shows again in the persist below
    CParamSettings defaults;
    defaults.SetDefaults();
    if (!PersistParamSettings(defaults))
        return false;
    m_settings = defaults;
    return true;
}

bool CParamSettingsStore::ReadStoredText(std::string& text)
{
    text.clear();
    const int fd = ::open(m_mediumPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return true;  // nothing stored yet
    if (fd < 0) {
        SetMediumError(errno, "read");
        return false;
    }
    const int error = ReadAll(fd, text, kMaxStoredText);
    ::close(fd);
    if (error != 0) {
        Wipe(text);
        text.clear();
        SetMediumError(error, "read");
        return false;
    }
    return true;
}

bool CParamSettingsStore::WriteStoredText(const std::string& text)
{
    const std::filesystem::path folder =
        m_mediumPath.has_parent_path() ? m_mediumPath.parent_path() : std::filesystem::path(".");
    // mkostemp creates the file with O_EXCL and mode 0600.
    std::string temporary = (folder / (m_mediumPath.filename().string() + ".tmpXXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        SetMediumError(errno, "write");
        return false;
    }
    int error = WriteAll(fd, text);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), m_mediumPath.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        SetMediumError(error, "write");
        return false;
    }
    SyncFolder(folder);
    return true;
}

void CParamSettingsStore::SetMediumError(int code, const char* action)
{
    m_lastError.m_nCode = code;
    m_lastError.m_strText = std::string("Cannot ") + action + " parameter file '" +
                            m_mediumPath.string() + "': " + std::system_category().message(code);
}

std::string GetParamValue(int number)
{
    CParamSettings settings;
    g_paramSettingsStore.GetParamSettings(settings);
    return settings.GetParams().GetValue(number);
}
