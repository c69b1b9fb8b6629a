// Certificates made at test time with OpenSSL: a test CA and server certificates signed by it
// (good for "localhost" and 127.0.0.1, a wrong name, an expired one). Made once per process.
#pragma once

#include <filesystem>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;



enum class ServerCertificate { Good, WrongName, Expired };

// One certificate to make: names, validity in seconds from now, serial number.
struct CertificatePlan {
    std::string commonName;
    std::string altNames;  // subjectAltName value; empty for a CA
    long notBefore;
    long notAfter;
    long serial;
};
// An EC P-256 key; throws std::runtime_error when OpenSSL fails (as the maker below does).
EVP_PKEY* MakeCertificateKey();
// Signed by issuer (with issuerKey); a self-signed CA when issuer is null. The caller frees it.
X509* MakeCertificate(const CertificatePlan& plan, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey);

// The server certificates' host name; the wrong-name certificate is issued to kWrongCertificateName.
inline constexpr const char* kGoodCertificateName = "localhost";
inline constexpr const char* kWrongCertificateName = "wrong-name.example.test";

class TestCertificates {
public:
    // The process-wide set (EC P-256 keys, so that making them is quick).
    static const TestCertificates& Get();

    X509* CaCertificate() const { return m_ca; }
    X509* Certificate(ServerCertificate which) const;
    EVP_PKEY* Key(ServerCertificate which) const;
    // Writes the CA certificate as PEM into folder; the file's path.
    std::filesystem::path WriteCaFile(const std::filesystem::path& folder) const;

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

private:
    TestCertificates();
    ~TestCertificates();

    EVP_PKEY* m_caKey = nullptr;
    X509* m_ca = nullptr;
    EVP_PKEY* m_keys[3] = {};
    X509* m_certificates[3] = {};
};


