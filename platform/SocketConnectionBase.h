// One accepted TCP connection, run on a thread of its own by SocketServerBase: whole frames or a
// closed connection, receives that a going-down event can cut short, the connected test and the
// client's address.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Event.h"

namespace platform {

class SocketServerBase;

class SocketConnectionBase {
public:
    SocketConnectionBase() = default;
    virtual ~SocketConnectionBase() = default;
    SocketConnectionBase(const SocketConnectionBase&) = delete;
    SocketConnectionBase& operator=(const SocketConnectionBase&) = delete;

    // The whole conversation of a connection within the limit, or over it; the socket closes on return.
    virtual void OnConnect() = 0;
    virtual void OnConnectOverLimit() = 0;

    // Time a send may wait for room once the server is going down (also a send under way when the
    // stop begins): a lane that stopped reading must not hold up the stop.
    static constexpr std::chrono::milliseconds kGoingDownSendWait{1000};

    // Sends every byte (looping over partial sends), waiting for room at most the socket time-out.
    // The byte count, or -1. A send that cannot finish ends the connection: the peer reads the
    // frames before it whole, then perhaps the start of this one, then the close, never a frame
    // glued to a partial one.
    int Send(const std::string& text);
    // Waits up to `wait` (when above 0) for data or the wake event: 0 when none came; else one
    // receive of at most size bytes: the count, 0 when the peer closed, -1 on a socket error.
    int Receive(char* buffer, int size, std::chrono::milliseconds wait);
    // False once the socket is gone, the peer closed or reset it, a peek fails hard, or a send
    // could not finish.
    bool IsConnected();
    std::string GetClientAddress() const { return m_clientAddress; }
    // Handed out by the server per accepted connection; never reused while the process runs.
    std::uint32_t GetSerialNumber() const { return m_serial; }
    SocketServerBase* GetServer() const { return m_server; }
    bool IsGoingDown() const;
    // Waits up to `wait` unless the server begins going down; false when it did.
    bool SleepUnlessGoingDown(std::chrono::milliseconds wait);
    // A verified login asks for its place among the sessions; false when every place is taken.
    bool EnterSession();
    // A session whose peer is gone gives its place back while it waits for its results; false when
    // the draining sessions are at their own limit (the place is then kept until the end).
    bool StartDraining();
    // Set by whoever has news for this connection (a stored result): ends a receive wait early.
    Event& NewsEvent() { return m_newsEvent; }

private:
    friend class SocketServerBase;
    void Attach(int socket, std::string clientAddress, std::uint32_t serial, SocketServerBase* server,
                Event* wakeEvent, std::chrono::milliseconds sendTimeout);
    bool WaitWritable(std::chrono::steady_clock::time_point& deadline);
    void Break();

    int m_socket = -1;
    std::string m_clientAddress;
    std::uint32_t m_serial = 0;
    SocketServerBase* m_server = nullptr;
    Event* m_wakeEvent = nullptr;  // the server's going-down event; ends a receive or send wait early
    std::chrono::milliseconds m_sendTimeout{30000};
    bool m_broken = false;  // a send did not finish: the socket is shut down, nothing more goes out
    Event m_newsEvent{Event::ResetMode::Auto};
};

}  // namespace platform
