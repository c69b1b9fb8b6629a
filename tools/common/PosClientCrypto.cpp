// The test client's cryptography straight on OpenSSL: its own library context (with the legacy provider
// for RC4), the public-key blob read field by field, and the simple-key blob built byte by byte.
#include "tools/common/PosClientCrypto.h"

#include <algorithm>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace {

OSSL_LIB_CTX* ClientLibrary() {
    // Never freed: the process's test client objects may outlive any scope here.
    static OSSL_LIB_CTX* library = [] {
        OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
        // Loading any provider by name turns off the automatic loading of the default one, so it
        // is loaded explicitly beside "legacy". MD5 and RSA are fetched from this context too.
        OSSL_PROVIDER_load(made, "default");
        OSSL_PROVIDER_load(made, "legacy");
        return made;
    }();
    return library;
}

// The caller must make sure that four bytes follow `at`. The bytes 00 A4 00 00 give 0xA400. The
// top byte is widened to unsigned first, because a value of 0x80 or more shifted by 24 would reach
// the sign bit of an int.
std::uint32_t ReadLe32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Least significant byte first: 0x6801 is appended as 01 68 00 00.
void AppendLe32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// RC4 over the bytes in place, from the beginning of the key stream.
bool Rc4(const std::vector<std::uint8_t>& key, std::uint8_t* data, std::size_t length) {
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(ClientLibrary(), "RC4", nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    // The order matters: the first init chooses the cipher, then the key length is set, and the
    // second init takes that many bytes from the key. An empty key is refused. Empty data skips
    // the update, and `written` stays 0 to match.
    bool done = rc4 != nullptr && context != nullptr && !key.empty() &&
                EVP_EncryptInit_ex2(context, rc4, nullptr, nullptr, nullptr) == 1 &&
                EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(key.size())) == 1 &&
                EVP_EncryptInit_ex2(context, nullptr, key.data(), nullptr, nullptr) == 1 &&
                (length == 0 || EVP_EncryptUpdate(context, data, &written, data, static_cast<int>(length)) == 1);
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(rc4);
    // Empties the thread's OpenSSL error queue, so that a failure here is not read as the result
    // of a later call.
    ERR_clear_error();
    return done && written == static_cast<int>(length);
}

// Returns a key that the caller owns, or null when a step fails. The blob stores the modulus least
// significant byte first, hence BN_lebin2bn.
EVP_PKEY* RsaPublicKey(const std::vector<std::uint8_t>& modulusLittleEndian, std::uint32_t exponent) {
    BIGNUM* n = BN_lebin2bn(modulusLittleEndian.data(), static_cast<int>(modulusLittleEndian.size()), nullptr);
    BIGNUM* e = BN_new();
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(ClientLibrary(), "RSA", nullptr);
    // The builder refers to the pushed numbers until it is turned into parameters, so n and e are
    // freed only after the whole chain.
    if (n != nullptr && e != nullptr && build != nullptr && context != nullptr && BN_set_word(e, exponent) == 1 &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(context) == 1)
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    // These functions accept null, so one clean-up serves wherever the chain stopped.
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(e);
    BN_free(n);
    ERR_clear_error();
    return key;
}

}  // namespace

std::string PosClientCrypto::ToHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

// Lower-case digits are refused as well. An odd length leaves `bytes` untouched, while a bad digit
// leaves the bytes decoded before it.
bool PosClientCrypto::FromHex(const std::string& hex, std::vector<std::uint8_t>& bytes) {
    auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = value(hex[i]);
        int low = value(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

std::unique_ptr<PosClientCrypto> PosClientCrypto::ParsePublicKeyText(const std::string& text) {
    std::vector<std::uint8_t> blob;
    // The 20 bytes are the fixed part before the modulus. Checking them here keeps the ReadLe32
    // calls below inside the blob.
    if (text.size() < 2 || text.front() != '\x11' || text.back() != '\x12' ||
        !FromHex(text.substr(1, text.size() - 2), blob) || blob.size() < 20)
        return nullptr;
    // Blob header (type 6, version 2, reserved 0, key-exchange RSA), then "RSA1", bit length, exponent.
    bool header = blob[0] == 6 && blob[1] == 2 && blob[2] == 0 && blob[3] == 0 && ReadLe32(blob, 4) == 0xA400 &&
                  ReadLe32(blob, 8) == 0x31415352;
    // The length must match exactly: 1024 bits need 20 + 128 = 148 bytes.
    std::uint32_t bits = ReadLe32(blob, 12);
    if (!header || bits == 0 || bits % 8 != 0 || blob.size() != 20 + bits / 8)
        return nullptr;
    EVP_PKEY* key = RsaPublicKey(std::vector<std::uint8_t>(blob.begin() + 20, blob.end()), ReadLe32(blob, 16));
    if (key == nullptr)
        return nullptr;
    // The constructor is private, so make_unique cannot call it. The new object takes over the key
    // and frees it in its destructor.
    return std::unique_ptr<PosClientCrypto>(new PosClientCrypto(key, static_cast<int>(bits)));
}

PosClientCrypto::~PosClientCrypto() {
    OPENSSL_cleanse(m_rc4Key.data(), m_rc4Key.size());
    EVP_PKEY_free(m_serverKey);
}

// On failure the earlier session key and blob stay in use. 128 bits give 16 random bytes, and the
// local copy is wiped because SetSessionKey keeps its own.
bool PosClientCrypto::NewSessionKey(int bits) {
    if (bits < 8 || bits > 256 || bits % 8 != 0)
        return false;
    std::vector<std::uint8_t> key(static_cast<std::size_t>(bits / 8));
    bool made = RAND_bytes(key.data(), static_cast<int>(key.size())) == 1 && SetSessionKey(key);
    OPENSSL_cleanse(key.data(), key.size());
    return made;
}

bool PosClientCrypto::SetSessionKey(const std::vector<std::uint8_t>& keyBytes) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(ClientLibrary(), m_serverKey, nullptr);
    std::vector<std::uint8_t> sealed(static_cast<std::size_t>(m_bits / 8));
    std::size_t sealedLength = sealed.size();
    // PKCS#1 padding takes at least 11 bytes, so a key too long for the modulus fails here: 1024
    // bits leave room for 117.
    bool done = context != nullptr && EVP_PKEY_encrypt_init(context) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                EVP_PKEY_encrypt(context, sealed.data(), &sealedLength, keyBytes.data(), keyBytes.size()) == 1 &&
                sealedLength == sealed.size();
    EVP_PKEY_CTX_free(context);
    ERR_clear_error();
    // Nothing in the object has changed up to here, so m_blob and m_rc4Key always belong to the
    // same key.
    if (!done)
        return false;
    // Simple-key blob: type 1, version 2, reserved 0, RC4, then the exchange algorithm and the sealed
    // key least significant byte first.
    m_blob = {1, 2, 0, 0};
    AppendLe32(m_blob, 0x6801);
    AppendLe32(m_blob, 0xA400);
    // OpenSSL returns the sealed key most significant byte first, so it is copied backwards. With
    // a 1024-bit server key the blob is 12 + 128 = 140 bytes.
    m_blob.insert(m_blob.end(), sealed.rbegin(), sealed.rend());
    OPENSSL_cleanse(m_rc4Key.data(), m_rc4Key.size());
    m_rc4Key = keyBytes;
    // Padded only after sealing, so the blob carries the five key bytes alone. The zeros still
    // count: RC4 gives another key stream for 16 bytes than for 5.
    if (m_rc4Key.size() == 5)
        m_rc4Key.resize(16, 0);  // a 40-bit key is used with 11 zero salt bytes
    return true;
}

std::string PosClientCrypto::SessionKeyBlobHex() const { return ToHex(m_blob); }

// An empty result means either empty input or a failure, such as no session key set yet.
std::string PosClientCrypto::EncryptHex(const std::string& plain) const {
    std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    std::string hex = Rc4(m_rc4Key, bytes.data(), bytes.size()) ? ToHex(bytes) : std::string();
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return hex;
}

// True says that the hex was well formed and RC4 ran. Whether the key was the right one shows only
// when ReadReply parses the text.
bool PosClientCrypto::DecryptHex(const std::string& hex, std::string& plain) const {
    std::vector<std::uint8_t> bytes;
    if (!FromHex(hex, bytes) || !Rc4(m_rc4Key, bytes.data(), bytes.size()))
        return false;
    plain.assign(bytes.begin(), bytes.end());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return true;
}

std::vector<std::uint8_t> PosClientCrypto::LoginKeyEncrypt(const std::string& materialText,
                                                           const std::vector<std::uint8_t>& mask,
                                                           std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> material;
    // Stops at the shorter of text and mask, so characters without a mask byte are left out.
    for (std::size_t i = 0; i < materialText.size() && i < mask.size(); ++i)
        if (mask[i] != 1)
            material.push_back(static_cast<std::uint8_t>(materialText[i]));
    // Positions count the kept characters, not the original text. "ABCD" with mask 0, 1, 0, 0
    // keeps "ACD", which becomes "CDF".
    for (std::size_t i = 0; i < material.size(); ++i) {
        material[i] = static_cast<std::uint8_t>(material[i] + (i % 2 == 0 ? 2 : 1));
        // The sum wraps at 256: 0xFE at an even position becomes 0 and is written as 1.
        if (material[i] == 0)
            material[i] = 1;
    }
    EVP_MD* md5 = EVP_MD_fetch(ClientLibrary(), "MD5", nullptr);
    // Sized for the largest digest while hashing, then cut to the 16 bytes that serve as the RC4
    // key.
    std::vector<std::uint8_t> key(EVP_MAX_MD_SIZE);
    unsigned int digestLength = 0;
    bool hashed = md5 != nullptr && EVP_Digest(material.data(), material.size(), key.data(), &digestLength, md5,
                                               nullptr) == 1 && digestLength >= 16;
    EVP_MD_free(md5);
    key.resize(16);
    // A failure returns nothing, so the unencrypted input never passes for a result.
    if (!hashed || !Rc4(key, bytes.data(), bytes.size()))
        bytes.clear();
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(material.data(), material.size());
    return bytes;
}
