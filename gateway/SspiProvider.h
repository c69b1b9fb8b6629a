// The one set of TLS client credentials that every processor connection uses, made at start-up
// and released at exit. Connections hold the credentials shared, so a late worker keeps them alive.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/TlsContext.h"

class CSspiProvider {
public:
    CSspiProvider() = default;
    virtual ~CSspiProvider();
    CSspiProvider(const CSspiProvider&) = delete;
    CSspiProvider& operator=(const CSspiProvider&) = delete;

    // Optional PEM file of extra trust anchors for the certificate check; set before Initialize.
    void SetCaFile(const std::string& path);
    // Loads the TLS library and makes the credentials; false (with a reason kept) on failure.
    bool Initialize();
    // Gives the credentials up; harmless when never initialised or called twice. Always true.
    bool Release();

    // The credentials for a new connection; null while not initialised.
    std::shared_ptr<const platform::TlsCredentials> GetCredentials() const;
    // Why the last Initialize failed ("" when it did not).
    std::string GetLastErrorText() const;

private:
    bool LoadSecurityLibrary();
    bool AcquireCredentials();

    mutable std::mutex m_lock;  // guards every member below
    std::string m_strCaFile;
    std::string m_strLastError;
    std::shared_ptr<const platform::TlsCredentials> m_credentials;  // null: no credentials held
};

extern CSspiProvider g_sspiProvider;
