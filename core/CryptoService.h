// The server's cryptography for point-of-sale traffic: the persistent RSA exchange key pair and
// its public-key text, the login key, random challenges, and decryption and encryption with a
// client's sealed RC4 session key.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CryptoProvider.h"

// The key container's name; its file in the key folder is derived from it.
inline constexpr const char* kKeyContainerName = "HXXHIvphMpstyciVU_YCLS{6K335045-84NH-517n-Q533-9ZAS0WU8JH30}";

struct CryptoSettings {
    std::filesystem::path keyFolder = "keys";  // the key container file lives here, mode 0600
    int keyBits = 2048;                        // exchange key length for a new container
    std::string loginKeyText;                  // 60 characters shared with the client software
    std::vector<std::uint8_t> loginKeyMask;    // 60 bytes, one per character
    static CryptoSettings Defaults();          // the project's documented default material
};

class CCryptoService {
public:
    CCryptoService();
    virtual ~CCryptoService();

    void Configure(const CryptoSettings& settings);  // before StartCrypto
    bool StartCrypto();
    bool StopCrypto();  // always true; harmless without a start or twice
    std::string GetPublicKeyText() const;

    bool GenRandom(std::uint32_t length, std::uint8_t* buffer);
    bool EncryptWithLoginKey(std::uint8_t* data, std::uint32_t* dataLength, std::uint32_t bufferLength);
    // The session key sealed in a client's key blob: the one RSA private-key operation of a request.
    // It runs outside the service's lock, on a key pair that a concurrent stop cannot free under it.
    bool OpenSessionKey(const std::uint8_t* keyBlob, std::uint32_t keyBlobLength, platform::CryptoRc4Key& key) const;
    std::uint64_t GetSessionKeysOpened() const;  // how many OpenSessionKey calls reached the key pair
    bool DecryptWithSessionKey(const platform::CryptoRc4Key& sessionKey, const std::string& cipherHex,
                               std::string& plainText) const;
    bool EncryptWithSessionKey(const platform::CryptoRc4Key& sessionKey, std::string& cipherHex,
                               const std::string& plainText) const;
    // Open the blob's key, then decrypt or encrypt with it.
    bool DecryptWithKeyBlob(const std::uint8_t* keyBlob, std::uint32_t keyBlobLength,
                            const std::string& cipherHex, std::string& plainText);
    bool EncryptWithKeyBlob(const std::uint8_t* keyBlob, std::uint32_t keyBlobLength,
                            std::string& cipherHex, const std::string& plainText);

private:
    bool CheckAlgorithms();      // RC4 and MD5 give their known answers
    bool AcquireContainer();     // steps A to D
    bool AcquireExchangeKey();   // steps GA and GB
    bool ExportPublicKeyText();
    bool DeriveLoginKey();
    std::uint32_t AcquireProvider(platform::CryptoContainer::Action action);  // into m_provider

    // Held by every operation for its whole run, except the session-key work, which holds it only to
    // take its own reference to the container.
    mutable std::mutex m_lock;
    CryptoSettings m_settings;
    // Each held from StartCrypto to StopCrypto; empty when not held.
    std::shared_ptr<platform::CryptoContainer> m_provider;
    std::unique_ptr<platform::CryptoRsaKey> m_exchangeKey;
    std::unique_ptr<platform::CryptoRc4Key> m_loginKey;
    std::unique_ptr<platform::CryptoHash> m_loginHash;  // only while a start runs, or after a failed one
    std::string m_publicKeyText;                        // empty until a start has exported the key
    mutable std::atomic<std::uint64_t> m_sessionKeysOpened{0};
};

class CHexCodec {
public:
    virtual ~CHexCodec() = default;
    // '0'-'9' and 'A'-'F' only; any other character counts as 0.
    static std::uint8_t HexPairToByte(char high, char low);
    static std::string BytesToHex(std::uint32_t length, const std::uint8_t* bytes);
    // The first count pairs of text through HexPairToByte into bytes; text holds 2 * count characters.
    static void DecodePairs(const std::string& text, std::size_t count, std::uint8_t* bytes);
};

std::string SelectMaskedChars(const std::string& text, const std::uint8_t* mask);
std::string GetSystemErrorText(std::uint32_t code);
