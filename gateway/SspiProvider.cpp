// CSspiProvider on OpenSSL: the library is initialised once, the credentials are one SSL_CTX.
#include "gateway/SspiProvider.h"

#include <openssl/ssl.h>

CSspiProvider g_sspiProvider;

CSspiProvider::~CSspiProvider() { Release(); }

void CSspiProvider::SetCaFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_strCaFile = path;
}

bool CSspiProvider::Initialize() {
    if (!LoadSecurityLibrary()) {
        return false;
    }
    if (AcquireCredentials()) {
        return true;
    }
    Release();
    return false;
}

bool CSspiProvider::Release() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_credentials.reset();
    return true;
}

std::shared_ptr<const platform::TlsCredentials> CSspiProvider::GetCredentials() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_credentials;
}

std::string CSspiProvider::GetLastErrorText() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strLastError;
}

bool CSspiProvider::LoadSecurityLibrary() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (OPENSSL_init_ssl(0, nullptr) == 1) {
        return true;
    }
    m_strLastError = "The TLS library could not be initialised.";
    return false;
}

bool CSspiProvider::AcquireCredentials() {
    std::lock_guard<std::mutex> guard(m_lock);
    platform::TlsCredentialOptions options;
    options.caFile = m_strCaFile;
    std::string error;
    m_credentials = platform::TlsCredentials::Create(options, error);
    m_strLastError = m_credentials ? "" : error;
    return m_credentials != nullptr;
}
