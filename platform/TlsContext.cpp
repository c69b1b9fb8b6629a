// The TLS client context on OpenSSL. Received bytes are fed to OpenSSL one whole record at a time
// (read-ahead stays off), so what it leaves in the input BIO is exactly the caller's extra bytes.
#include "platform/TlsContext.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

namespace {

// The largest record a peer may send: plaintext plus the protocol's expansion allowance.
constexpr std::size_t kTlsMaxRecordBodyBytes = kTlsMaxPlaintextBytes + 2048;

// Tries the text as IPv4, then as IPv6; the parsed bytes are thrown away, and 16 of them hold the
// larger IPv6 form. Initialize uses the answer to leave out SNI, VerifyServer to choose between
// address and host name matching.
bool IsIpLiteral(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

bool IsOneOf(int reason, std::initializer_list<int> reasons) {
    for (int candidate : reasons) {
        if (candidate == reason) {
            return true;
        }
    }
    return false;
}

// The provider status for a failed OpenSSL call; the error queue is emptied on the way.
SecStatus MapFailure(int sslError) {
    // The reason has to be read before the queue is cleared. The newest entry is used, and
    // clearing the rest keeps it from being taken for the result of a later call on this thread.
    unsigned long code = ERR_peek_last_error();
    int reason = ERR_GET_REASON(code);
    ERR_clear_error();
    // The queue explains the failure for SSL_ERROR_SSL alone. Any other code ends here as an
    // internal error, including a WANT_READ that Initialize passes on because no token was
    // produced.
    if (sslError != SSL_ERROR_SSL) {
        return SEC_E_INTERNAL_ERROR;
    }
    // Both sides found no common protocol version or cipher suite, whether OpenSSL noticed it here
    // or the server said so in an alert.
    if (IsOneOf(reason, {SSL_R_WRONG_VERSION_NUMBER, SSL_R_UNSUPPORTED_PROTOCOL, SSL_R_TLSV1_ALERT_PROTOCOL_VERSION,
                         SSL_R_NO_PROTOCOLS_AVAILABLE, SSL_R_NO_SHARED_CIPHER, SSL_R_NO_CIPHERS_AVAILABLE,
                         SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE})) {
        return SEC_E_ALGORITHM_MISMATCH;
    }
    if (IsOneOf(reason, {SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC, SSL_R_SSLV3_ALERT_BAD_RECORD_MAC})) {
        return SEC_E_DECRYPT_FAILURE;
    }
    return SEC_E_ILLEGAL_MESSAGE;
}

// OpenSSL verify results as the certificate policy errors of the chain check.
std::uint32_t ToPolicyError(int x509Error) {
    static constexpr std::pair<int, std::uint32_t> kTable[] = {
        {X509_V_ERR_CERT_HAS_EXPIRED, CERT_E_EXPIRED},
        {X509_V_ERR_CERT_NOT_YET_VALID, CERT_E_EXPIRED},
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, CERT_E_UNTRUSTEDROOT},
        {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, CERT_E_UNTRUSTEDROOT},
        {X509_V_ERR_CERT_UNTRUSTED, CERT_E_UNTRUSTEDROOT},
        {X509_V_ERR_CERT_REJECTED, CERT_E_UNTRUSTEDROOT},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, CERT_E_CHAINING},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, CERT_E_CHAINING},
        {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, CERT_E_CHAINING},
        {X509_V_ERR_HOSTNAME_MISMATCH, CERT_E_CN_NO_MATCH},
        {X509_V_ERR_IP_ADDRESS_MISMATCH, CERT_E_CN_NO_MATCH},
        {X509_V_ERR_CERT_REVOKED, CERT_E_REVOKED},
        {X509_V_ERR_INVALID_PURPOSE, CERT_E_PURPOSE},
    };
    // The first match wins and several OpenSSL codes share one policy error: an expired and a not
    // yet valid certificate both give CERT_E_EXPIRED. A code without a row falls through to
    // TRUST_E_CERT_SIGNATURE.
    for (const auto& [from, to] : kTable) {
        if (from == x509Error) {
            return to;
        }
    }
    return TRUST_E_CERT_SIGNATURE;
}

// In TLS 1.2 the ChaCha20-Poly1305 suites derive the whole nonce from the record number, while the
// other AEAD suites send 8 bytes of it in each record. QueryStreamSizes sizes the header by this.
bool IsAeadWithoutExplicitNonce(const SSL_CIPHER* cipher) {
    return SSL_CIPHER_get_cipher_nid(cipher) == NID_chacha20_poly1305;
}

}  // namespace

// Judges the bytes as early as it can, then reads the body length from the header. With header 17
// 03 03 00 20 (hex) the body is 32 bytes and the record 37: 36 bytes in hand give 0, 40 give 37.
std::size_t TlsFirstRecordLength(const char* bytes, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    auto type = static_cast<unsigned char>(bytes[0]);
    bool typeValid = type >= 20 && type <= 24;
    // This comes before the header length check, so a wrong type shows with one byte in hand and a
    // wrong major version with two, instead of waiting for bytes that may never come.
    if (!typeValid || (size >= 2 && bytes[1] != 3)) {
        return size;
    }
    if (size < kTlsRecordHeaderBytes) {
        return 0;
    }
    // The length is big-endian. Without the casts to unsigned char, a byte of 0x80 or more could
    // be sign-extended and spoil the sum.
    std::size_t body = (static_cast<std::size_t>(static_cast<unsigned char>(bytes[3])) << 8) |
                       static_cast<unsigned char>(bytes[4]);
    // 16384 + 2048 = 18432 is the largest body accepted; a longer one counts as bytes that cannot
    // start a record, so nobody waits for it to fill up.
    if (body > kTlsMaxRecordBodyBytes) {
        return size;
    }
    std::size_t total = kTlsRecordHeaderBytes + body;
    return size >= total ? total : 0;
}

TlsSessionCache::~TlsSessionCache() {
    for (auto& [peer, entry] : m_entries) {
        SSL_SESSION_free(entry.session);
    }
}

void TlsSessionCache::Store(const std::string& peer, SSL_SESSION* session) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_entries.find(peer);
    // Room is made only for a new peer. With 16 peers stored, a 17th pushes out the entry with the
    // smallest serial, while storing again for a known peer replaces its session and evicts
    // nobody.
    if (found == m_entries.end() && m_entries.size() >= kMaxPeers) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.stored < oldest->second.stored) {
                oldest = it;
            }
        }
        SSL_SESSION_free(oldest->second.session);
        m_entries.erase(oldest);
    }
    // For a new peer this creates an entry with a null session, which SSL_SESSION_free accepts;
    // for a known one the old reference is released before it is overwritten.
    Entry& entry = m_entries[peer];
    SSL_SESSION_free(entry.session);
    entry.session = session;
    entry.stored = ++m_serial;
}

// Leaves the entry in the cache and hands out an additional reference, which the caller must free.
// The reference is taken under the lock, because a Store or Forget on another thread could
// otherwise free the session first.
SSL_SESSION* TlsSessionCache::Take(const std::string& peer) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_entries.find(peer);
    if (found == m_entries.end() || SSL_SESSION_is_resumable(found->second.session) != 1) {
        return nullptr;
    }
    SSL_SESSION_up_ref(found->second.session);
    return found->second.session;
}

// Drops the cache's own reference only; a connection that already took the session keeps it alive
// through its own.
void TlsSessionCache::Forget(const std::string& peer) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_entries.find(peer);
    if (found != m_entries.end()) {
        SSL_SESSION_free(found->second.session);
        m_entries.erase(found);
    }
}

// Called by OpenSSL for each session the server hands out: at the end of a TLS 1.2 handshake, and
// for every ticket of TLS 1.3, which arrives after the handshake with the first records read.
int OnNewTlsSession(SSL* ssl, SSL_SESSION* session) {
    auto* context = static_cast<TlsClientContext*>(SSL_get_app_data(ssl));
    // The peer name is empty until ResumeSessionOf is called, so a connection that never asked for
    // resumption leaves nothing in the cache.
    if (context == nullptr || context->m_peer.empty()) {
        return 0;  // OpenSSL keeps its reference and frees the session
    }
    context->m_credentials->Sessions().Store(context->m_peer, session);
    return 1;  // the cache owns the reference now
}

std::shared_ptr<TlsCredentials> TlsCredentials::Create(const TlsCredentialOptions& options, std::string& error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        error = "TLS client context could not be created.";
        return nullptr;
    }
    // From here the shared pointer owns ctx, so the error returns below free it through the
    // destructor and must not free it themselves.
    std::shared_ptr<TlsCredentials> credentials(new TlsCredentials(ctx));
    // The server certificate is judged after the handshake, and only when the merchant asks for it.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_default_verify_paths(ctx) != 1) {
        error = "TLS client context could not be set up.";
        ERR_clear_error();
        return nullptr;
    }
    // These anchors are added to the default ones loaded above and do not replace them.
    if (!options.caFile.empty() && SSL_CTX_load_verify_locations(ctx, options.caFile.c_str(), nullptr) != 1) {
        error = "CA file '" + options.caFile + "' could not be read.";
        ERR_clear_error();
        return nullptr;
    }
    // Client sessions go to our own cache, keyed by peer; OpenSSL's internal store is server-side.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, OnNewTlsSession);
    // The processor's answers carry card data: the library's own read buffers are wiped too.
    SSL_CTX_set_options(ctx, SSL_OP_CLEANSE_PLAINTEXT);
    return credentials;
}

TlsCredentials::~TlsCredentials() { SSL_CTX_free(m_ctx); }

// A context that could not be built keeps m_ssl null, and the other methods test for that instead
// of the constructor throwing. Initialize tells the two causes apart by whether credentials were
// given.
TlsClientContext::TlsClientContext(std::shared_ptr<const TlsCredentials> credentials)
    : m_credentials(std::move(credentials)) {
    if (!m_credentials) {
        return;
    }
    m_ssl = SSL_new(m_credentials->Handle());
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    // Until SSL_set_bio the two BIOs belong to this code, so they are freed here one by one; the
    // free functions accept null for whichever was not made.
    if (m_ssl == nullptr || m_in == nullptr || m_out == nullptr) {
        BIO_free(m_in);
        BIO_free(m_out);
        SSL_free(m_ssl);
        m_ssl = nullptr;
        return;
    }
    BIO_set_mem_eof_return(m_in, -1);  // an empty input means "more to come", never end of stream
    // Ownership of both BIOs passes to m_ssl, so from here SSL_free releases them and nothing else
    // may.
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_connect_state(m_ssl);
    // OnNewTlsSession finds its way back to this object through this pointer, so the object must
    // stay at its address for as long as m_ssl lives.
    SSL_set_app_data(m_ssl, this);
}

TlsClientContext::~TlsClientContext() { SSL_free(m_ssl); }

void TlsClientContext::ResumeSessionOf(const std::string& peer) {
    if (m_ssl == nullptr) {
        return;
    }
    // Set even when nothing is cached yet: the name is what lets OnNewTlsSession store the session
    // of a first, full handshake.
    m_peer = peer;
    SSL_SESSION* session = m_credentials->Sessions().Take(peer);
    if (session != nullptr) {
        SSL_set_session(m_ssl, session);  // takes its own reference
        // Gives back the reference from Take; m_ssl holds its own by now.
        SSL_SESSION_free(session);
    }
}

bool TlsClientContext::IsResumed() const { return m_ssl != nullptr && SSL_session_reused(m_ssl) == 1; }

void TlsClientContext::ForgetSession() {
    // A peer name is set only when m_ssl exists, which needs credentials, so this test also covers
    // the pointer used below.
    if (!m_peer.empty()) {
        m_credentials->Sessions().Forget(m_peer);
    }
}

// Copies complete records into the input BIO and returns their total length; a partial record at
// the end stays with the caller. If 57 bytes hold a record of 37 and the first 20 bytes of
// another, 37 are fed. Bytes that cannot be a record are fed too, so that OpenSSL reports the
// failure.
std::size_t TlsClientContext::FeedWholeRecords(const std::string& input) {
    std::size_t fed = 0;
    while (fed < input.size()) {
        std::size_t length = TlsFirstRecordLength(input.data() + fed, input.size() - fed);
        if (length == 0) {
            break;
        }
        BIO_write(m_in, input.data() + fed, static_cast<int>(length));
        fed += length;
    }
    return fed;
}

// Empties the output BIO completely, so the result may hold several records, and bytes left by an
// earlier call come out first.
std::string TlsClientContext::DrainOutput() {
    std::string bytes;
    std::array<char, 4096> chunk;
    int got;
    while ((got = BIO_read(m_out, chunk.data(), static_cast<int>(chunk.size()))) > 0) {
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

// The count is taken before the reset discards the bytes. The caller still has them in its own
// buffer and passes them in again, so leaving them in the BIO would feed them twice.
std::size_t TlsClientContext::TakeUnconsumed() {
    std::size_t left = BIO_ctrl_pending(m_in);
    (void)BIO_reset(m_in);
    return left;
}

SecStatus TlsClientContext::Initialize(const std::string& targetName, TlsHandshakeOutput& out) {
    out = TlsHandshakeOutput{};
    // Credentials without an SSL object mean that its creation failed, hence the memory status;
    // otherwise there were no credentials to begin with.
    if (m_ssl == nullptr) {
        return m_credentials ? SEC_E_INSUFFICIENT_MEMORY : SEC_E_NO_CREDENTIALS;
    }
    // Server name indication carries host names only, never an address literal.
    if (!targetName.empty() && !IsIpLiteral(targetName)) {
        SSL_set_tlsext_host_name(m_ssl, targetName.c_str());
    }
    // SSL_get_error also looks at this thread's error queue, so an entry left by an earlier call
    // could turn a plain WANT_READ into a failure.
    ERR_clear_error();
    int rc = SSL_do_handshake(m_ssl);
    out.token = DrainOutput();
    int error = SSL_get_error(m_ssl, rc);
    // Success here looks like a stalled handshake: the first message lies in the token and OpenSSL
    // waits for the answer. WANT_READ without a token is treated as a failure.
    if (rc <= 0 && error == SSL_ERROR_WANT_READ && !out.token.empty()) {
        return SEC_I_CONTINUE_NEEDED;
    }
    return MapFailure(error);
}

SecStatus TlsClientContext::Continue(const std::string& input, TlsHandshakeOutput& out) {
    out = TlsHandshakeOutput{};
    if (m_ssl == nullptr) {
        return SEC_E_INVALID_HANDLE;
    }
    std::size_t fed = FeedWholeRecords(input);
    bool outputWaiting = BIO_ctrl_pending(m_out) > 0;
    // Waiting for more bytes makes sense only if there is nothing to process and nothing to send.
    // After SEC_I_RENEGOTIATE from Decrypt, a call with empty input still goes on and collects the
    // bytes waiting in m_out.
    if (fed == 0 && !outputWaiting && !SSL_is_init_finished(m_ssl)) {
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    ERR_clear_error();
    int rc = SSL_do_handshake(m_ssl);
    out.token = DrainOutput();
    // Adds what OpenSSL left unread to what was never fed. For 140 bytes of input with 120 fed and
    // 30 of those unread, it is 30 + 20 = 50, which are the last 50 bytes of the input.
    out.extraBytes = TakeUnconsumed() + (input.size() - fed);
    // The token can be filled on success too, as with the client's last message in TLS 1.3, and
    // must still be sent.
    if (rc == 1) {
        return SEC_E_OK;
    }
    int error = SSL_get_error(m_ssl, rc);
    if (error == SSL_ERROR_WANT_READ) {
        return SEC_I_CONTINUE_NEEDED;
    }
    // Output produced by a failed step is the alert that tells the server why.
    out.extendedError = !out.token.empty();
    return MapFailure(error);
}

// Works only once the handshake is finished, since the sizes depend on the negotiated version and
// cipher. The overhead is 5 + 17 = 22 bytes for TLS 1.3, and in TLS 1.2 it is 13 + 16 = 29 for
// AEAD suites with an explicit nonce and 21 + 64 = 85 at most for CBC.
SecStatus TlsClientContext::QueryStreamSizes(TlsStreamSizes& sizes) const {
    const SSL_CIPHER* cipher = m_ssl != nullptr ? SSL_get_current_cipher(m_ssl) : nullptr;
    if (cipher == nullptr || !SSL_is_init_finished(m_ssl)) {
        return SEC_E_INVALID_HANDLE;
    }
    sizes.cbMaximumMessage = kTlsMaxPlaintextBytes;
    if (SSL_version(m_ssl) >= TLS1_3_VERSION) {
        sizes.cbHeader = kTlsRecordHeaderBytes;
        sizes.cbTrailer = 16 + 1;  // authentication tag and the inner content type
    } else if (SSL_CIPHER_is_aead(cipher)) {
        sizes.cbHeader = kTlsRecordHeaderBytes + (IsAeadWithoutExplicitNonce(cipher) ? 0 : 8);
        sizes.cbTrailer = 16;
    } else {
        sizes.cbHeader = kTlsRecordHeaderBytes + 16;  // explicit CBC initialisation vector
        sizes.cbTrailer = 48 + 16;                    // largest MAC and padding
    }
    return SEC_E_OK;
}

SecStatus TlsClientContext::Encrypt(const unsigned char* data, std::size_t length, std::string& record) {
    record.clear();
    // More than 16384 bytes would be split over several records, and the caller is promised one.
    if (m_ssl == nullptr || length > kTlsMaxPlaintextBytes) {
        return m_ssl == nullptr ? SEC_E_INVALID_HANDLE : SEC_E_ENCRYPT_FAILURE;
    }
    if (length == 0) {
        return SEC_E_OK;
    }
    ERR_clear_error();
    std::size_t written = 0;
    if (SSL_write_ex(m_ssl, data, length, &written) != 1 || written != length) {
        (void)DrainOutput();
        ERR_clear_error();
        return SEC_E_ENCRYPT_FAILURE;
    }
    record = DrainOutput();
    return SEC_E_OK;
}

// Handles one record per call and reports the rest as extra bytes to be passed in again: with 100
// bytes of input and a first record of 37, extraBytes is 63. A record without application data,
// such as a TLS 1.3 session ticket, succeeds with empty data.
SecStatus TlsClientContext::Decrypt(const std::string& input, TlsDecryptOutput& out) {
    out = TlsDecryptOutput{};
    if (m_ssl == nullptr) {
        return SEC_E_INVALID_HANDLE;
    }
    std::size_t length = TlsFirstRecordLength(input.data(), input.size());
    if (length == 0) {
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    BIO_write(m_in, input.data(), static_cast<int>(length));
    out.extraBytes = input.size() - length;
    ERR_clear_error();
    std::array<char, kTlsMaxPlaintextBytes> plain;
    std::size_t used = 0;  // the most of plain that held plaintext: only that is wiped
    int got;
    // Reads until OpenSSL has nothing more to give. The usual end is WANT_READ, since the input
    // BIO then is empty and reports "more to come".
    while ((got = SSL_read(m_ssl, plain.data(), static_cast<int>(plain.size()))) > 0) {
        // Every read starts again at the front of plain, so the longest read is what needs wiping,
        // not the sum: reads of 300 and 120 bytes leave 300.
        used = std::max(used, static_cast<std::size_t>(got));
        AppendWiping(out.data, std::string_view(plain.data(), static_cast<std::size_t>(got)));
    }
    OPENSSL_cleanse(plain.data(), used);
    int error = SSL_get_error(m_ssl, got);
    if (error == SSL_ERROR_ZERO_RETURN) {
        return SEC_I_CONTEXT_EXPIRED;
    }
    if (error != SSL_ERROR_WANT_READ) {
        return MapFailure(error);
    }
    // A renegotiation or a key update leaves handshake bytes that the caller must send.
    bool handshakeWork = BIO_ctrl_pending(m_out) > 0 || !SSL_is_init_finished(m_ssl);
    return handshakeWork ? SEC_I_RENEGOTIATE : SEC_E_OK;
}

SecStatus TlsClientContext::CloseNotify(std::string& token) {
    token.clear();
    if (m_ssl == nullptr) {
        return SEC_E_INVALID_HANDLE;
    }
    ERR_clear_error();
    // 0 means that our close-notify is written and the server's has not arrived, which is enough
    // here. A negative result is a failure, for example while the handshake is still running.
    if (SSL_shutdown(m_ssl) < 0) {
        ERR_clear_error();
        return SEC_E_INTERNAL_ERROR;
    }
    token = DrainOutput();
    return SEC_E_OK;
}

// Runs the chain check that the handshake left out, so its result reaches the caller through the
// returned value alone. The step stays Accepted only if X509_verify_cert returns 1.
TlsCertificateCheck TlsClientContext::VerifyServer(const std::string& hostName) const {
    TlsCertificateCheck check;
    X509* leaf = m_ssl != nullptr ? SSL_get0_peer_certificate(m_ssl) : nullptr;
    if (leaf == nullptr) {
        check.step = TlsCertificateCheck::Step::NoCertificate;
        check.systemError = SEC_E_NO_CREDENTIALS;
        return check;
    }
    X509_STORE_CTX* store = X509_STORE_CTX_new();
    if (store == nullptr) {
        check.step = TlsCertificateCheck::Step::OutOfMemory;
        return check;
    }
    X509_STORE* trust = SSL_CTX_get_cert_store(m_credentials->Handle());
    // The certificates sent by the server serve only as candidates for building the chain; trust
    // comes from the credentials' store. The "ssl_server" defaults add the purpose check behind
    // CERT_E_PURPOSE.
    if (X509_STORE_CTX_init(store, trust, leaf, SSL_get_peer_cert_chain(m_ssl)) != 1 ||
        X509_STORE_CTX_set_default(store, "ssl_server") != 1) {
        check.step = TlsCertificateCheck::Step::ChainBuild;
        check.systemError = static_cast<int>(ERR_get_error());
        X509_STORE_CTX_free(store);
        return check;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
    // A wildcard must fill its whole label: "*" in front of the domain still matches, "www*" does
    // not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int named = IsIpLiteral(hostName) ? X509_VERIFY_PARAM_set1_ip_asc(param, hostName.c_str())
                                      : X509_VERIFY_PARAM_set1_host(param, hostName.c_str(), hostName.size());
    // If the expected name could not be set, the chain is not checked at all and the result counts
    // as a failed call, so a check without the name cannot pass.
    int verified = named == 1 ? X509_verify_cert(store) : -1;
    if (verified < 0) {
        check.step = TlsCertificateCheck::Step::ChainCall;
        check.systemError = static_cast<int>(ERR_get_error());
    } else if (verified == 0) {
        check.step = TlsCertificateCheck::Step::Policy;
        // Verification stops at the first problem, so one error is reported even if the
        // certificate has several. It is read before the store context that holds it is freed.
        check.policyError = ToPolicyError(X509_STORE_CTX_get_error(store));
    }
    X509_STORE_CTX_free(store);
    ERR_clear_error();
    return check;
}

}  // namespace platform
