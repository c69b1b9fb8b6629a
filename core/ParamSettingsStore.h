// The merchant parameter set in force, handed out as copies, and its persistent medium: a file
// in the working folder written through a temporary file, fsync and rename, mode 0600, and read
// only when it and every folder above it are ours alone (never through a symbolic link).
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "core/ParamSettings.h"

struct CStoreError {
    int m_nCode = 0;
    std::string m_strText;
    std::string GetText() const { return m_strText; }
};

// What the medium held when it was read.
enum class StoredSet { Parsed, Empty, Unparsed };

class CParamSettingsStore {
public:
    CParamSettingsStore();
    virtual ~CParamSettingsStore() = default;

    void SetMediumPath(const std::filesystem::path& path);  // before LoadParamSettings
    void GetParamSettings(CParamSettings& out);
    // One parameter of the set in force ("" when it has none), read under the lock without a copy of the set.
    std::string GetParamValue(int number);
    void GetLastError(CStoreError& out);
    // A medium that holds text but no parameter set is first kept beside itself, as
    // "<medium>.bad-YYYYMMDD-HHMMSS" (mode 0600), then replaced by the defaults; when no copy can
    // be kept, nothing is replaced and the load fails.
    bool LoadParamSettings();
    bool SetParamSettings(const CParamSettings& settings);
    bool ResetParamSettings();
    // Reads the medium and changes nothing, neither the medium nor the set in force: `out` is the
    // stored set, or the defaults where the medium holds none. False when the medium cannot be read.
    bool PeekParamSettings(CParamSettings& out, StoredSet& found);
    // The copy that the last load kept of an unparseable medium; empty when it kept none.
    std::filesystem::path GetKeptCopy();

private:
    // Unlocked steps; every public call takes m_lock once and runs them inside it.
    bool PersistParamSettings(const CParamSettings& settings);
    bool ClearParamSettings();
    bool ReadStoredText(std::string& text);
    bool WriteStoredText(const std::string& text);
    bool KeepCopy(const std::string& text);
    void SetMediumError(int code, const char* action);
    void SetRefusedError(int number);

    std::mutex m_lock;  // guards every member below
    CStoreError m_lastError;
    CParamSettings m_settings;
    std::filesystem::path m_mediumPath;
    std::filesystem::path m_keptCopy;
};

// Reads one parameter of the set in force (the reading idiom, afresh at each use).
std::string GetParamValue(int number);
