// A TLS client context in the manner of a security-provider interface, on OpenSSL with two memory
// BIOs: the caller carries every byte over its own socket, hands received bytes in and gets tokens
// and records out, with provider status numbers (signed 32-bit) and extra-byte reporting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/WipingString.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct ssl_session_st SSL_SESSION;

namespace platform {

using SecStatus = std::int32_t;

inline constexpr SecStatus SEC_E_OK = 0;
inline constexpr SecStatus SEC_I_CONTINUE_NEEDED = 0x00090312;
inline constexpr SecStatus SEC_I_CONTEXT_EXPIRED = 0x00090317;
inline constexpr SecStatus SEC_I_RENEGOTIATE = 0x00090321;
inline constexpr SecStatus SEC_E_INSUFFICIENT_MEMORY = static_cast<SecStatus>(0x80090300u);
inline constexpr SecStatus SEC_E_INVALID_HANDLE = static_cast<SecStatus>(0x80090301u);
inline constexpr SecStatus SEC_E_INTERNAL_ERROR = static_cast<SecStatus>(0x80090304u);
inline constexpr SecStatus SEC_E_NO_CREDENTIALS = static_cast<SecStatus>(0x8009030Eu);
inline constexpr SecStatus SEC_E_INCOMPLETE_MESSAGE = static_cast<SecStatus>(0x80090318u);
inline constexpr SecStatus SEC_E_ILLEGAL_MESSAGE = static_cast<SecStatus>(0x80090326u);
inline constexpr SecStatus SEC_E_ENCRYPT_FAILURE = static_cast<SecStatus>(0x80090329u);
inline constexpr SecStatus SEC_E_DECRYPT_FAILURE = static_cast<SecStatus>(0x80090330u);
inline constexpr SecStatus SEC_E_ALGORITHM_MISMATCH = static_cast<SecStatus>(0x80090331u);

// Certificate policy errors, as the chain check of the TLS client reports them.
inline constexpr std::uint32_t CERT_E_EXPIRED = 0x800B0101u;
inline constexpr std::uint32_t CERT_E_PURPOSE = 0x800B0106u;
inline constexpr std::uint32_t CERT_E_UNTRUSTEDROOT = 0x800B0109u;
inline constexpr std::uint32_t CERT_E_CHAINING = 0x800B010Au;
inline constexpr std::uint32_t CERT_E_REVOKED = 0x800B010Cu;
inline constexpr std::uint32_t CERT_E_CN_NO_MATCH = 0x800B010Fu;
// Any other failed check (bad signature, malformed certificate, ...).
inline constexpr std::uint32_t TRUST_E_CERT_SIGNATURE = 0x80096004u;

// TLS record framing limits.
inline constexpr std::size_t kTlsRecordHeaderBytes = 5;
inline constexpr std::size_t kTlsMaxPlaintextBytes = 16384;

struct TlsCredentialOptions {
    std::string caFile;  // optional extra trust anchors (PEM), beside the system trust store
};

// The last resumable session of each peer ("host:port"), so that the next connection to it can
// skip the full handshake. Bounded: a peer beyond the limit pushes out the one least recently stored.
class TlsSessionCache {
public:
    static constexpr std::size_t kMaxPeers = 16;

    ~TlsSessionCache();
    void Store(const std::string& peer, SSL_SESSION* session);  // takes the caller's reference
    SSL_SESSION* Take(const std::string& peer) const;           // a new reference, or null
    void Forget(const std::string& peer);

private:
    struct Entry {
        SSL_SESSION* session = nullptr;
        std::uint64_t stored = 0;
    };
    mutable std::mutex m_lock;  // guards m_entries and m_serial
    std::map<std::string, Entry> m_entries;
    std::uint64_t m_serial = 0;
};

// Shared client credentials: one SSL_CTX (TLS 1.2 at least, no verification during the handshake)
// and the session cache of its connections.
class TlsCredentials {
public:
    // Null with a reason in error when the context cannot be made or the CA file cannot be read.
    static std::shared_ptr<TlsCredentials> Create(const TlsCredentialOptions& options, std::string& error);
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

    SSL_CTX* Handle() const { return m_ctx; }
    TlsSessionCache& Sessions() const { return m_sessions; }

private:
    explicit TlsCredentials(SSL_CTX* ctx) : m_ctx(ctx) {}
    SSL_CTX* m_ctx;
    mutable TlsSessionCache m_sessions;  // guards itself
};

struct TlsStreamSizes {
    std::size_t cbHeader = 0;
    std::size_t cbTrailer = 0;
    std::size_t cbMaximumMessage = 0;
};

// What one handshake step hands back.
struct TlsHandshakeOutput {
    std::string token;           // bytes to send to the server (may be empty)
    std::size_t extraBytes = 0;  // bytes at the end of the input that were not consumed
    bool extendedError = false;  // on failure: token holds an alert for the server
};

// What one decryption step hands back.
struct TlsDecryptOutput {
    WipingString data;           // plaintext of the record (may be empty); wiped when it goes
    std::size_t extraBytes = 0;  // bytes after the record, not consumed
};

// Outcome of the server certificate check, by the step that decided it.
struct TlsCertificateCheck {
    enum class Step { Accepted, NoCertificate, OutOfMemory, ChainBuild, ChainCall, Policy };
    Step step = Step::Accepted;
    std::uint32_t policyError = 0;  // Policy: a CERT_E value
    int systemError = 0;            // NoCertificate, ChainBuild, ChainCall: the failing call's status
};

class TlsClientContext {
public:
    explicit TlsClientContext(std::shared_ptr<const TlsCredentials> credentials);
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    // Before Initialize: offer the peer's cached session, and cache the sessions this connection
    // receives under the peer's name. A server that refuses the session gets a full handshake.
    void ResumeSessionOf(const std::string& peer);
    bool IsResumed() const;  // after the handshake: the server accepted the cached session
    void ForgetSession();    // drops the peer's cached session (after a failed certificate check)

    // First step: names the target (sent as SNI), gives the first token; SEC_I_CONTINUE_NEEDED on success.
    SecStatus Initialize(const std::string& targetName, TlsHandshakeOutput& out);
    // Later steps with the bytes received so far: SEC_E_OK when done, SEC_I_CONTINUE_NEEDED,
    // SEC_E_INCOMPLETE_MESSAGE (no whole record yet: nothing consumed), or a failure.
    SecStatus Continue(const std::string& input, TlsHandshakeOutput& out);
    SecStatus QueryStreamSizes(TlsStreamSizes& sizes) const;
    // One record holding all of data (at most cbMaximumMessage bytes): header, data, trailer.
    SecStatus Encrypt(const unsigned char* data, std::size_t length, std::string& record);
    // The first record of input: SEC_E_OK, SEC_E_INCOMPLETE_MESSAGE, SEC_I_CONTEXT_EXPIRED on the
    // server's close-notify, SEC_I_RENEGOTIATE when the server asks for handshake work, or a failure.
    SecStatus Decrypt(const std::string& input, TlsDecryptOutput& out);
    // The close-notify token (shutdown control token and the closing step in one).
    SecStatus CloseNotify(std::string& token);
    // The server's chain against the trust store, with the host name check always on.
    TlsCertificateCheck VerifyServer(const std::string& hostName) const;

private:
    friend int OnNewTlsSession(SSL* ssl, SSL_SESSION* session);

    std::size_t FeedWholeRecords(const std::string& input);
    std::string DrainOutput();
    std::size_t TakeUnconsumed();

    std::shared_ptr<const TlsCredentials> m_credentials;
    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;   // bytes from the server, owned by m_ssl
    BIO* m_out = nullptr;  // bytes for the server, owned by m_ssl
    std::string m_peer;    // empty: this connection neither offers nor caches a session
};

// Length of the whole first record in bytes (header included), 0 when it is not all there yet, or
// size when the bytes cannot start a TLS record (so that the failure shows at once).
std::size_t TlsFirstRecordLength(const char* bytes, std::size_t size);

}  // namespace platform
