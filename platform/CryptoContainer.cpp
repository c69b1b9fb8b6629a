// Key containers as PKCS#8 PEM files, and the exchange key's blobs: public-key blob export and
// import of RC4 simple-key blobs sealed with PKCS#1 v1.5 in the published little-endian layout.
#include "platform/CryptoProvider.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "platform/CryptoLibrary.h"
#include "platform/SecureFile.h"

namespace platform {

using crypto_detail::ForgetErrors;
using crypto_detail::Library;

namespace {

constexpr std::uint8_t kPublicKeyBlob = 6;
constexpr std::uint8_t kSimpleBlob = 1;
constexpr std::uint8_t kBlobVersion = 2;
constexpr std::uint32_t kAlgRsaKeyExchange = 0xA400;
constexpr std::uint32_t kAlgRc4 = 0x6801;
constexpr std::uint32_t kRsa1Magic = 0x31415352;  // "RSA1"
constexpr std::size_t kBlobHeaderBytes = 8;
constexpr std::size_t kSaltedRc4Bytes = 16;
constexpr std::size_t kMaxContainerFileBytes = 64 * 1024;

std::shared_ptr<EVP_PKEY> ShareKey(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

void PutLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t GetLittleEndian32(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void PutBlobHeader(std::vector<std::uint8_t>& out, std::uint8_t type, std::uint32_t algorithm) {
    out.push_back(type);
    out.push_back(kBlobVersion);
    out.push_back(0);  // reserved, two bytes
    out.push_back(0);
    PutLittleEndian32(out, algorithm);
}

std::uint32_t ErrnoToError(int error) { return error == EACCES || error == EPERM ? kNtePerm : kNteFail; }

// Reads the whole file (bounded), or gives the provider's error number for why not.
std::uint32_t ReadContainerFile(const std::filesystem::path& file, std::string& text) {
    const int error = ReadFileBounded(file, kMaxContainerFileBytes, text);
    if (error == 0)
        return kCryptoOk;
    if (error == ENOENT)
        return kNteBadKeyset;
    // A folder in the file's place, or a file far too long for one key pair, is a broken container;
    // anything else is the system's refusal.
    return error == EISDIR || error == EFBIG ? kNteBadKeyState : ErrnoToError(error);
}

int RefusePassword(char*, int, int, void*) { return 0; }  // a container is never password-protected

std::uint32_t LoadKeyPair(const std::filesystem::path& file, std::shared_ptr<EVP_PKEY>& key) {
    std::string text;
    std::uint32_t result = ReadContainerFile(file, text);
    if (result == kCryptoOk) {
        BIO* source = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        EVP_PKEY* loaded = source == nullptr ? nullptr
                                             : PEM_read_bio_PrivateKey_ex(source, nullptr, RefusePassword, nullptr,
                                                                          Library().context, nullptr);
        BIO_free(source);
        if (loaded != nullptr && EVP_PKEY_is_a(loaded, "RSA"))
            key = ShareKey(loaded);
        else
            EVP_PKEY_free(loaded);
        result = key ? kCryptoOk : kNteBadKeyState;
        ForgetErrors();
    }
    OPENSSL_cleanse(text.data(), text.size());
    return result;
}

// Writes the pair to a 0600 temporary file beside the container and renames it into place.
std::uint32_t StoreKeyPair(const std::filesystem::path& file, EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_secmem()), BIO_free);
    if (pem == nullptr || PEM_write_bio_PKCS8PrivateKey(pem.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        ForgetErrors();
        return kNteFail;
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(pem.get(), &data);
    const int error = WriteFileAtomically(file, std::string_view(data, static_cast<std::size_t>(length)));
    return error == 0 ? kCryptoOk : ErrnoToError(error);
}

// A new container may be made only where there is no file yet; a key folder made here is the
// owner's alone, whatever the umask.
std::uint32_t PrepareCreate(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return kNteExists;
    if (std::filesystem::create_directories(file.parent_path(), error))
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, error);
    return error ? kNtePerm : kCryptoOk;
}

}  // namespace

std::filesystem::path CryptoContainer::FileFor(const std::filesystem::path& folder, const std::string& name) {
    std::string safe = name;
    for (char& c : safe) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        if (!keep)
            c = '_';
    }
    return folder / (safe + ".pem");
}

PathTrust CryptoContainer::CheckFiles(const std::filesystem::path& folder, const std::string& name) {
    return CheckTrustedPath(FileFor(folder, name), PathKind::File, LastLink::Refuse);
}

std::uint32_t CryptoContainer::Acquire(const std::filesystem::path& folder, const std::string& name, Action action,
                                       std::unique_ptr<CryptoContainer>& container) {
    container.reset();
    if (CheckFiles(folder, name).Refused())
        return kNtePerm;
    std::filesystem::path file = FileFor(folder, name);
    if (action == Action::Create) {
        std::uint32_t result = PrepareCreate(file);
        if (result == kCryptoOk)
            container.reset(new CryptoContainer(file, nullptr));
        return result;
    }
    if (action == Action::Delete) {
        std::error_code error;
        bool removed = std::filesystem::remove(file, error);
        return error ? kNtePerm : removed ? kCryptoOk : kNteBadKeyset;
    }
    std::shared_ptr<EVP_PKEY> key;
    std::uint32_t result = LoadKeyPair(file, key);
    if (result == kCryptoOk)
        container.reset(new CryptoContainer(file, std::move(key)));
    return result;
}

std::uint32_t CryptoContainer::GetExchangeKey(std::unique_ptr<CryptoRsaKey>& key) const {
    if (!m_key)
        return kNteNoKey;
    key = std::make_unique<CryptoRsaKey>(m_key);
    return kCryptoOk;
}

std::uint32_t CryptoContainer::GenerateExchangeKey(int bits, std::unique_ptr<CryptoRsaKey>& key) {
    if (bits < 512 || bits > 16384 || bits % 8 != 0)
        return kNteBadFlags;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_name(Library().context, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (context == nullptr || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) != 1 || EVP_PKEY_generate(context.get(), &made) != 1) {
        ForgetErrors();
        return kNteFail;
    }
    std::shared_ptr<EVP_PKEY> pair = ShareKey(made);
    std::uint32_t result = StoreKeyPair(m_file, pair.get());
    if (result != kCryptoOk)
        return result;
    m_key = pair;
    key = std::make_unique<CryptoRsaKey>(m_key);
    return kCryptoOk;
}

int CryptoRsaKey::Bits() const { return EVP_PKEY_get_bits(m_key.get()); }

std::uint32_t CryptoRsaKey::ExportPublicKeyBlob(std::vector<std::uint8_t>& blob) const {
    BIGNUM* modulus = nullptr;
    BIGNUM* exponent = nullptr;
    int bits = Bits();
    std::size_t modulusBytes = static_cast<std::size_t>(bits + 7) / 8;
    bool read = EVP_PKEY_get_bn_param(m_key.get(), OSSL_PKEY_PARAM_RSA_N, &modulus) == 1 &&
                EVP_PKEY_get_bn_param(m_key.get(), OSSL_PKEY_PARAM_RSA_E, &exponent) == 1 &&
                BN_num_bits(exponent) <= 32;
    std::vector<std::uint8_t> out;
    if (read) {
        PutBlobHeader(out, kPublicKeyBlob, kAlgRsaKeyExchange);
        PutLittleEndian32(out, kRsa1Magic);
        PutLittleEndian32(out, static_cast<std::uint32_t>(bits));
        PutLittleEndian32(out, static_cast<std::uint32_t>(BN_get_word(exponent)));
        out.resize(out.size() + modulusBytes);
        read = BN_bn2lebinpad(modulus, out.data() + out.size() - modulusBytes, static_cast<int>(modulusBytes)) ==
               static_cast<int>(modulusBytes);
    }
    BN_free(modulus);
    BN_free(exponent);
    if (!read) {
        ForgetErrors();
        return kNteBadKey;
    }
    blob = std::move(out);
    return kCryptoOk;
}

namespace {

// The layout checks of a simple-key blob; the sealed part must be exactly one modulus long.
std::uint32_t CheckSimpleBlob(const std::uint8_t* blob, std::size_t length, std::size_t modulusBytes) {
    if (blob == nullptr || length != kBlobHeaderBytes + 4 + modulusBytes)
        return kNteBadData;
    if (blob[0] != kSimpleBlob)
        return kNteBadType;
    if (blob[1] != kBlobVersion || blob[2] != 0 || blob[3] != 0)
        return kNteBadData;
    if (GetLittleEndian32(blob + 4) != kAlgRc4 || GetLittleEndian32(blob + 8) != kAlgRsaKeyExchange)
        return kNteBadAlgid;
    return kCryptoOk;
}

// Each thread opens sealed keys with a copy of the pair of its own, through a context set up once.
// On one shared pair every private-key operation takes the pair's lock and a blinding shared under
// another lock: under load the lanes' threads queue there for the step their queued notice waits on.
class SealedKeyOpener {
public:
    EVP_PKEY_CTX* ContextFor(const std::shared_ptr<EVP_PKEY>& pair);
    void Forget() { m_context.reset(); }

private:
    std::weak_ptr<EVP_PKEY> m_pair;  // what the copy was made from; weak: a replaced pair is not kept
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> m_context{nullptr, EVP_PKEY_CTX_free};
};

EVP_PKEY_CTX* SealedKeyOpener::ContextFor(const std::shared_ptr<EVP_PKEY>& pair)
{
    const bool samePair = !m_pair.owner_before(pair) && !pair.owner_before(m_pair);
    if (m_context && samePair) return m_context.get();
    m_context.reset();
    EVP_PKEY* copy = EVP_PKEY_dup(pair.get());
    m_context.reset(copy == nullptr ? nullptr : EVP_PKEY_CTX_new_from_pkey(Library().context, copy, nullptr));
    EVP_PKEY_free(copy);  // the context holds its own reference
    // A bad padding must fail, not yield a synthetic key (newer OpenSSL releases reject implicitly).
    unsigned int implicitRejection = 0;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("implicit-rejection", &implicitRejection), OSSL_PARAM_END};
    const bool ready = m_context != nullptr && EVP_PKEY_decrypt_init(m_context.get()) == 1 &&
                       EVP_PKEY_CTX_set_rsa_padding(m_context.get(), RSA_PKCS1_PADDING) == 1 &&
                       EVP_PKEY_CTX_set_params(m_context.get(), params) == 1;
    if (!ready) m_context.reset();
    m_pair = pair;
    return m_context.get();
}

thread_local SealedKeyOpener t_sealedKeyOpener;

std::uint32_t OpenSealedKey(const std::shared_ptr<EVP_PKEY>& pair, std::vector<std::uint8_t>& sealed,
                            std::uint8_t* plain, std::size_t& plainLength)
{
    EVP_PKEY_CTX* context = t_sealedKeyOpener.ContextFor(pair);
    const bool opened =
        context != nullptr && EVP_PKEY_decrypt(context, plain, &plainLength, sealed.data(), sealed.size()) == 1;
    if (!opened) t_sealedKeyOpener.Forget();  // the next one starts from a fresh context
    ForgetErrors();
    return opened ? kCryptoOk : kNteBadData;
}

}  // namespace

std::uint32_t CryptoContainer::ImportSessionKey(const std::uint8_t* blob, std::size_t length,
                                                CryptoRc4Key& key) const {
    if (!m_key)
        return kNteNoKey;
    std::size_t modulusBytes = static_cast<std::size_t>(EVP_PKEY_get_size(m_key.get()));
    std::uint32_t result = CheckSimpleBlob(blob, length, modulusBytes);
    if (result != kCryptoOk)
        return result;
    // The sealed key is stored least significant byte first.
    std::vector<std::uint8_t> sealed(blob + kBlobHeaderBytes + 4, blob + length);
    std::reverse(sealed.begin(), sealed.end());
    std::vector<std::uint8_t> plain(modulusBytes);
    std::size_t plainLength = plain.size();
    result = OpenSealedKey(m_key, sealed, plain.data(), plainLength);
    if (result == kCryptoOk && (plainLength < CryptoRc4Key::kMinBytes || plainLength > CryptoRc4Key::kMaxBytes))
        result = kNteBadData;
    if (result == kCryptoOk) {
        // A 40-bit key carries 11 zero salt bytes; longer keys are used as they are.
        std::size_t keyBytes = plainLength == CryptoRc4Key::kMinBytes ? kSaltedRc4Bytes : plainLength;
        std::fill(plain.begin() + static_cast<std::ptrdiff_t>(plainLength), plain.end(), 0);
        result = key.SetKey(plain.data(), keyBytes);
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    return result;
}

}  // namespace platform
