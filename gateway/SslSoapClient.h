// SOAP calls to the processor over one TLS connection: connect, handshake, optional certificate
// check, then one encrypted request and its decrypted answer at a time for as long as the connection
// stays usable, close-notify. The TLS side lives in SslSoapClient.cpp, the HTTP request and answer
// reading in SoapRequest.cpp. One object per worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/TransactionRecord.h"
#include "gateway/HttpResponse.h"
#include "gateway/SocketClient.h"
#include "platform/TlsContext.h"

// Result of CSslSoapClient::ReceiveAndDecrypt.
enum DecryptResult {
    RD_DATA = 0,                // every received record decrypted, its text appended
    RD_SOCKET_ERROR = 2,        // socket error, or nothing more came while part of a record was held
    RD_TIMED_OUT = 3,           // nothing came (time-out, lost connection or shutdown)
    RD_SESSION_ENDED = 4,       // the server ended the TLS session
    RD_RENEGOTIATE_FAILED = 5,  // a renegotiation asked for by the server failed
    RD_DECRYPT_ERROR = 6,       // a record could not be decrypted
};

inline constexpr int kCodeTlsHandshake = 3102;
inline constexpr int kCodeTlsHandshakeIo = 3103;
inline constexpr int kCodeTlsQuery = 3104;
inline constexpr int kCodeTlsMemory = 3105;
inline constexpr int kCodeTlsControlToken = 3106;
inline constexpr int kCodeTlsTooLarge = 3107;
inline constexpr int kCodeCertChain = 3109;
inline constexpr int kCodeCertPolicyCall = 3110;
inline constexpr int kCodeCertPolicy = 3111;
inline constexpr int kCodeTlsEncrypt = 3012;
inline constexpr int kCodeTlsRead = 3007;
inline constexpr int kCodeTlsTimeout = 3010;
inline constexpr const char* kTextReadTimeout = "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)";

// Waits of one call; tests inject short ones. A limit on a whole step holds however the peer
// spaces its bytes: every read of the step waits only for what is left of it.
struct CSslClientTimeouts {
    int connectMs = 10000;        // TCP connect
    int handshakeReadMs = 10000;  // each read of the handshake
    int responseMs = 35000;       // the whole HTTP answer (SendRequest)
    int handshakeMs = 30000;      // the whole handshake
};

class CSslSoapClient : public CSocketClient {
public:
    // Credentials from g_sspiProvider.GetCredentials(); shared so that a late worker keeps them alive.
    explicit CSslSoapClient(std::shared_ptr<const platform::TlsCredentials> credentials);
    ~CSslSoapClient() override;

    bool Connect(const std::string& host, int port);
    void Disconnect();
    bool EncryptAndSend(const void* data, int length);
    DecryptResult ReceiveAndDecrypt(int& decrypted, int timeoutMs);
    // The same, with every read bounded by one deadline (that of the whole answer).
    using Deadline = std::chrono::steady_clock::time_point;
    DecryptResult ReceiveAndDecryptUntil(int& decrypted, Deadline deadline);

    // HTTP over the session (SoapRequest.cpp).
    bool BuildSoapRequest(const CTransactionRecord& record);
    bool SendRequest();
    int ReceiveResponse(int timeoutMs);
    bool IsResponseComplete();

    // Before another request on this connection (after Connect, every BuildSoapRequest and
    // SendRequest round may follow another): true when the last answer kept the connection open and
    // ended where its text ended, and nothing has come from the processor since, looked at without
    // waiting (a close-notify, the end of the connection or stray bytes make it false; a record that
    // carries no data, such as a session ticket, is taken). False after any failure.
    bool IsReadyForAnotherRequest();
    // What the last answer said alone, without looking at the socket: the call's end keeps the
    // connection on this, and IsReadyForAnotherRequest looks once, right before the next request.
    bool MayCarryRequest() const { return m_bSessionUp && m_bMayCarryRequest; }
    // The server certificate of this connection was checked (parameter 6 asked for it at Connect).
    bool WasCertificateChecked() const { return m_bCertificateChecked; }

    static std::string GetCertErrorText(std::uint32_t policyError);
    void SetTimeouts(const CSslClientTimeouts& timeouts) { m_timeouts = timeouts; }
    bool IsSessionUp() const { return m_bSessionUp; }
    bool IsSessionResumed() const { return m_context && m_context->IsResumed(); }
    const platform::TlsStreamSizes& GetStreamSizes() const { return m_streamSizes; }

    std::string m_strHost;
    std::string m_strPeer;  // "host:port": the key of the resumable TLS session
    CHttpResponse m_response;
    std::string m_strRequest;
    std::string m_strResponseText;

protected:
    bool ClientHandshake();
    // extra: bytes already received on entry (usually none), the bytes after the handshake on return.
    // No read waits past the deadline.
    platform::SecStatus ClientHandshakeLoop(std::string& extra, bool readFirst, Deadline deadline);
    bool SetContextSizes();
    bool VerifyServerCertificate();
    bool SendCloseNotify();

    CSslClientTimeouts m_timeouts;

private:
    static void Wipe(std::string& text);  // clears a text that held card data
    bool SendToken(const std::string& token);
    // Receives what fits in the free part of buffer (65536 bytes at most) and appends it: the
    // ReceiveWait result.
    int ReceiveMore(std::string& buffer, int timeoutMs);
    bool ReadHandshakeBytes(std::string& buffer, Deadline deadline);
    // What came on an idle connection, read without waiting: true when it carried no data.
    bool TakeIdleRecords();
    DecryptResult ReadRecordBytes(std::string& buffer, Deadline deadline);
    // Ends a failed connect: close-notify when possible, socket closed, the failure's code and text kept.
    void AbandonConnection(bool sendCloseNotify);

    bool m_bSessionUp = false;
    bool m_bHaveContext = false;
    bool m_bMayCarryRequest = false;  // a fresh session, or the last answer left it reusable
    bool m_bCertificateChecked = false;
    bool m_bHostEndedSession = false;  // its close-notify came, perhaps with the last answer
    // Where each receive lands before it joins its buffer: made once, never cleared, since it only
    // ever holds encrypted bytes (the plaintext has buffers of its own, wiped).
    std::unique_ptr<char[]> m_receiveBuffer;
    std::shared_ptr<const platform::TlsCredentials> m_credentials;
    std::unique_ptr<platform::TlsClientContext> m_context;
    platform::TlsStreamSizes m_streamSizes;
    // Records that came with the end of the handshake; the first answer read starts with them.
    std::string m_strPendingInput;
};
