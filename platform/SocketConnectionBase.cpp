// Sends, receives and the connected test of one accepted connection on POSIX sockets.
#include "platform/SocketConnectionBase.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

#include "platform/Event.h"
#include "platform/SocketServerBase.h"
#include "platform/WaitTime.h"

namespace platform {

namespace {

// True when the socket became readable within the wait; false on time-out or when an event woke us.
bool WaitReadable(int socket, Event* wakeEvent, Event& newsEvent, std::chrono::milliseconds wait)
{
    const auto deadline = DeadlineAfter(wait);
    pollfd fds[3] = {{socket, POLLIN, 0},
                     {wakeEvent ? wakeEvent->Descriptor() : -1, POLLIN, 0},
                     {newsEvent.Descriptor(), POLLIN, 0}};
    for (;;) {
        int n = poll(fds, 3, PollTimeoutUntil(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // Data, a close or an error all make the receive worth doing: it reports which.
        if (fds[0].revents != 0) return true;
        if (fds[2].revents != 0) newsEvent.TryConsume();
        return false;
    }
}

}  // namespace

void SocketConnectionBase::Attach(int socket, std::string clientAddress, std::uint32_t serial,
                                  SocketServerBase* server, Event* wakeEvent, std::chrono::milliseconds sendTimeout)
{
    m_socket = socket;
    m_clientAddress = std::move(clientAddress);
    m_serial = serial;
    m_server = server;
    m_wakeEvent = wakeEvent;
    m_sendTimeout = sendTimeout;
}

bool SocketConnectionBase::SleepUnlessGoingDown(std::chrono::milliseconds wait)
{
    if (IsGoingDown()) return false;
    if (m_wakeEvent == nullptr) {
        std::this_thread::sleep_for(wait);
        return !IsGoingDown();
    }
    return !m_wakeEvent->Wait(wait);
}

bool SocketConnectionBase::EnterSession()
{
    return m_server != nullptr && m_server->EnterSession(m_serial);
}

bool SocketConnectionBase::StartDraining()
{
    return m_server != nullptr && m_server->StartDraining(m_serial);
}

// True once the socket has room; false at the deadline or on a socket error. Once the server is
// going down (also when it begins during the wait) the deadline comes down to the going-down wait.
bool SocketConnectionBase::WaitWritable(std::chrono::steady_clock::time_point& deadline)
{
    for (;;) {
        const bool goingDown = IsGoingDown();
        if (goingDown) deadline = std::min(deadline, std::chrono::steady_clock::now() + kGoingDownSendWait);
        // The going-down event stays set, so it is watched only until it has been seen.
        pollfd fds[2] = {{m_socket, POLLOUT, 0}, {!goingDown && m_wakeEvent ? m_wakeEvent->Descriptor() : -1, POLLIN, 0}};
        int n = poll(fds, 2, PollTimeoutUntil(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if ((fds[0].revents & POLLOUT) != 0) return true;
        if (fds[0].revents != 0) return false;
    }
}

// Shut down, not closed: the descriptor stays this connection's until the server closes it.
void SocketConnectionBase::Break()
{
    shutdown(m_socket, SHUT_RDWR);
    m_broken = true;
}

bool SocketConnectionBase::IsGoingDown() const
{
    return m_server != nullptr && m_server->IsGoingDown();
}

int SocketConnectionBase::Send(const std::string& text)
{
    if (m_socket < 0 || m_broken) return -1;
    auto deadline = std::chrono::steady_clock::now() + m_sendTimeout;
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = send(m_socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(deadline)) continue;
        if (n <= 0) {
            Break();
            return -1;
        }
        sent += static_cast<std::size_t>(n);
    }
    return sent > INT_MAX ? INT_MAX : static_cast<int>(sent);
}

int SocketConnectionBase::Receive(char* buffer, int size, std::chrono::milliseconds wait)
{
    if (m_socket < 0 || size <= 0) return -1;
    if (wait.count() > 0 && !WaitReadable(m_socket, m_wakeEvent, m_newsEvent, wait)) return 0;
    for (;;) {
        ssize_t n = recv(m_socket, buffer, static_cast<std::size_t>(size), 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<int>(n);
    }
}

bool SocketConnectionBase::IsConnected()
{
    if (m_socket < 0 || m_broken) return false;
    pollfd fd = {m_socket, POLLIN, 0};
    int n = poll(&fd, 1, 0);
    if (n < 0) return errno == EINTR;
    if (n == 0) return true;
    if (fd.revents & POLLNVAL) return false;
    char byte;
    ssize_t peeked = recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) return true;
    if (peeked == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

}  // namespace platform
