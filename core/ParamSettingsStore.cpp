// The store of the merchant parameter set in force. Its medium is one file holding the set's
// text form; a new text replaces it through a temporary file, fsync and rename, so a failed
// write leaves the old file as it was.
#include "core/ParamSettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "core/Globals.h"
#include "platform/SecureFile.h"
#include "platform/WipingString.h"

namespace {

constexpr std::size_t kMaxStoredText = 500;
constexpr int kOverflowCode = 10002;
constexpr char kOverflowText[] = "Param Settings would overflow";
constexpr int kRefusedValueCode = 10003;
constexpr char kRefusedValueText[] = "Param Settings refused: invalid value for parameter %d (%s)";
constexpr char kDefaultMediumName[] = "ZorvikParams.dat";

// "YYYYMMDD-HHMMSS" of the local time now: the name of a kept copy.
std::string NowStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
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

std::string CParamSettingsStore::GetParamValue(int number)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings.m_params.GetValue(number);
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
    m_keptCopy.clear();
    std::string text;
    if (!ReadStoredText(text))
        return false;
    CParamSettings loaded;
    const bool parsed = loaded.FromString(text.c_str());
    // The merchant's values may still be in there, readable by a person: never lose them.
    const bool kept = parsed || text.empty() || KeepCopy(text);
    platform::WipeString(text);
    if (!kept)
        return false;
    m_settings = loaded;
    if (!parsed)
        ClearParamSettings();  // the defaults are in force either way
    return true;
}

bool CParamSettingsStore::PeekParamSettings(CParamSettings& out, StoredSet& found)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::string text;
    if (!ReadStoredText(text))
        return false;
    found = out.FromString(text.c_str()) ? StoredSet::Parsed : text.empty() ? StoredSet::Empty : StoredSet::Unparsed;
    platform::WipeString(text);
    return true;
}

std::filesystem::path CParamSettingsStore::GetKeptCopy()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keptCopy;
}

bool CParamSettingsStore::KeepCopy(const std::string& text)
{
    const std::filesystem::path copy = m_mediumPath.string() + ".bad-" + NowStamp();
    const int error = platform::WriteFileAtomically(copy, text);
    if (error != 0) {
        m_lastError.m_nCode = error;
        m_lastError.m_strText = "Cannot keep a copy of parameter file '" + m_mediumPath.string() + "' as '" +
                                copy.string() + "': " + std::system_category().message(error);
        return false;
    }
    m_keptCopy = copy;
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
        platform::WipeString(text);
        m_lastError.m_nCode = kOverflowCode;
        m_lastError.m_strText = kOverflowText;
        return false;
    }
    const int refused = FirstRefusedParam(settings);
    if (refused >= 0) {
        platform::WipeString(text);
        SetRefusedError(refused);
        return false;
    }
    const bool written = WriteStoredText(text);
    platform::WipeString(text);
    return written;
}

// The value itself may be the password or the client key: the error names the parameter only.
void CParamSettingsStore::SetRefusedError(int number)
{
    char message[160];
    std::snprintf(message, sizeof message, kRefusedValueText, number, ParamName(number).c_str());
    m_lastError.m_nCode = kRefusedValueCode;
    m_lastError.m_strText = message;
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
    // Another user's file, or one in a folder others can write, could point the server anywhere.
    const platform::PathTrust trust =
        platform::CheckTrustedPath(m_mediumPath, platform::PathKind::File, platform::LastLink::Refuse);
    if (trust.Refused()) {
        m_lastError.m_nCode = trust.error;
        m_lastError.m_strText = platform::DescribeUnusable("Parameter file", m_mediumPath, trust);
        return false;
    }
    const int error = platform::ReadFileBounded(m_mediumPath, kMaxStoredText, text);
    if (error == 0 || error == ENOENT)
        return true;  // a missing file means nothing stored yet
    SetMediumError(error, "read");
    return false;
}

bool CParamSettingsStore::WriteStoredText(const std::string& text)
{
    const int error = platform::WriteFileAtomically(m_mediumPath, text);
    if (error != 0) {
        SetMediumError(error, "write");
        return false;
    }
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
    return g_paramSettingsStore.GetParamValue(number);
}
