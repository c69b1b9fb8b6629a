// The test point-of-sale client's cryptography, written from the wire protocol with OpenSSL directly
// (never through the server's classes, so that it can disagree with the server): the server's public-key
// text, a sealed RC4 session key, hex payloads, and the login key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

class PosClientCrypto {
public:
    // From the greeting's public-key text: DC1, upper-case hex of the public-key blob, DC2.
    // Null when the text or the blob is malformed.
    static std::unique_ptr<PosClientCrypto> ParsePublicKeyText(const std::string& text);

    ~PosClientCrypto();
    PosClientCrypto(const PosClientCrypto&) = delete;
    PosClientCrypto& operator=(const PosClientCrypto&) = delete;

    int ServerKeyBits() const { return m_bits; }

    // A random RC4 session key of 40 or 128 bits (any multiple of 8 from 8 to 256 is accepted, so that
    // tests can offer the server keys it must refuse), sealed into a simple-key blob for the server.
    bool NewSessionKey(int bits);
    bool SetSessionKey(const std::vector<std::uint8_t>& keyBytes);  // the same, with given key bytes
    const std::vector<std::uint8_t>& SessionKeyBlob() const { return m_blob; }
    std::string SessionKeyBlobHex() const;  // upper case, as it goes between DC1 and DC2

    // RC4 from the start of the key stream, as upper-case hex; DecryptHex is false on bad hex.
    std::string EncryptHex(const std::string& plain) const;
    bool DecryptHex(const std::string& hex, std::string& plain) const;

    // The login key from the shared material (characters whose mask byte is not 1, each raised by 2 at
    // even and 1 at odd positions, 0 written as 1, MD5, first 16 bytes), applied to bytes.
    static std::vector<std::uint8_t> LoginKeyEncrypt(const std::string& materialText,
                                                     const std::vector<std::uint8_t>& mask,
                                                     std::vector<std::uint8_t> bytes);

    // Upper-case hex of bytes, and its reverse (false on odd length or a non-hex character).
    static std::string ToHex(const std::vector<std::uint8_t>& bytes);
    static bool FromHex(const std::string& hex, std::vector<std::uint8_t>& bytes);

private:
    PosClientCrypto(EVP_PKEY* serverKey, int bits) : m_serverKey(serverKey), m_bits(bits) {}

    EVP_PKEY* m_serverKey;
    int m_bits;
    std::vector<std::uint8_t> m_rc4Key;  // as RC4 uses it: a 40-bit key with its 11 zero salt bytes
    std::vector<std::uint8_t> m_blob;
};
