// The listening-server base on POSIX sockets: one accept thread, one thread per connection, the
// live-connection list and count, the connection limit with its over-limit path, the places of
// sessions that drain after their peer left, and the going-down flag that every connection polls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/SocketOptions.h"

namespace platform {

class SocketConnectionBase;

class SocketServerBase {
public:
    // Pending connections the kernel holds while the accept thread starts threads: a shop's lanes
    // all reconnect at once after a restart, so room for 256 (the limit is 200 live connections).
    static constexpr int kListenBacklog = 256;
    static constexpr int kDefaultMaxConnections = 20;
    static constexpr std::chrono::milliseconds kDefaultSocketTimeout{30000};
    static constexpr std::chrono::milliseconds kStopAcceptingWait{5000};

    SocketServerBase();
    // Sets the going-down flag, stops accepting and closes the listening socket. A derived class must
    // have waited for its connections (WaitForConnections) before: they call its virtual operations.
    virtual ~SocketServerBase();
    SocketServerBase(const SocketServerBase&) = delete;
    SocketServerBase& operator=(const SocketServerBase&) = delete;

    // 0 listening; 2 no socket, 3 bind failed (address in use or not local), 4 listen failed.
    // (1, the socket library not starting, cannot happen here.) Port 0 takes a free port.
    int Listen(const std::string& address, int port);
    // 0 started; 1 already running, not listening, or the thread cannot be started.
    int StartAccepting();
    // 0 when the accept thread ended within 5000 ms (or was not running); 1 when it had to be forced.
    int StopAccepting();

    // Every live connection, logging in or in session.
    int GetConnectionCount() const;
    // Verified sessions: only they count toward the connection limit.
    int GetSessionCount() const;
    // Sessions whose peer is gone, still waiting for their results outside the limit.
    int GetDrainingCount() const;
    // Connections still in their login.
    int GetLoginCount() const;
    // Connections refused at accept because the login caps were full.
    long long GetRefusedCount() const { return m_refused.load(); }
    // Connections not yet logged in, at most `total` at once and `perAddress` from one source
    // address; a connection beyond either gets the refusal reply and is closed at accept, without
    // a thread.
    void SetLoginLimits(int total, int perAddress);
    // What a connection refused at accept is sent, without waiting, before it is closed; set
    // before accepting.
    void SetRefusalReply(std::string reply) { m_refusalReply = std::move(reply); }
    // Sessions that may drain outside the limit at once (at least 0); set before accepting.
    void SetMaxDraining(int limit);
    // 1 to 32000: sets and returns the limit; any other value returns -1 and keeps it.
    int SetMaxConnections(int limit);
    int GetBoundPort() const { return m_port; }
    // Receive and send time-out of each accepted socket; set before accepting.
    void SetSocketTimeout(std::chrono::milliseconds timeout) { m_socketTimeoutMs = timeout.count(); }
    // Keep-alive probes of each accepted socket; set before accepting.
    void SetKeepAlive(const KeepAlive& keepAlive) { m_keepAlive = keepAlive; }

    void SetGoingDown();
    bool IsGoingDown() const { return m_bGoingDown.load() != 0; }

    // Waits, in steps of `step`, until no connection is live, then joins every connection thread.
    void WaitForConnections(std::chrono::milliseconds step);

    // Moves a logging-in connection into the sessions; false when the limit is reached.
    bool EnterSession(std::uint32_t serial);
    // Moves a session out of the limit into the draining sessions; false when they are full.
    bool StartDraining(std::uint32_t serial);

    enum class Refusal { TooManyLogins, TooManyLoginsFromAddress };

    // Raises the process's soft descriptor limit to `needed` (never lowers it; at most the hard
    // limit); the soft limit in force afterwards.
    static std::uint64_t RaiseDescriptorLimit(std::uint64_t needed);

protected:
    // Called on the connection's thread; null (or an exception) ends the connection without a
    // conversation.
    virtual std::unique_ptr<SocketConnectionBase> CreateInstance() = 0;
    virtual void ReleaseInstance(std::unique_ptr<SocketConnectionBase> connection) = 0;
    // Called on the accept thread after a connection beyond the login caps was closed.
    virtual void OnConnectionRefused(const std::string& clientAddress, Refusal reason);

private:
    void AcceptLoop();
    void StartConnection(int socket, std::string clientAddress);
    void Refuse(int socket, const std::string& clientAddress, Refusal reason);
    void StartThreadLocked(int socket, const std::string& clientAddress, std::uint32_t serial);  // m_lock held
    void ForgetLocked(std::uint32_t serial);                                                      // m_lock held
    std::unique_ptr<SocketConnectionBase> MakeInstance();
    void RunConnection(int socket, std::string clientAddress, std::uint32_t serial, bool overLimit);
    void Converse(SocketConnectionBase& connection, bool overLimit);
    void FinishConnection(int socket, std::uint32_t serial);
    void ReapFinished();
    void JoinAll();
    void WakeAccept();
    void CloseListeningSocket();

    enum class Place { Login, Session, Draining };
    struct LiveConnection {
        SocketConnectionBase* connection = nullptr;  // filled in once the thread has made it
        std::string address;
        Place place = Place::Login;
    };
    bool RefuseAtAccept(const std::string& clientAddress, Refusal& reason) const;  // m_lock held
    void LeaveLogin(const std::string& clientAddress);                            // m_lock held

    mutable std::mutex m_lock;  // guards every member from here to m_maxConnections
    std::condition_variable m_liveChanged;
    // Live connections by serial number, entered at accept.
    std::map<std::uint32_t, LiveConnection> m_live;
    int m_sessionCount = 0;
    int m_drainingCount = 0;
    int m_maxDraining = 0;
    std::map<std::string, int> m_loginsByAddress;  // only addresses with a login under way
    int m_loginCount = 0;
    int m_maxLogins = 200;
    int m_maxLoginsPerAddress = 16;
    std::map<std::uint32_t, std::thread> m_threads;
    std::vector<std::uint32_t> m_finished;  // threads that ended and wait to be joined
    int m_maxConnections = kDefaultMaxConnections;  // verified sessions at most

    std::atomic<int> m_bGoingDown{0};
    Event m_goingDownEvent{Event::ResetMode::Manual};  // set with the flag; wakes receive waits
    std::atomic<long long> m_socketTimeoutMs{kDefaultSocketTimeout.count()};
    std::atomic<long long> m_refused{0};
    KeepAlive m_keepAlive;      // written before accepting, read by connection threads
    std::string m_refusalReply;  // written before accepting, read by the accept thread

    int m_listenSocket = -1;
    int m_port = 0;
    std::string m_address;

    std::mutex m_acceptLock;  // guards m_acceptRunning for the stop wait
    std::condition_variable m_acceptEnded;
    bool m_acceptRunning = false;
    std::atomic<bool> m_stopRequest{false};
    std::thread m_acceptThread;
};

}  // namespace platform
