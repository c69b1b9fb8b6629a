// The point-of-sale server: listens on its port (9100 unless set otherwise) and runs every
// accepted lane connection as a CTcpIpClientThread, up to 200 at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SocketServerBase.h"
#include "server/LoginThrottle.h"

// The reply to a lane over the limit, after its login or at accept.
inline constexpr const char* kTextMaxConnections = "REFUSED - Max Connections (Failed)";

// Where the server listens and the bounds of every wait; tests shorten them and bind 127.0.0.1:0.
struct TcpIpServerOptions {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    std::string listenAddress = "0.0.0.0";
    int port = 9100;
    std::chrono::milliseconds loginWait{30000};      // for the login message's ETX
    std::chrono::seconds idleLimit{3600};             // a session with no request ends after this
    std::chrono::seconds drainLimit{300};             // results still awaited after a session
    std::chrono::milliseconds socketTimeout{30000};   // SO_RCVTIMEO and SO_SNDTIMEO
    std::chrono::milliseconds receiveWait{1000};      // one receive; also how often results are looked at
    std::chrono::milliseconds drainStep{100};         // pause between delivery passes of the drain
    // Transactions one lane may have in the queue at once; beyond it a transaction is answered
    // with 4028 and not queued.
    std::size_t laneQueueLimit = 32;
    // Abort requests one lane may have in the queue at once, apart from its transactions, so that a
    // lane at its limit can still cancel its backlog; beyond it an abort is dropped (and logged).
    std::size_t laneAbortLimit = 1024;
    // Connections not yet logged in, in total and from one source address; beyond either a new
    // connection gets 2006 and is closed at once (and logged). Only verified sessions count
    // toward the 200.
    int maxLoginsInProgress = 200;
    int maxLoginsPerAddress = 16;
    // Sessions whose lane has gone and that still wait for their results: they give their place
    // back, so the lane's reconnect is served at once; beyond this many a session drains in its place.
    int maxDrainingSessions = 200;
    // Probes of a silent lane socket, so that a lane that lost power or its cable is dropped
    // within about two minutes instead of holding its place for the idle limit.
    platform::KeepAlive keepAlive;
    // Failed logins delay the next login from the same address: this long after the first failure,
    // doubling with each further one up to the ceiling.
    std::chrono::milliseconds loginFailureDelay{500};
    std::chrono::milliseconds loginFailureDelayMax{30000};
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    // Called after a transaction or an abort request is queued (the shell wakes the dispatcher).
    std::function<void()> onQueued;
};

class CTcpIpServer : public platform::SocketServerBase {
public:
    static constexpr int kMaxConnections = 200;

    explicit CTcpIpServer(TcpIpServerOptions options = {});
    // Stop(), then the base: returns only after every connection thread has ended.
    ~CTcpIpServer() override;

    // Listen's result when not 0, else StartAccepting's: 0 means the server accepts connections.
    int Start();
    // Sets the going-down flag, stops accepting and waits until no connection is live; the result
    // is StopAccepting's (1: the accept thread had to be forced).
    int Stop();

    const TcpIpServerOptions& Options() const { return m_options; }

    // Descriptors the caps can take: two per connection (its socket and its event) of every
    // session, draining session and login, plus room for the listening socket, the log, the
    // processor's connections and the rest of the process.
    std::uint64_t DescriptorsNeeded() const;

protected:
    std::unique_ptr<platform::SocketConnectionBase> CreateInstance() override;
    void ReleaseInstance(std::unique_ptr<platform::SocketConnectionBase> connection) override;
    void OnConnectionRefused(const std::string& clientAddress, Refusal reason) override;

private:
    const TcpIpServerOptions m_options;
    CLoginThrottle m_throttle;
    // Refusals are logged at most once a second, with the count so far (accept thread only).
    std::chrono::steady_clock::time_point m_lastRefusalLog{};
};
