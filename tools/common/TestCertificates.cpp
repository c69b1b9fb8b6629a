// Making the test CA and the server certificates in memory with OpenSSL's X509 functions.
#include "tools/common/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>



namespace {

// Builds X.509 certificates in memory and keeps one set of them for the whole process. The
// constructor makes a CA key and a self-signed CA first, then three server certificates, each with
// its own key and signed by that CA. Callers reach the set through Get(), borrow its pointers, and
// can write the CA out as PEM for a peer to trust.
constexpr long kDay = 24 * 60 * 60;

void Require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

// X509_add_ext stores a copy, so the extension made here is freed after it is added.
void AddExtension(X509* certificate, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, ctx, nid, value);
    Require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "extension");
    X509_EXTENSION_free(extension);
}

}  // namespace

X509* MakeCertificate(const CertificatePlan& plan, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    X509* certificate = X509_new();
    Require(certificate != nullptr, "X509_new");
    // The version field counts from zero, so 2 means X.509 v3, which extensions need.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), plan.serial);
    // Offsets are seconds from now, so a negative one lies in the past.
    X509_gmtime_adj(X509_getm_notBefore(certificate), plan.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(certificate), plan.notAfter);
    X509_set_pubkey(certificate, key);
    // This pointer is the certificate's own name, so the entries added below change it in place.
    // They must come before the issuer name is set, because a self-signed CA copies it.
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test Lab"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(plan.commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : certificate, certificate, nullptr, nullptr, 0);
    // "hash" is computed from the public key, so the key must already be set.
    AddExtension(certificate, &ctx, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        AddExtension(certificate, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Copies the issuer's subject key identifier, which the CA has because it went through the
        // same steps.
        AddExtension(certificate, &ctx, NID_authority_key_identifier, "keyid");
        AddExtension(certificate, &ctx, NID_basic_constraints, "CA:FALSE");
        AddExtension(certificate, &ctx, NID_key_usage, "critical,digitalSignature");
        AddExtension(certificate, &ctx, NID_ext_key_usage, "serverAuth");
        AddExtension(certificate, &ctx, NID_subject_alt_name, plan.altNames.c_str());
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    // X509_sign returns the signature's length, hence the test for more than zero.
    Require(X509_sign(certificate, issuerKey, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

EVP_PKEY* MakeCertificateKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Require(key != nullptr, "EVP_EC_gen");
    return key;
}

const TestCertificates& TestCertificates::Get() {
    // Built on the first call; if the constructor throws, the next call tries again.
    static TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates() {
    m_caKey = MakeCertificateKey();
    m_ca = MakeCertificate({"Test Root CA", "", -kDay, 3650 * kDay, 1}, m_caKey, nullptr, m_caKey);
    const std::string good = std::string("DNS:") + kGoodCertificateName + ",IP:127.0.0.1";
    // The order must match ServerCertificate, whose values index the arrays. The last plan runs
    // from 30 days ago to one day ago, so it has already expired. Serials 2 to 4 follow the CA's
    // 1, keeping them distinct under one issuer.
    const CertificatePlan plans[3] = {
        {kGoodCertificateName, good, -kDay, 365 * kDay, 2},
        {kWrongCertificateName, std::string("DNS:") + kWrongCertificateName, -kDay, 365 * kDay, 3},
        {kGoodCertificateName, good, -30 * kDay, -kDay, 4},
    };
    for (int i = 0; i < 3; ++i) {
        m_keys[i] = MakeCertificateKey();
        m_certificates[i] = MakeCertificate(plans[i], m_keys[i], m_ca, m_caKey);
    }
}

TestCertificates::~TestCertificates() {
    for (int i = 0; i < 3; ++i) {
        // Each certificate holds its own reference to its public key, so both are freed here.
        X509_free(m_certificates[i]);
        EVP_PKEY_free(m_keys[i]);
    }
    X509_free(m_ca);
    EVP_PKEY_free(m_caKey);
}

X509* TestCertificates::Certificate(ServerCertificate which) const { return m_certificates[static_cast<int>(which)]; }

EVP_PKEY* TestCertificates::Key(ServerCertificate which) const { return m_keys[static_cast<int>(which)]; }

std::filesystem::path TestCertificates::WriteCaFile(const std::filesystem::path& folder) const {
    std::filesystem::path path = folder / "test-ca.pem";
    FILE* file = std::fopen(path.c_str(), "w");
    Require(file != nullptr, "CA file");
    bool written = PEM_write_X509(file, m_ca) == 1;
    // Closed before the result is checked, so a failed write doesn't leave the file open when
    // Require throws.
    std::fclose(file);
    Require(written, "PEM_write_X509");
    return path;
}


