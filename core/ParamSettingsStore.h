// The merchant parameter set in force, handed out as copies, and its persistent medium: a file
// in the working folder written through a temporary file, fsync and rename, mode 0600.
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

class CParamSettingsStore {
public:
    CParamSettingsStore();
    virtual ~CParamSettingsStore() = default;

    void SetMediumPath(const std::filesystem::path& path);  // before LoadParamSettings
    void GetParamSettings(CParamSettings& out);
    void GetLastError(CStoreError& out);
    bool LoadParamSettings();
    bool SetParamSettings(const CParamSettings& settings);
    bool ResetParamSettings();

private:
    // Unlocked steps; every public call takes m_lock once and runs them inside it.
    bool PersistParamSettings(const CParamSettings& settings);
    bool ClearParamSettings();
    bool ReadStoredText(std::string& text);
    bool WriteStoredText(const std::string& text);
    void SetMediumError(int code, const char* action);
    void SetRefusedError(int number);

    std::mutex m_lock;  // guards every member below
    CStoreError m_lastError;
    CParamSettings m_settings;
    std::filesystem::path m_mediumPath;
};

// Reads one parameter of the set in force (the reading idiom, afresh at each use).
std::string GetParamValue(int number);
