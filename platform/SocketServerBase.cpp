// The accept thread, the per-connection threads and the stop path of the listening server.
#include "platform/SocketServerBase.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/SocketConnectionBase.h"
#include "platform/SocketOptions.h"

namespace platform {

namespace {

// Serial numbers are process-wide, so that two servers in one process never share one either.
std::uint32_t NextSerialNumber()
{
    static std::atomic<std::uint32_t> last{0};
    std::uint32_t expected = last.load();
    std::uint32_t next;
    do {
        next = expected >= static_cast<std::uint32_t>(INT_MAX) ? 1 : expected + 1;
    } while (!last.compare_exchange_weak(expected, next));
    return next;
}

void SetSocketTimeouts(int socket, long long milliseconds)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string DottedAddress(const sockaddr_in& peer)
{
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) return "0.0.0.0";
    return text;
}

// A non-blocking connect, so that a full backlog can never hold up the stop.
void TouchPort(const std::string& address, int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 && errno == EINPROGRESS) {
        pollfd fd = {s, POLLOUT, 0};
        poll(&fd, 1, 1000);
    }
    close(s);
}

}  // namespace

SocketServerBase::SocketServerBase() = default;

SocketServerBase::~SocketServerBase()
{
    SetGoingDown();
    StopAccepting();
    CloseListeningSocket();
    JoinAll();
}

int SocketServerBase::Listen(const std::string& address, int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 2;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        close(s);
        return 3;
    }
    if (listen(s, kListenBacklog) < 0) {
        close(s);
        return 4;
    }
    socklen_t length = sizeof local;
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    m_listenSocket = s;
    m_port = ntohs(local.sin_port);
    m_address = address;
    return 0;
}

int SocketServerBase::StartAccepting()
{
    std::lock_guard<std::mutex> guard(m_acceptLock);
    if (m_acceptRunning || m_acceptThread.joinable() || m_listenSocket < 0) return 1;
    m_stopRequest = false;
    m_acceptRunning = true;
    try {
        m_acceptThread = std::thread(&SocketServerBase::AcceptLoop, this);
    } catch (const std::system_error&) {
        m_acceptRunning = false;
        return 1;
    }
    return 0;
}

int SocketServerBase::StopAccepting()
{
    if (!m_acceptThread.joinable()) return 0;
    m_stopRequest = true;
    WakeAccept();
    bool ended;
    {
        std::unique_lock<std::mutex> lock(m_acceptLock);
        ended = m_acceptEnded.wait_for(lock, kStopAcceptingWait, [this] { return !m_acceptRunning; });
    }
    // A thread cannot be killed safely: a shut-down listening socket makes accept return at once.
    if (!ended && m_listenSocket >= 0) shutdown(m_listenSocket, SHUT_RDWR);
    m_acceptThread.join();
    return ended ? 0 : 1;
}

int SocketServerBase::GetConnectionCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_live.size());
}

int SocketServerBase::GetSessionCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessionCount;
}

int SocketServerBase::GetDrainingCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_drainingCount;
}

int SocketServerBase::GetLoginCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loginCount;
}

void SocketServerBase::SetLoginLimits(int total, int perAddress)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_maxLogins = std::max(total, 1);
    m_maxLoginsPerAddress = std::max(perAddress, 1);
}

void SocketServerBase::SetMaxDraining(int limit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_maxDraining = std::max(limit, 0);
}

bool SocketServerBase::EnterSession(std::uint32_t serial)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_live.find(serial);
    if (it == m_live.end()) return false;
    if (it->second.place != Place::Login) return true;
    if (m_sessionCount >= m_maxConnections) return false;
    it->second.place = Place::Session;
    ++m_sessionCount;
    LeaveLogin(it->second.address);
    return true;
}

bool SocketServerBase::StartDraining(std::uint32_t serial)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_live.find(serial);
    if (it == m_live.end() || it->second.place != Place::Session) return false;
    if (m_drainingCount >= m_maxDraining) return false;
    it->second.place = Place::Draining;
    --m_sessionCount;
    ++m_drainingCount;
    return true;
}

bool SocketServerBase::RefuseAtAccept(const std::string& clientAddress, Refusal& reason) const
{
    if (m_loginCount >= m_maxLogins) {
        reason = Refusal::TooManyLogins;
        return true;
    }
    const auto it = m_loginsByAddress.find(clientAddress);
    if (it != m_loginsByAddress.end() && it->second >= m_maxLoginsPerAddress) {
        reason = Refusal::TooManyLoginsFromAddress;
        return true;
    }
    return false;
}

void SocketServerBase::LeaveLogin(const std::string& clientAddress)
{
    --m_loginCount;
    auto it = m_loginsByAddress.find(clientAddress);
    if (it != m_loginsByAddress.end() && --it->second <= 0) m_loginsByAddress.erase(it);
}

void SocketServerBase::OnConnectionRefused(const std::string&, Refusal) {}

std::uint64_t SocketServerBase::RaiseDescriptorLimit(std::uint64_t needed)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min<rlim_t>(needed, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
}

int SocketServerBase::SetMaxConnections(int limit)
{
    if (limit < 1 || limit > 32000) return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    m_maxConnections = limit;
    return limit;
}

void SocketServerBase::SetGoingDown()
{
    m_bGoingDown = 1;
    m_goingDownEvent.Set();
}

void SocketServerBase::WaitForConnections(std::chrono::milliseconds step)
{
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_live.empty()) m_liveChanged.wait_for(lock, step);
    }
    JoinAll();
}

void SocketServerBase::AcceptLoop()
{
    while (!m_stopRequest) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int s = accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (s < 0) {
            if (m_stopRequest || errno == EINVAL || errno == EBADF) break;
            // Out of descriptors or memory: pause rather than spin, then try again.
            if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (m_stopRequest) {
            close(s);
            break;
        }
        StartConnection(s, DottedAddress(peer));
        ReapFinished();
    }
    std::lock_guard<std::mutex> guard(m_acceptLock);
    m_acceptRunning = false;
    m_acceptEnded.notify_all();
}

// A connection beyond the login caps is refused at once: silent sockets must not take the
// threads, descriptors and places that lanes need. Only verified sessions count toward the limit.
void SocketServerBase::StartConnection(int socket, std::string clientAddress)
{
    const std::uint32_t serial = NextSerialNumber();
    Refusal reason{};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!RefuseAtAccept(clientAddress, reason)) {
            StartThreadLocked(socket, clientAddress, serial);
            return;
        }
    }
    Refuse(socket, clientAddress, reason);
}

// The reply tells a lane "busy, try again" apart from a dead server. A fresh socket has room for
// it; the accept thread never waits for a peer, so a reply that does not fit is simply cut short.
void SocketServerBase::Refuse(int socket, const std::string& clientAddress, Refusal reason)
{
    ++m_refused;  // counted before the peer can see the refusal
    if (!m_refusalReply.empty()) {
        ssize_t n;
        while ((n = send(socket, m_refusalReply.data(), m_refusalReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 &&
               errno == EINTR) {
        }
    }
    shutdown(socket, SHUT_WR);
    close(socket);
    OnConnectionRefused(clientAddress, reason);
}

void SocketServerBase::StartThreadLocked(int socket, const std::string& clientAddress, std::uint32_t serial)
{
    const bool overLimit = m_sessionCount >= m_maxConnections;
    m_live[serial] = LiveConnection{nullptr, clientAddress, Place::Login};
    ++m_loginCount;
    ++m_loginsByAddress[clientAddress];
    // The thread goes into the map only once it exists: JoinAll must never meet an empty one.
    try {
        std::thread thread(&SocketServerBase::RunConnection, this, socket, clientAddress, serial, overLimit);
        m_threads.emplace(serial, std::move(thread));
    } catch (const std::system_error&) {
        ForgetLocked(serial);
        close(socket);
    }
}

void SocketServerBase::ForgetLocked(std::uint32_t serial)
{
    auto it = m_live.find(serial);
    if (it == m_live.end()) return;
    switch (it->second.place) {
    case Place::Login:
        LeaveLogin(it->second.address);
        break;
    case Place::Session:
        --m_sessionCount;
        break;
    case Place::Draining:
        --m_drainingCount;
        break;
    }
    m_live.erase(it);
}

std::unique_ptr<SocketConnectionBase> SocketServerBase::MakeInstance()
{
    // A connection object that cannot be made (no memory, no descriptor for its events) counts as
    // a failed allocation: the socket closes without a conversation and the process goes on.
    try {
        return CreateInstance();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void SocketServerBase::RunConnection(int socket, std::string clientAddress, std::uint32_t serial, bool overLimit)
{
    std::unique_ptr<SocketConnectionBase> connection = MakeInstance();
    if (connection) {
        connection->Attach(socket, std::move(clientAddress), serial, this, &m_goingDownEvent,
                           std::chrono::milliseconds(m_socketTimeoutMs.load()));
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_live[serial].connection = connection.get();
        }
        SetSocketTimeouts(socket, m_socketTimeoutMs.load());
        SetNoDelay(socket);
        platform::SetKeepAlive(socket, m_keepAlive);
        Converse(*connection, overLimit);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ForgetLocked(serial);
    }
    if (connection) ReleaseInstance(std::move(connection));
    FinishConnection(socket, serial);
}

void SocketServerBase::Converse(SocketConnectionBase& connection, bool overLimit)
{
    // One lane's failure (out of memory in its conversation) must not end the whole process.
    try {
        if (overLimit) {
            connection.OnConnectOverLimit();
        } else {
            connection.OnConnect();
        }
    } catch (const std::exception&) {
    }
}

void SocketServerBase::FinishConnection(int socket, std::uint32_t serial)
{
    shutdown(socket, SHUT_RDWR);
    close(socket);
    std::lock_guard<std::mutex> guard(m_lock);
    m_finished.push_back(serial);
    m_liveChanged.notify_all();
}

void SocketServerBase::ReapFinished()
{
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (std::uint32_t serial : m_finished) {
            auto it = m_threads.find(serial);
            if (it == m_threads.end()) continue;
            done.push_back(std::move(it->second));
            m_threads.erase(it);
        }
        m_finished.clear();
    }
    for (std::thread& t : done) t.join();
}

void SocketServerBase::JoinAll()
{
    std::map<std::uint32_t, std::thread> all;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        all.swap(m_threads);
        m_finished.clear();
    }
    for (auto& [serial, t] : all) t.join();
}

void SocketServerBase::WakeAccept()
{
    if (m_listenSocket < 0) return;
    TouchPort(m_address == "0.0.0.0" ? "127.0.0.1" : m_address, m_port);
}

void SocketServerBase::CloseListeningSocket()
{
    if (m_listenSocket < 0) return;
    shutdown(m_listenSocket, SHUT_RDWR);
    close(m_listenSocket);
    m_listenSocket = -1;
}

}  // namespace platform
