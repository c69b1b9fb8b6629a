// One point-of-sale lane connection: the login handshake (greeting, challenge, login message,
// replies 2000 to 2020), then the session: requests answered at once or queued, results delivered
// in quiet moments, and the end with 2003 or 2004.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/TransactionRecord.h"
#include "platform/SocketConnectionBase.h"
#include "server/LoginEvaluation.h"

class CLoginThrottle;
class CRequestFramer;
struct TcpIpServerOptions;

class CTcpIpClientThread : public platform::SocketConnectionBase {
public:
    static constexpr std::uint32_t kChallengeBytes = 16;

    CTcpIpClientThread(const TcpIpServerOptions& options, CLoginThrottle& throttle);
    ~CTcpIpClientThread() override = default;

    void OnConnect() override;
    void OnConnectOverLimit() override;

    // Waits for the login message's ETX and judges it; a null challenge (not drawn or not
    // encrypted) can only be refused.
    LoginResult WaitLogin(const std::uint8_t* challenge, std::uint32_t count, std::string& loginData);

    void HandleRequest(const std::string& request);
    // One pass: DeliverResults takes the entries that are done with out of the queue and delivers;
    // PurgeDelivered, right after it, forgets them.
    void DeliverResults();
    void PurgeDelivered();
    void DrainPending();
    void SendDisconnecting();

    // Send, then the log line "[%s] sent to %s", or with " ** FAILED ** " when the send failed.
    int SendReply(const std::string& message);
    // The same, but the logged copy reads "Warning" where the sent one reads "Error".
    int SendReplyLogWarning(const std::string& message);

private:
    LoginResult Login(std::string& loginData);
    LoginResult WaitOutFailureDelay();
    void CountLoginResult(LoginResult result);
    bool SendGreeting(std::uint8_t* challenge);
    void SendLoginReply(LoginResult result, bool overLimit, const std::string& loginData);
    void SendClearReply(int code, const char* status, const std::string& text, const std::string& trace = "");
    // 2003; the trace names the request it answers, or is empty for the end of the session.
    void SendGoingOffline(const std::string& trace = "");
    enum class PassEnd { Continue, Leave, GoingDown };
    void RunSession();
    void GiveBackPlace();
    PassEnd ServeOnePass(CRequestFramer& framer, char* chunk, int chunkSize);
    void QueueTransaction(CTransactionRecord& record);
    void QueueAbort(CTransactionRecord& record);
    void Enqueue(CTransactionRecord& record);
    void NoteUndelivered(const CTransactionRecord& entry, int state);
    bool IdleTimeUp() const;
    int SendAndLog(const std::string& message, const std::string& logged);

    const TcpIpServerOptions& m_options;
    CLoginThrottle& m_throttle;
    std::string m_strClientId;
    std::chrono::steady_clock::time_point m_tIdleDeadline{};
    CTransactionList m_entries;
    std::vector<std::uint32_t> m_queuedIds;
    std::size_t m_queuedAborts = 0;  // how many of m_queuedIds are abort requests
};

// "%s:%04d" from the dotted address and the connection's serial number.
std::string FormatClientId(const std::string& address, std::uint32_t serial);
