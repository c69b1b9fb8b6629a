// The conversation of one lane connection: login handshake, then the request session.
#include "server/TcpIpClientThread.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include <openssl/crypto.h>

#include "core/CmdResponse.h"
#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/TransactionQueue.h"
#include "server/RequestFramer.h"
#include "server/RequestLogMask.h"
#include "server/TcpIpServer.h"

namespace {

constexpr std::size_t kReceiveChunk = 1023;
constexpr const char* kGreeting = "CONNECTED to ZORVIK_IP! -- Password ?";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Results stored for a client set its connection's event while the watch lasts. The watch ends
// with the session however the session ends: an exception must not leave the queue holding the
// event of a connection object that is gone.
class ResultWatch {
public:
    ResultWatch(const std::string& clientId, platform::Event& event) : m_clientId(clientId)
    {
        g_transactionQueue.WatchResults(m_clientId, &event);
    }
    ~ResultWatch() { g_transactionQueue.WatchResults(m_clientId, nullptr); }
    ResultWatch(const ResultWatch&) = delete;
    ResultWatch& operator=(const ResultWatch&) = delete;

private:
    const std::string m_clientId;
};

}  // namespace

std::string FormatClientId(const std::string& address, std::uint32_t serial)
{
    char number[16];
    std::snprintf(number, sizeof number, "%04d", static_cast<int>(serial));
    return address + ":" + number;
}

CTcpIpClientThread::CTcpIpClientThread(const TcpIpServerOptions& options, CLoginThrottle& throttle)
    : m_options(options), m_throttle(throttle)
{
}

// ---- login --------------------------------------------------------------------------------------

void CTcpIpClientThread::OnConnect()
{
    std::string loginData;
    const LoginResult result = Login(loginData);
    // Only verified sessions take one of the places; the last place may have gone meanwhile.
    const bool placed = result != LR_VERIFIED || EnterSession();
    SendLoginReply(result, !placed, loginData);
    if (result == LR_VERIFIED && placed) RunSession();
}

void CTcpIpClientThread::OnConnectOverLimit()
{
    std::string loginData;
    SendLoginReply(Login(loginData), true, loginData);
}

// Both entry points log in alike; only the reply to a verified client differs.
LoginResult CTcpIpClientThread::Login(std::string& loginData)
{
    m_strClientId = FormatClientId(GetClientAddress(), GetSerialNumber());
    if (IsGoingDown()) {
        SendGoingOffline();
        return LR_GOING_DOWN;
    }
    Log(GetLogger(), "Socket Connect from %s", m_strClientId.c_str());
    if (const LoginResult delayed = WaitOutFailureDelay(); delayed != LR_VERIFIED) return delayed;
    std::uint8_t challenge[kChallengeBytes];
    // A challenge that was not drawn or not encrypted would accept the clear challenge as the
    // answer: such a login is refused (2010) whatever the client sends.
    const bool usable = SendGreeting(challenge);
    const LoginResult result = WaitLogin(usable ? challenge : nullptr, kChallengeBytes, loginData);
    OPENSSL_cleanse(challenge, sizeof challenge);
    CountLoginResult(result);
    return result;
}

// After failed logins from its address a connection waits before it is greeted; LR_VERIFIED means
// it may go on.
LoginResult CTcpIpClientThread::WaitOutFailureDelay()
{
    constexpr std::chrono::milliseconds kStep{10};
    const auto allowedAt = m_throttle.AllowedAt(GetClientAddress());
    for (auto now = m_options.clock(); now < allowedAt; now = m_options.clock()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(allowedAt - now);
        if (!SleepUnlessGoingDown(std::min(kStep, left + std::chrono::milliseconds(1)))) {
            SendGoingOffline();
            return LR_GOING_DOWN;
        }
        if (!IsConnected()) return LR_TIMED_OUT;
    }
    return LR_VERIFIED;
}

void CTcpIpClientThread::CountLoginResult(LoginResult result)
{
    if (result == LR_VERIFIED) {
        m_throttle.RecordSuccess(GetClientAddress());
        return;
    }
    if (result != LR_PASSWORD_FAILED && result != LR_CHALLENGE_FAILED) return;
    const int failures = m_throttle.RecordFailure(GetClientAddress());
    Log(GetLogger(), "Failed login %d in a row from %s; its next login waits %lld ms", failures,
        GetClientAddress().c_str(), static_cast<long long>(m_throttle.DelayAfter(failures).count()));
}

bool CTcpIpClientThread::SendGreeting(std::uint8_t* challenge)
{
    bool usable = true;
    std::fill(challenge, challenge + kChallengeBytes, 0);
    if (!g_cryptoService.GenRandom(kChallengeBytes, challenge)) {
        Log(GetLogger(), "Random Buffer Generator Failed!!!");
        usable = false;
    }
    std::string text = kGreeting + g_cryptoService.GetPublicKeyText() + kCharRS +
                       CHexCodec::BytesToHex(kChallengeBytes, challenge) + kCharUS;
    SendClearReply(0, "S", text);
    std::uint32_t length = kChallengeBytes;
    if (!g_cryptoService.EncryptWithLoginKey(challenge, &length, kChallengeBytes)) {
        Log(GetLogger(), "Encryption failed on Random Block!!!");
        usable = false;
    }
    return usable;
}

LoginResult CTcpIpClientThread::WaitLogin(const std::uint8_t* challenge, std::uint32_t count, std::string& loginData)
{
    std::string text;
    // Room for the whole message up front: no copy of a password is left behind by a reallocation.
    text.reserve(kMaxLoginMessage + kReceiveChunk);
    char chunk[kReceiveChunk + 1];
    LoginResult result = LR_TIMED_OUT;
    const auto start = m_options.clock();
    while (IsConnected() && m_options.clock() - start < m_options.loginWait) {
        const int n = Receive(chunk, static_cast<int>(kReceiveChunk), m_options.receiveWait);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
            if (text.find(kCharETX) != std::string::npos) {
                result = EvaluateLoginText(text, challenge, count, LoginPasswordRule::FromParameters(), loginData);
                break;
            }
            // Without an ETX the message may not grow past the request buffer's size.
            if (text.size() > kMaxLoginMessage) {
                result = LR_CHALLENGE_FAILED;
                break;
            }
        }
        if (IsGoingDown()) {
            SendGoingOffline();
            result = LR_GOING_DOWN;
            break;
        }
    }
    // The message may hold the client/server password.
    OPENSSL_cleanse(text.data(), text.size());
    OPENSSL_cleanse(chunk, sizeof chunk);
    return result;
}

void CTcpIpClientThread::SendLoginReply(LoginResult result, bool overLimit, const std::string& loginData)
{
    switch (result) {
    case LR_VERIFIED:
        if (overLimit) {
            SendClearReply(2006, "E", kTextMaxConnections);
        } else {
            SendClearReply(2000, "S", "Login Verified." + std::string(1, kCharRS) + BuildLoginEcho(loginData) + kCharUS);
        }
        break;
    case LR_TIMED_OUT:
        SendReplyLogWarning(FrameClientMessage(CCmdResponse().Build(2002, "E", "Login Failed! -- Disconnecting.", ""), false));
        break;
    case LR_PASSWORD_FAILED:
        SendClearReply(2009, "E", "Password Failed!(Client/Server) -- Disconnecting.");
        break;
    case LR_CHALLENGE_FAILED:
        SendClearReply(2010, "E", "Password Failed!(Challenge/Response) -- Disconnecting.");
        break;
    case LR_NO_LOGIN_DATA:
        SendClearReply(2020, "E", "Requires ZorvikClientX Upgrade to 3.xx or Above. - Failed! -- Disconnecting.");
        break;
    case LR_GOING_DOWN:
        break;
    }
}

// ---- session ------------------------------------------------------------------------------------

void CTcpIpClientThread::RunSession()
{
    // Results stored for this client wake the session at once instead of at its next receive wait.
    const ResultWatch watch(m_strClientId, NewsEvent());
    m_tIdleDeadline = m_options.clock() + m_options.idleLimit;
    CRequestFramer framer;
    char chunk[kReceiveChunk + 1];
    PassEnd end = PassEnd::Continue;
    while (end == PassEnd::Continue) end = ServeOnePass(framer, chunk, static_cast<int>(kReceiveChunk));
    OPENSSL_cleanse(chunk, sizeof chunk);
    // On shutdown the results still outstanding stay in the queue; otherwise wait for them a while.
    if (end == PassEnd::Leave) {
        if (!IsConnected()) GiveBackPlace();
        DrainPending();
    }
    if (IsConnected()) SendDisconnecting();
}

// A lane whose connection has gone may reconnect at once: while this session waits for its
// results, the reconnect needs the place.
void CTcpIpClientThread::GiveBackPlace()
{
    if (m_queuedIds.empty() || StartDraining()) return;
    Log(GetLogger(), "Lane %s waits for its results in its place: too many sessions are draining", m_strClientId.c_str());
}

bool CTcpIpClientThread::IdleTimeUp() const { return m_options.clock() > m_tIdleDeadline; }

// One pass of the session loop: a receive, then the requests it completed or, when the client was
// quiet, a delivery round; then the checks that end the session. Going down, the results that are
// ready are delivered before the lane is told.
CTcpIpClientThread::PassEnd CTcpIpClientThread::ServeOnePass(CRequestFramer& framer, char* chunk, int chunkSize)
{
    const int n = Receive(chunk, chunkSize, m_options.receiveWait);
    if (n > 0) {
        framer.Feed(chunk, static_cast<std::size_t>(n), [this](const std::string& request) {
            HandleRequest(request);
            m_tIdleDeadline = m_options.clock() + m_options.idleLimit;
        });
    } else {
        if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DeliverResults();
        PurgeDelivered();
    }
    // Checked on every pass: bytes that never complete a request do not keep a session alive.
    if (IdleTimeUp()) return PassEnd::Leave;
    if (!IsConnected()) return PassEnd::Leave;
    if (IsGoingDown()) {
        DeliverResults();
        PurgeDelivered();
        SendGoingOffline();
        return PassEnd::GoingDown;
    }
    return PassEnd::Continue;
}

void CTcpIpClientThread::HandleRequest(const std::string& request)
{
    CTransactionRecord record;
    record.SetRequest(request);
    record.m_strClientId = m_strClientId;
    // The echoed trace may hold whatever a lane put before its first FS.
    record.m_strTraceData = MaskRequestForLog(record.m_strTraceData);
    std::string requestText = record.GetRequestText();
    const std::string masked = RequestTextForLog(requestText, record.m_nResultCode);
    // The copy holds the decrypted card data.
    OPENSSL_cleanse(requestText.data(), requestText.size());
    Log(GetLogger(), "Request ->[%s] from %s", masked.c_str(), record.GetClientId().c_str());
    if (record.m_nKind == RK_CLEAR_REPLY) {
        SendReply(record.BuildErrorReply());
    } else if (IsGoingDown()) {
        // Read after the stop began: nothing more is queued, and the lane hears so for this request.
        SendGoingOffline(record.m_strTraceData);
    } else if (record.m_nKind == RK_ABORT) {
        QueueAbort(record);
    } else {
        QueueTransaction(record);
    }
}

void CTcpIpClientThread::QueueTransaction(CTransactionRecord& record)
{
    const std::size_t transactions = m_queuedIds.size() - m_queuedAborts;
    if (transactions >= m_options.laneQueueLimit) {
        // One lane must not fill the shared queue: the request is refused, not queued.
        record.m_nKind = RK_CLEAR_REPLY;
        record.m_nResultCode = kLaneQueueFullCode;
        Log(GetLogger(), "Lane %s has %zu transactions queued; request refused", m_strClientId.c_str(), transactions);
        SendReply(record.BuildErrorReply());
        return;
    }
    char notice[32];
    std::snprintf(notice, sizeof notice, "Queued:%03d:%03d", 45, g_transactionQueue.GetCount());
    if (SendReply(FrameClientMessage(CCmdResponse().Build(0, "S", notice, record.m_strTraceData), false)) == -1) {
        // A lane that never heard its request was queued must not have it paid behind its back.
        Log(GetLogger(), "Request \"%s\" from %s not queued: its queued notice was not sent", record.m_strTraceData.c_str(),
            m_strClientId.c_str());
        return;
    }
    Enqueue(record);
}

// Aborts have a bound of their own: a lane at its transaction limit can still cancel its backlog.
void CTcpIpClientThread::QueueAbort(CTransactionRecord& record)
{
    if (m_queuedAborts >= m_options.laneAbortLimit) {
        Log(GetLogger(), "Lane %s has %zu abort requests queued; abort request dropped", m_strClientId.c_str(), m_queuedAborts);
        return;
    }
    Enqueue(record);
    ++m_queuedAborts;
}

void CTcpIpClientThread::Enqueue(CTransactionRecord& record)
{
    record.m_nQueueState = QS_QUEUED;
    g_transactionQueue.Add(record);
    m_queuedIds.push_back(record.m_nQueueId);
    if (m_options.onQueued) m_options.onQueued();
}

// One taking per pass, of only the entries that are done with: each with a reply is delivered once,
// then forgotten by the purge; nothing goes back into the queue.
void CTcpIpClientThread::DeliverResults()
{
    if (m_queuedIds.empty()) return;
    g_transactionQueue.TakeResults(m_strClientId, m_queuedIds, m_entries);
    for (CTransactionRecord& entry : m_entries) {
        const int state = entry.m_nQueueState;
        std::string reply;
        if (state == QS_ABORTED || state == QS_FAILED || state == QS_NOT_STARTED) {
            if (state == QS_ABORTED) entry.m_nResultCode = 1010;
            if (state == QS_FAILED) entry.m_nResultCode = 4003;
            entry.m_nKind = RK_CLEAR_REPLY;
            reply = entry.BuildErrorReply();
        } else if (state == QS_ANSWERED) {
            entry.ParseProcessorAnswer();
            reply = entry.GetReply();
        } else {
            continue;
        }
        if (SendReply(reply) == -1) NoteUndelivered(entry, state);
        entry.m_nQueueState = QS_DELIVERED;
    }
}

// A result offered once and not sent whole: the connection is closed, and the log says which.
void CTcpIpClientThread::NoteUndelivered(const CTransactionRecord& entry, int state)
{
    if (state == QS_ANSWERED) Log(GetLogger(), "Socket Error Sending to Client!!");
    Log(GetLogger(), "Result of request %u (\"%s\") not delivered to %s; connection closed", entry.m_nQueueId,
        entry.m_strTraceData.c_str(), m_strClientId.c_str());
}

// What the pass took: what DeliverResults just delivered, and the abort requests that the
// dispatcher consumed. Their texts are wiped as the list is cleared.
void CTcpIpClientThread::PurgeDelivered()
{
    for (const CTransactionRecord& entry : m_entries) {
        auto it = std::find(m_queuedIds.begin(), m_queuedIds.end(), entry.m_nQueueId);
        if (it == m_queuedIds.end()) continue;
        m_queuedIds.erase(it);
        if (entry.m_nKind == RK_ABORT) --m_queuedAborts;
    }
    m_entries.clear();
}

void CTcpIpClientThread::DrainPending()
{
    if (m_queuedIds.empty()) return;
    const auto deadline = m_options.clock() + m_options.drainLimit;
    while (m_options.clock() < deadline) {
        std::this_thread::sleep_for(m_options.drainStep);
        DeliverResults();
        PurgeDelivered();
        if (m_queuedIds.empty() || IsGoingDown()) return;
    }
    for (const std::uint32_t id : m_queuedIds) g_transactionQueue.Remove(id);
    m_queuedIds.clear();
    m_queuedAborts = 0;
}

// ---- replies ------------------------------------------------------------------------------------

void CTcpIpClientThread::SendDisconnecting() { SendClearReply(2004, "E", "****Disconnecting****"); }

void CTcpIpClientThread::SendGoingOffline(const std::string& trace)
{
    SendClearReply(2003, "E", "System going off line - please try again later...", trace);
}

void CTcpIpClientThread::SendClearReply(int code, const char* status, const std::string& text, const std::string& trace)
{
    SendReply(FrameClientMessage(CCmdResponse().Build(code, status, text, trace), false));
}

int CTcpIpClientThread::SendReply(const std::string& message) { return SendAndLog(message, message); }

int CTcpIpClientThread::SendReplyLogWarning(const std::string& message)
{
    return SendAndLog(message, ReplaceAll(message, "Error", "Warning"));
}

int CTcpIpClientThread::SendAndLog(const std::string& message, const std::string& logged)
{
    const int sent = Send(message);
    const std::string text = ReplyTextForLog(logged);
    if (sent == -1) {
        Log(GetLogger(), "[%s] sent to %s ** FAILED ** ", text.c_str(), m_strClientId.c_str());
    } else {
        Log(GetLogger(), "[%s] sent to %s", text.c_str(), m_strClientId.c_str());
    }
    return sent;
}
