// Making, writing and reading the server identity files with OpenSSL's PEM functions.
#include "tools/common/ServerIdentity.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/SecureFile.h"
#include "tools/common/TestCertificates.h"

namespace fs = std::filesystem;

namespace {

constexpr long kDay = 24 * 60 * 60;
constexpr std::size_t kMaxPemBytes = 64 * 1024;

// Takes over the BIO and frees it. The text is copied first, because `data` points into the BIO's
// own memory.
std::string BioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

std::string CertificatePem(X509* certificate)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    return BioText(bio);
}

std::string KeyPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the key is written unencrypted, and Read can load it without
    // asking.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return BioText(bio);
}

bool Write(const fs::path& path, const std::string& text, std::string& error)
{
    // The result is 0 or an error number that strerror can put into words.
    const int code = platform::WriteFileAtomically(path, text);
    if (code == 0) return true;
    error = "cannot write " + path.string() + ": " + std::strerror(code);
    return false;
}

// A certificate is public: mode 0644, so that a server running as another user can trust it. The
// file itself is changed, never what a link at its name points to; 0 or an errno.
int Publish(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    // The error number is saved before close, which may overwrite errno.
    const int code = fchmod(fd, 0644) == 0 ? 0 : errno;
    close(fd);
    return code;
}

// The mode is changed after the content is written, so a failure in the second step leaves the new
// file in place.
bool WritePublic(const fs::path& path, const std::string& text, std::string& error)
{
    if (!Write(path, text, error)) return false;
    if (const int code = Publish(path); code != 0) {
        error = "cannot make " + path.string() + " readable: " + std::strerror(code);
        return false;
    }
    return true;
}

bool Make(const fs::path& folder, ServerIdentity& identity, std::string& error)
{
    try {
        // The CA key signs both certificates and is never written to the folder. A later server
        // certificate therefore needs a new CA, which clients would have to trust anew.
        EVP_PKEY* caKey = MakeCertificateKey();
        identity.ca = MakeCertificate({"Demo Processor CA", "", -kDay, 3650 * kDay, 1}, caKey, nullptr, caKey);
        identity.key = MakeCertificateKey();
        identity.certificate =
            MakeCertificate({"localhost", "DNS:localhost,IP:127.0.0.1", -kDay, 825 * kDay, 2}, identity.key, identity.ca, caKey);
        EVP_PKEY_free(caKey);  // nothing more is signed with it
    } catch (const std::runtime_error& failure) {
        error = failure.what();
        return false;
    }
    // Not checked afterwards: if the folder could not be made, the first write below fails and
    // gives the reason. create_directories returns true only when it made the folder, so an
    // existing one keeps its permissions.
    std::error_code ec;
    // A folder made here can be entered by others, to reach the certificates (the key stays 0600).
    if (fs::create_directories(folder, ec)) fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                                                        fs::perms::group_exec | fs::perms::others_read |
                                                                        fs::perms::others_exec, ec);
    // Stops at the first failure, and files already written stay.
    return Write(folder / kIdentityKeyFile, KeyPem(identity.key), error) &&
           WritePublic(folder / kIdentityCertificateFile, CertificatePem(identity.certificate), error) &&
           WritePublic(folder / kIdentityCaFile, CertificatePem(identity.ca), error);
}

// The PEM file's text in a memory BIO; null with a reason.
BIO* ReadPem(const fs::path& path, std::string& error)
{
    std::string text;
    if (const int code = platform::ReadFileBounded(path, kMaxPemBytes, text); code != 0) {
        error = "cannot read " + path.string() + ": " + std::strerror(code);
        return nullptr;
    }
    // A memory BIO keeps its own copy, so it outlives `text`. The caller frees it.
    BIO* bio = BIO_new(BIO_s_mem());
    BIO_write(bio, text.data(), static_cast<int>(text.size()));
    return bio;
}

X509* ReadCertificate(const fs::path& path, std::string& error)
{
    BIO* bio = ReadPem(path, error);
    if (bio == nullptr) return nullptr;
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (certificate == nullptr) error = path.string() + " holds no certificate";
    return certificate;
}

// Reads the CA, then the certificate, then the key, and stops at the first that fails, so that
// `error` names that file. What was loaded by then stays in `identity` for its destructor.
bool Read(const fs::path& folder, ServerIdentity& identity, std::string& error)
{
    identity.ca = ReadCertificate(folder / kIdentityCaFile, error);
    identity.certificate = identity.ca ? ReadCertificate(folder / kIdentityCertificateFile, error) : nullptr;
    if (identity.certificate == nullptr) return false;
    // Files made before the certificates were public (0600) become so; one we may not change, we
    // can still use.
    Publish(folder / kIdentityCaFile);
    Publish(folder / kIdentityCertificateFile);
    BIO* bio = ReadPem(folder / kIdentityKeyFile, error);
    if (bio == nullptr) return false;
    identity.key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (identity.key == nullptr) error = (folder / kIdentityKeyFile).string() + " holds no key";
    return identity.key != nullptr;
}

}  // namespace

// The free functions accept null, so an identity that was only partly read or made can be
// destroyed too.
ServerIdentity::~ServerIdentity()
{
    X509_free(certificate);
    EVP_PKEY_free(key);
    X509_free(ca);
}

std::shared_ptr<const ServerIdentity> LoadOrMakeServerIdentity(const fs::path& folder, std::string& error)
{
    auto identity = std::make_shared<ServerIdentity>();
    std::error_code ec;
    // A single file is enough to choose reading. An incomplete or damaged set gives an error and
    // is never replaced, so a CA that clients already trust is not overwritten. To get a new
    // identity, all three files must be gone.
    const bool any = fs::exists(folder / kIdentityCaFile, ec) || fs::exists(folder / kIdentityCertificateFile, ec) ||
                     fs::exists(folder / kIdentityKeyFile, ec);
    const bool done = any ? Read(folder, *identity, error) : Make(folder, *identity, error);
    if (!done) return nullptr;
    return identity;
}
