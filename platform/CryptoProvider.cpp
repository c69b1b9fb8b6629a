// Provider pieces without a key container: error texts, random bytes, RC4 and MD5 through the private
// library context.
#include "platform/CryptoProvider.h"

#include <algorithm>
#include <climits>
#include <map>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include "platform/CryptoLibrary.h"

namespace platform {

namespace crypto_detail {

const CryptoLibrary& Library() {
    // Never freed: keys and hashes held by static objects may be released after main() returns.
    static const CryptoLibrary* library = [] {
        auto* made = new CryptoLibrary();
        made->context = OSSL_LIB_CTX_new();
        if (made->context != nullptr && OSSL_PROVIDER_load(made->context, "default") != nullptr) {
            made->md5 = EVP_MD_fetch(made->context, "MD5", nullptr);
            if (OSSL_PROVIDER_load(made->context, "legacy") != nullptr)
                made->rc4 = EVP_CIPHER_fetch(made->context, "RC4", nullptr);
        }
        ForgetErrors();
        return made;
    }();
    return *library;
}

void ForgetErrors() { ERR_clear_error(); }

}  // namespace crypto_detail

using crypto_detail::ForgetErrors;
using crypto_detail::Library;

std::string CryptoErrorText(std::uint32_t code) {
    static const std::map<std::uint32_t, std::string> texts = {
        {kNteBadUid, "Bad UID."},
        {kNteBadKey, "Bad Key."},
        {kNteBadLen, "Bad Length."},
        {kNteBadData, "Bad Data."},
        {kNteBadAlgid, "Invalid algorithm specified."},
        {kNteBadFlags, "Invalid flags specified."},
        {kNteBadType, "Invalid type specified."},
        {kNteBadKeyState, "Key not valid for use in specified state."},
        {kNteNoKey, "Key does not exist."},
        {kNteExists, "Object already exists."},
        {kNtePerm, "Access denied."},
        {kNteBadKeyset, "Keyset does not exist"},
        {kNteFail, "An internal error occurred."},
    };
    auto found = texts.find(code);
    return found == texts.end() ? std::string() : found->second;
}

std::uint32_t CryptoGenRandom(std::uint8_t* buffer, std::size_t length) {
    if (buffer == nullptr && length != 0)
        return kNteBadData;
    if (length == 0)
        return kCryptoOk;
    if (RAND_bytes_ex(Library().context, buffer, length, 0) != 1) {
        ForgetErrors();
        return kNteFail;
    }
    return kCryptoOk;
}

// ---- RC4 ----

CryptoRc4Key::~CryptoRc4Key() { Clear(); }

CryptoRc4Key::CryptoRc4Key(const CryptoRc4Key& other) : m_bytes(other.m_bytes), m_length(other.m_length) {}

CryptoRc4Key& CryptoRc4Key::operator=(const CryptoRc4Key& other) {
    if (this != &other) {
        Clear();
        m_bytes = other.m_bytes;
        m_length = other.m_length;
    }
    return *this;
}

void CryptoRc4Key::Clear() {
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_length = 0;
}

std::uint32_t CryptoRc4Key::SetKey(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr || length < kMinBytes || length > kMaxBytes)
        return kNteBadLen;
    Clear();
    std::copy(bytes, bytes + length, m_bytes.begin());
    m_length = length;
    return kCryptoOk;
}

std::uint32_t CryptoRc4Key::Crypt(std::uint8_t* data, std::size_t length) const {
    if (m_length == 0)
        return kNteBadKey;
    if (length > static_cast<std::size_t>(INT_MAX) || (data == nullptr && length != 0))
        return kNteBadData;
    const EVP_CIPHER* rc4 = Library().rc4;
    if (rc4 == nullptr)
        return kNteBadAlgid;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    int written = 0;
    // A new cipher context per call: the key stream starts from its beginning every time.
    bool done = context != nullptr && EVP_EncryptInit_ex2(context.get(), rc4, nullptr, nullptr, nullptr) == 1 &&
                EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(m_length)) == 1 &&
                EVP_EncryptInit_ex2(context.get(), nullptr, m_bytes.data(), nullptr, nullptr) == 1 &&
                (length == 0 ||
                 EVP_EncryptUpdate(context.get(), data, &written, data, static_cast<int>(length)) == 1);
    if (!done || written != static_cast<int>(length)) {
        ForgetErrors();
        return kNteFail;
    }
    return kCryptoOk;
}

// ---- MD5 ----

std::uint32_t CryptoHash::CreateMd5(std::unique_ptr<CryptoHash>& hash) {
    const EVP_MD* md5 = Library().md5;
    if (md5 == nullptr)
        return kNteBadAlgid;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex2(context, md5, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        ForgetErrors();
        return kNteFail;
    }
    hash.reset(new CryptoHash(context));
    return kCryptoOk;
}

CryptoHash::~CryptoHash() { EVP_MD_CTX_free(m_context); }

std::uint32_t CryptoHash::HashData(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr && length != 0)
        return kNteBadData;
    if (EVP_DigestUpdate(m_context, data, length) != 1) {
        ForgetErrors();
        return kNteFail;
    }
    return kCryptoOk;
}

std::uint32_t CryptoHash::GetHashValue(std::array<std::uint8_t, kMd5Bytes>& digest) const {
    // Finishing a copy keeps this hash open for more data.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned int written = 0;
    if (copy == nullptr || EVP_MD_CTX_copy_ex(copy.get(), m_context) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest.data(), &written) != 1 || written != kMd5Bytes) {
        ForgetErrors();
        return kNteFail;
    }
    return kCryptoOk;
}

std::uint32_t CryptoHash::DeriveRc4Key(int keyBits, CryptoRc4Key& key) const {
    if (keyBits != 128)
        return kNteBadFlags;
    std::array<std::uint8_t, kMd5Bytes> digest{};
    std::uint32_t result = GetHashValue(digest);
    if (result == kCryptoOk)
        result = key.SetKey(digest.data(), digest.size());  // the first 16 digest bytes, no salt
    OPENSSL_cleanse(digest.data(), digest.size());
    return result;
}

}  // namespace platform
