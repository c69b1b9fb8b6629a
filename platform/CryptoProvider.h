// The cryptographic provider on OpenSSL 3 libcrypto: key containers kept as PEM files, the published
// public-key and simple-key blob layouts, MD5, RC4 and random bytes, each failure as a provider error
// number (NTE_*). RC4 and MD5 come from a private library context that also holds the "legacy" provider.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "platform/SecureFile.h"

namespace platform {

// Error numbers of the provider; 0 is success.
inline constexpr std::uint32_t kCryptoOk = 0;
inline constexpr std::uint32_t kNteBadUid = 0x80090001;
inline constexpr std::uint32_t kNteBadKey = 0x80090003;
inline constexpr std::uint32_t kNteBadLen = 0x80090004;
inline constexpr std::uint32_t kNteBadData = 0x80090005;
inline constexpr std::uint32_t kNteBadAlgid = 0x80090008;
inline constexpr std::uint32_t kNteBadFlags = 0x80090009;
inline constexpr std::uint32_t kNteBadType = 0x8009000A;
inline constexpr std::uint32_t kNteBadKeyState = 0x8009000B;
inline constexpr std::uint32_t kNteNoKey = 0x8009000D;
inline constexpr std::uint32_t kNteExists = 0x8009000F;
inline constexpr std::uint32_t kNtePerm = 0x80090010;
inline constexpr std::uint32_t kNteBadKeyset = 0x80090016;
inline constexpr std::uint32_t kNteFail = 0x80090020;

// A short text for the numbers above, "" for any other number.
std::string CryptoErrorText(std::uint32_t code);

// Fills buffer with random bytes from the private library context.
std::uint32_t CryptoGenRandom(std::uint8_t* buffer, std::size_t length);

// An RC4 key of 5 to 16 bytes. Every Crypt call starts the key stream afresh, so encrypting and
// decrypting are the same call and each call stands alone. A value: a transaction record keeps its
// opened session key through its copies, and every copy wipes its bytes when it goes.
class CryptoRc4Key {
public:
    static constexpr std::size_t kMinBytes = 5;
    static constexpr std::size_t kMaxBytes = 16;

    CryptoRc4Key() = default;
    ~CryptoRc4Key();
    CryptoRc4Key(const CryptoRc4Key& other);
    CryptoRc4Key& operator=(const CryptoRc4Key& other);

    std::uint32_t SetKey(const std::uint8_t* bytes, std::size_t length);  // kNteBadLen outside 5..16
    bool HasKey() const { return m_length != 0; }
    std::uint32_t Crypt(std::uint8_t* data, std::size_t length) const;    // in place
    void Clear();

private:
    std::array<std::uint8_t, kMaxBytes> m_bytes{};
    std::size_t m_length = 0;
};

// An MD5 hash being built, from which a 128-bit RC4 key can be derived (first 16 digest bytes, no salt).
class CryptoHash {
public:
    static constexpr std::size_t kMd5Bytes = 16;

    static std::uint32_t CreateMd5(std::unique_ptr<CryptoHash>& hash);
    ~CryptoHash();
    CryptoHash(const CryptoHash&) = delete;
    CryptoHash& operator=(const CryptoHash&) = delete;

    std::uint32_t HashData(const std::uint8_t* data, std::size_t length);
    // The digest of the data so far; the hash can take more data afterwards.
    std::uint32_t GetHashValue(std::array<std::uint8_t, kMd5Bytes>& digest) const;
    std::uint32_t DeriveRc4Key(int keyBits, CryptoRc4Key& key) const;  // 128 bits only

private:
    explicit CryptoHash(EVP_MD_CTX* context) : m_context(context) {}
    EVP_MD_CTX* m_context;
};

// The public half of an exchange key pair, as the public-key blob of the published layout.
class CryptoRsaKey {
public:
    explicit CryptoRsaKey(std::shared_ptr<EVP_PKEY> key) : m_key(std::move(key)) {}
    std::uint32_t ExportPublicKeyBlob(std::vector<std::uint8_t>& blob) const;
    int Bits() const;

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

// A named key container: one PKCS#8 PEM file in a key folder, holding at most one RSA exchange key pair.
class CryptoContainer {
public:
    enum class Action {
        Open,    // kNteBadKeyset when there is no container, kNteBadKeyState when its file is unreadable as a key
        Create,  // a new, empty container; kNteExists when the file is already there
        Delete,  // removes the file; no container comes back
    };

    // Every action refuses a container whose file or folder CheckFiles refuses (kNtePerm).
    static std::uint32_t Acquire(const std::filesystem::path& folder, const std::string& name, Action action,
                                 std::unique_ptr<CryptoContainer>& container);
    // Whether the container's file may be used: CheckTrustedPath of the file, never through a link
    // (a key pair planted by someone else would let them read every lane's traffic).
    static PathTrust CheckFiles(const std::filesystem::path& folder, const std::string& name);
    // The container's file: the name with every character outside [A-Za-z0-9._-] replaced by '_', + ".pem".
    static std::filesystem::path FileFor(const std::filesystem::path& folder, const std::string& name);

    std::uint32_t GetExchangeKey(std::unique_ptr<CryptoRsaKey>& key) const;  // kNteNoKey in an empty container
    // A new pair, exponent 65537, written to the file (0600, through a temporary file and a rename).
    std::uint32_t GenerateExchangeKey(int bits, std::unique_ptr<CryptoRsaKey>& key);
    // Opens an RC4 simple-key blob sealed with this container's public key; any other blob is refused.
    std::uint32_t ImportSessionKey(const std::uint8_t* blob, std::size_t length, CryptoRc4Key& key) const;

private:
    CryptoContainer(std::filesystem::path file, std::shared_ptr<EVP_PKEY> key)
        : m_file(std::move(file)), m_key(std::move(key)) {}

    std::filesystem::path m_file;
    std::shared_ptr<EVP_PKEY> m_key;  // empty in a container that has no pair yet
};

}  // namespace platform
