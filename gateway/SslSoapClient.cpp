// The TLS side of CSslSoapClient: connect and handshake, stream sizes, the optional server
// certificate check, one encrypted message out, records in, close-notify. Each failing step
// leaves its own code and text; nothing throws.
#include "gateway/SslSoapClient.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/ParamSettings.h"
#include "core/TextHelpers.h"
#include "core/ParamSettingsStore.h"
#include "platform/WaitTime.h"

using platform::SecStatus;

namespace {

// Each receive of the handshake and of the record reading takes at most this much at once.
constexpr std::size_t kReceiveBufferBytes = 65536;

bool IsFailure(SecStatus status) { return status < 0; }

CSslSoapClient::Deadline DeadlineIn(int timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

// Keeps only the last `count` bytes of buffer (the provider's extra bytes).
void KeepLast(std::string& buffer, std::size_t count) {
    buffer.erase(0, buffer.size() - std::min(count, buffer.size()));
}

}  // namespace

void CSslSoapClient::Wipe(std::string& text) {
    platform::WipeString(text);
}

CSslSoapClient::CSslSoapClient(std::shared_ptr<const platform::TlsCredentials> credentials)
    : m_credentials(std::move(credentials)) {}

CSslSoapClient::~CSslSoapClient() {
    Disconnect();
    // The request and the answer carry card data.
    Wipe(m_strRequest);
    Wipe(m_strResponseText);
}

bool CSslSoapClient::Connect(const std::string& host, int port) {
    if (!CSocketClient::Connect(host, port, m_timeouts.connectMs)) {
        return false;
    }
    m_strHost = host;
    m_strPeer = host + ":" + std::to_string(port);
    if (!ClientHandshake()) {
        AbandonConnection(false);
        return false;
    }
    if (!SetContextSizes()) {
        AbandonConnection(true);
        return false;
    }
    m_bSessionUp = true;
    // A resumed session is checked too: its certificate is the one its full handshake received.
    if (GetParamValue(PARAM_VERIFY_CERTIFICATE) == "Y") {
        if (!VerifyServerCertificate()) {
            m_context->ForgetSession();
            AbandonConnection(true);
            return false;
        }
        m_bCertificateChecked = true;
    }
    m_bMayCarryRequest = true;
    return true;
}

bool CSslSoapClient::IsReadyForAnotherRequest() {
    if (!m_bSessionUp || !m_bMayCarryRequest || !m_strPendingInput.empty() || !m_context) {
        return false;
    }
    // One look at the socket: nothing came since the answer, or what came is read.
    const SocketState state = PeekState();
    m_bMayCarryRequest = state == SocketState::Quiet || (state == SocketState::DataWaiting && TakeIdleRecords());
    return m_bMayCarryRequest;
}

bool CSslSoapClient::TakeIdleRecords() {
    std::string buffer;
    if (ReceiveMore(buffer, 0) <= 0) {
        return false;
    }
    while (!buffer.empty()) {
        platform::TlsDecryptOutput out;
        if (m_context->Decrypt(buffer, out) != platform::SEC_E_OK || !out.data.empty()) {
            return false;  // a close-notify, a partial record, handshake work or data nobody asked for
        }
        KeepLast(buffer, out.extraBytes);
    }
    return true;
}

void CSslSoapClient::AbandonConnection(bool sendCloseNotify) {
    int code = m_nLastError;
    std::string text = m_strLastError;
    if (sendCloseNotify) {
        SendCloseNotify();
    }
    m_bSessionUp = false;
    Disconnect();
    SetLastError(code, text);
}

void CSslSoapClient::Disconnect() {
    if (m_bSessionUp) {
        SendCloseNotify();
        m_bSessionUp = false;
    }
    m_context.reset();
    m_bHaveContext = false;
    m_bMayCarryRequest = false;
    m_bCertificateChecked = false;
    m_bHostEndedSession = false;
    m_strPendingInput.clear();
    Close();
}

bool CSslSoapClient::SendToken(const std::string& token) {
    return token.empty() || Send(token.data(), static_cast<int>(token.size())) > 0;
}

bool CSslSoapClient::ClientHandshake() {
    m_context = std::make_unique<platform::TlsClientContext>(m_credentials);
    m_context->ResumeSessionOf(m_strPeer);
    platform::TlsHandshakeOutput out;
    SecStatus status = m_context->Initialize(m_strHost, out);
    if (status != platform::SEC_I_CONTINUE_NEEDED) {
        SetLastError(kCodeTlsHandshake, FormatText("InitializeSecurityContext Failed (A) - Status = %d", status));
        return false;
    }
    if (!SendToken(out.token)) {
        SetLastError(kCodeTlsHandshakeIo, FormatText("Socket Error %d sending to server (A)", GetLastSocketError()));
        return false;
    }
    m_bHaveContext = true;
    std::string extra;
    if (ClientHandshakeLoop(extra, true, DeadlineIn(m_timeouts.handshakeMs)) != platform::SEC_E_OK) {
        return false;
    }
    // Records that follow the handshake (a session ticket, early data) belong to the answer reading.
    m_strPendingInput = std::move(extra);
    return true;
}

int CSslSoapClient::ReceiveMore(std::string& buffer, int timeoutMs) {
    const std::size_t room = kReceiveBufferBytes - std::min(buffer.size(), kReceiveBufferBytes);
    if (!m_receiveBuffer) {
        m_receiveBuffer = std::make_unique_for_overwrite<char[]>(kReceiveBufferBytes);
    }
    const int got = ReceiveWait(m_receiveBuffer.get(), static_cast<int>(room), timeoutMs);
    if (got > 0) {
        buffer.append(m_receiveBuffer.get(), static_cast<std::size_t>(got));
    }
    return got;
}

bool CSslSoapClient::ReadHandshakeBytes(std::string& buffer, Deadline deadline) {
    const int waitMs = std::min(m_timeouts.handshakeReadMs, platform::PollTimeoutUntil(deadline));
    // Past the deadline nothing more is read: the same as a read that got nothing.
    int got = waitMs > 0 ? ReceiveMore(buffer, waitMs) : 0;
    if (got < 0) {
        int error = GetLastSocketError();
        SetLastError(error, FormatText("Socket Error %d receiving from server", error));
        return false;
    }
    if (got == 0) {
        SetLastError(kCodeTlsHandshakeIo, "Server disconnected unexpectedly.");
        return false;
    }
    return true;
}

SecStatus CSslSoapClient::ClientHandshakeLoop(std::string& extra, bool readFirst, Deadline deadline) {
    std::string buffer = std::move(extra);
    extra.clear();
    SecStatus status = platform::SEC_I_CONTINUE_NEEDED;
    bool reading = readFirst;
    while (status == platform::SEC_I_CONTINUE_NEEDED || status == platform::SEC_E_INCOMPLETE_MESSAGE) {
        if (buffer.empty() || status == platform::SEC_E_INCOMPLETE_MESSAGE) {
            if (reading && !ReadHandshakeBytes(buffer, deadline)) {
                return platform::SEC_E_INTERNAL_ERROR;
            }
            reading = true;
        }
        platform::TlsHandshakeOutput out;
        status = m_context->Continue(buffer, out);
        bool mustSend = status == platform::SEC_E_OK || status == platform::SEC_I_CONTINUE_NEEDED ||
                        (IsFailure(status) && out.extendedError);
        if (mustSend && !SendToken(out.token)) {
            SetLastError(kCodeTlsHandshakeIo, FormatText("Socket Error %d sending to Server(B)", GetLastSocketError()));
            return platform::SEC_E_INTERNAL_ERROR;
        }
        if (status == platform::SEC_E_INCOMPLETE_MESSAGE) {
            continue;
        }
        if (status == platform::SEC_E_OK) {
            KeepLast(buffer, out.extraBytes);
            extra = std::move(buffer);
            return status;
        }
        if (IsFailure(status)) {
            SetLastError(kCodeTlsHandshake, FormatText("InitializeSecurityContext Failed(B) - Status = %d", status));
            return status;
        }
        KeepLast(buffer, out.extraBytes);
    }
    return status;
}

bool CSslSoapClient::SetContextSizes() {
    SecStatus status = m_context->QueryStreamSizes(m_streamSizes);
    if (status != platform::SEC_E_OK) {
        SetLastError(kCodeTlsQuery, FormatText("QueryContextAttributes return Error - %d(SetContextSizes)", status));
        return false;
    }
    return true;
}

bool CSslSoapClient::VerifyServerCertificate() {
    using Step = platform::TlsCertificateCheck::Step;
    if (m_strHost.empty()) {
        SetLastError(kCodeTlsHandshake, "VerifyServerCertificate Failed (A) - The target principal name is incorrect.");
        return false;
    }
    platform::TlsCertificateCheck check = m_context->VerifyServer(m_strHost);
    switch (check.step) {
        case Step::Accepted:
            return true;
        case Step::NoCertificate:
            SetLastError(kCodeTlsQuery, FormatText("VerifyServerCertificate Failed (C) - Status = %d", check.systemError));
            return false;
        case Step::OutOfMemory:
            SetLastError(kCodeTlsMemory, "VerifyServerCertificate Failed (B) - Insufficient Memory.");
            return false;
        case Step::ChainBuild:
            SetLastError(kCodeCertChain, FormatText("CertGetCertificateChain Failed (D) Errod %d", check.systemError));
            return false;
        case Step::ChainCall:
            SetLastError(kCodeCertPolicyCall,
                         FormatText("VerifyCertificateChain Failed (E) - Status = %d", check.systemError));
            return false;
        case Step::Policy:
            SetLastError(kCodeCertPolicy, FormatText("VerifyCertificateChain Failed (F) - Error = %d more: ",
                                                 static_cast<int>(check.policyError)) +
                                              GetCertErrorText(check.policyError));
            return false;
    }
    return false;
}

std::string CSslSoapClient::GetCertErrorText(std::uint32_t policyError) {
    static constexpr const char* kTexts[] = {
        "SSL Certificate is Expired.",  // 0x800B0101
        "CERT_E_VALIDITYPERIODNESTING",
        "CERT_E_ROLE",
        "CERT_E_PATHLENCONST",
        "CERT_E_CRITICAL",
        "CERT_E_PURPOSE",
        "CERT_E_ISSUERCHAINING",
        "CERT_E_MALFORMED",
        "SSL Certificate - Untrusted Root",
        "CERT_E_CHAINING",
        "TRUST_E_FAIL",
        "SSL Certificate Has Been Revoked.",
        "CERT_E_UNTRUSTEDTESTROOT",
        "CERT_E_REVOCATION_FAILURE",
        "SSL Certificate Common Name Does Not Match.",
        "CERT_E_WRONG_USAGE",  // 0x800B0110
    };
    constexpr std::uint32_t kFirst = 0x800B0101u;
    constexpr std::uint32_t kCount = sizeof kTexts / sizeof kTexts[0];
    if (policyError < kFirst || policyError - kFirst >= kCount) {
        return "CERT_E_UNKNOWN";
    }
    return kTexts[policyError - kFirst];
}

bool CSslSoapClient::SendCloseNotify() {
    if (!m_context) {
        return false;
    }
    std::string token;
    if (m_context->CloseNotify(token) != platform::SEC_E_OK) {
        SetLastError(kCodeTlsControlToken, m_strLastError);
        return false;
    }
    return SendToken(token);
}

bool CSslSoapClient::EncryptAndSend(const void* data, int length) {
    if (length < 0 || static_cast<std::size_t>(length) > m_streamSizes.cbMaximumMessage) {
        SetLastError(kCodeTlsTooLarge, "Message too large to Send!.");
        return false;
    }
    std::string record;
    SecStatus status = m_context ? m_context->Encrypt(static_cast<const unsigned char*>(data),
                                                      static_cast<std::size_t>(length), record)
                                 : platform::SEC_E_INVALID_HANDLE;
    if (status != platform::SEC_E_OK) {
        SetLastError(kCodeTlsEncrypt, FormatText("Error 0x%x Encrypting Message.", static_cast<unsigned>(status)));
        return false;
    }
    if (Send(record.data(), static_cast<int>(record.size())) <= 0) {
        SetLastError(kCodeSendFailed, FormatText("Socket Error %d sending to Host", GetLastSocketError()));
        return false;
    }
    return true;
}

DecryptResult CSslSoapClient::ReadRecordBytes(std::string& buffer, Deadline deadline) {
    bool held = !buffer.empty();
    const int waitMs = platform::PollTimeoutUntil(deadline);
    // Past the deadline nothing more is read, however the host spaces its bytes.
    int got = waitMs > 0 ? ReceiveMore(buffer, waitMs) : 0;
    if (got < 0) {
        SetLastError(kCodeTlsRead, FormatText("Socket Error %d reading data from Host", GetLastSocketError()));
        return RD_SOCKET_ERROR;
    }
    if (got == 0 && held) {
        SetLastError(kCodeTlsRead, "Host unexpectedly disconnected.(ReceiveAndDecrypt)");
        return RD_SOCKET_ERROR;
    }
    if (got == 0) {
        SetLastError(kCodeTlsTimeout, kTextReadTimeout);
        return RD_TIMED_OUT;
    }
    return RD_DATA;
}

DecryptResult CSslSoapClient::ReceiveAndDecrypt(int& decrypted, int timeoutMs) {
    return ReceiveAndDecryptUntil(decrypted, DeadlineIn(timeoutMs));
}

DecryptResult CSslSoapClient::ReceiveAndDecryptUntil(int& decrypted, Deadline deadline) {
    decrypted = 0;
    if (!m_context) {
        SetLastError(kCodeTlsTimeout, kTextReadTimeout);
        return RD_TIMED_OUT;
    }
    std::string buffer = std::move(m_strPendingInput);
    m_strPendingInput.clear();
    SecStatus status = platform::SEC_E_OK;
    while (true) {
        if (buffer.empty() || status == platform::SEC_E_INCOMPLETE_MESSAGE) {
            DecryptResult read = ReadRecordBytes(buffer, deadline);
            if (read != RD_DATA) {
                return read;
            }
        }
        platform::TlsDecryptOutput out;
        status = m_context->Decrypt(buffer, out);
        if (status == platform::SEC_E_INCOMPLETE_MESSAGE) {
            continue;
        }
        if (status == platform::SEC_I_CONTEXT_EXPIRED) {
            m_bHostEndedSession = true;
            SetLastError(m_nLastError, "Host Signaled End of Session. (ReceiveAndDecrypt)");
            return RD_SESSION_ENDED;
        }
        if (status != platform::SEC_E_OK && status != platform::SEC_I_RENEGOTIATE) {
            SetLastError(m_nLastError,
                         FormatText("Error 0x%x returned by DecryptMessage.", static_cast<unsigned>(status)));
            return RD_DECRYPT_ERROR;
        }
        platform::AppendWiping(m_strResponseText, out.data);
        decrypted += static_cast<int>(out.data.size());
        Wipe(out.data);
        KeepLast(buffer, out.extraBytes);
        if (status == platform::SEC_E_OK) {
            if (buffer.empty()) {
                return RD_DATA;
            }
            if (m_strResponseText.size() > kMaxHttpResponseBytes) {
                // A host that keeps sending would otherwise grow the text here, past the answer's cap.
                m_strPendingInput = std::move(buffer);
                return RD_DATA;
            }
            continue;
        }
        if (ClientHandshakeLoop(buffer, false, deadline) != platform::SEC_E_OK) {
            SetLastError(m_nLastError, "Error occured during Renegotiate attempt requested by Host.");
            return RD_RENEGOTIATE_FAILED;
        }
    }
}
