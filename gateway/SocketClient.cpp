// CSocketClient on POSIX sockets. Waits are poll() calls on the socket together with the stop
// event's descriptor, so a stopping server never hangs on a silent or unreachable processor.
#include "gateway/SocketClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/Globals.h"
#include "core/TextHelpers.h"
#include "gateway/HostAddressCache.h"
#include "platform/Event.h"
#include "platform/SocketErrors.h"
#include "platform/SocketOptions.h"
#include "platform/WaitTime.h"

namespace {

using Clock = std::chrono::steady_clock;

// The lookup runs on a helper thread so that the caller can give up on shutdown; the result is
// shared, so a helper that finishes after its caller left writes into state that still exists.
struct LookupState {
    platform::Event done{platform::Event::ResetMode::Manual};
    std::mutex lock;  // guards the two results
    int result = EAI_AGAIN;
    int systemErrno = 0;
    in_addr address{};
};

void RunLookup(const std::shared_ptr<LookupState>& state, const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    int systemErrno = errno;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->result = result;
        state->systemErrno = systemErrno;
        if (result == 0 && found != nullptr) {
            state->address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        }
    }
    if (found != nullptr) {
        freeaddrinfo(found);
    }
    state->done.Set();
}

// 0 with the address, else the Winsock-numbered failure; a stop reads as an interrupted call.
int LookupHost(const std::string& host, int timeoutMs, platform::Event& stop, in_addr& address) {
    auto state = std::make_shared<LookupState>();
    try {
        std::thread(RunLookup, state, host).detach();
    } catch (const std::system_error&) {
        RunLookup(state, host);  // no thread to spare: look up here rather than end the worker
    }
    int which = platform::Event::WaitAny({&state->done, &stop}, std::chrono::milliseconds(timeoutMs));
    if (which != 0) {
        return which < 0 ? platform::WSATRY_AGAIN : platform::WSAEINTR;
    }
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->result != 0) {
        return platform::ToWinsockLookupError(state->result, state->systemErrno);
    }
    address = state->address;
    return 0;
}

bool SetFileNonBlocking(int socket, bool nonBlocking) {
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(socket, F_SETFL, flags) == 0;
}

// poll() on the socket and the stop event; 1 socket ready, 0 time-out, -2 stopped, -1 error.
// A socket that is ready wins over the stop: bytes already waiting are still taken.
int PollUnlessStopped(int socket, short events, int timeoutMs, const platform::Event& stop, short& revents) {
    pollfd fds[2] = {{socket, events, 0}, {stop.Descriptor(), POLLIN, 0}};
    int ready;
    do {
        ready = poll(fds, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return -1;
    }
    revents = fds[0].revents;
    if (revents != 0) {
        return 1;
    }
    return fds[1].revents != 0 ? -2 : 0;
}

}  // namespace

CSocketClient::CSocketClient() : m_pStopEvent(&g_shutdownEvent) {}

CSocketClient::~CSocketClient() { Close(); }

void CSocketClient::SetLastError(int code, const std::string& text) {
    m_nLastError = code;
    m_strLastError = text;
}

void CSocketClient::NoteSystemError(int errnoValue) { m_nLastSocketError = platform::ToWinsockError(errnoValue); }

bool CSocketClient::Connect(const std::string& host, int port, int timeoutMs) {
    in_addr address{};
    // An address literal needs no lookup, a known host none until its address fails or expires.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
        return ConnectAddress(address, port, timeoutMs);
    }
    CHostAddressCache& cache = GetHostAddressCache();
    if (!cache.Find(host, address)) {
        int error = LookupHost(host, timeoutMs, *m_pStopEvent, address);
        if (error != 0) {
            SetLastError(error, FormatText("DNS Lookup of '%s' Failed with Error %d.", host.c_str(), error));
            return false;
        }
        cache.Store(host, address);
    }
    if (!ConnectAddress(address, port, timeoutMs)) {
        cache.Forget(host);  // the next connection looks the host up again
        return false;
    }
    return true;
}

bool CSocketClient::ConnectAddress(const in_addr& address, int port, int timeoutMs) {
    Close();
    m_address = sockaddr_in{};
    m_address.sin_family = AF_INET;
    m_address.sin_port = htons(static_cast<std::uint16_t>(port));
    m_address.sin_addr = address;
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        SetLastError(kCodeSocketCreate, "Socket Creation Failed");
        return false;
    }
    platform::SetNoDelay(m_socket);
    if (!SetNonBlocking()) {
        int error = platform::ToWinsockError(errno);
        SetLastError(error, FormatText("Socket ioctl (No Block) Failed with Error %d", error));
        Close();
        return false;
    }
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) == 0) {
        return SetBlocking();
    }
    if (errno == ECONNREFUSED || errno == ETIMEDOUT) {
        // Refused at once on loopback; the same outcome as a refusal reported by the wait.
        SetLastError(kCodeConnectFailed, FormatText("Socket Error Trying to Connect [%d]", kCodeConnectFailed));
        Close();
        return false;
    }
    if (errno != EINPROGRESS) {
        int error = platform::ToWinsockError(errno);
        SetLastError(error, FormatText("Got %d [0X%x] trying to Connect - Expected WSAEWOULDBLOCK", error,
                                   static_cast<unsigned>(error)));
        Close();
        return false;
    }
    if (!WaitForConnect(timeoutMs)) {
        Close();
        return false;
    }
    return SetBlocking();
}

// The outcome of a non-blocking connect is read through SO_ERROR: a writable socket may be a refused one.
bool CSocketClient::WaitForConnect(int timeoutMs) {
    short revents = 0;
    int ready = PollUnlessStopped(m_socket, POLLOUT, timeoutMs, *m_pStopEvent, revents);
    if (ready == -1) {
        int error = platform::ToWinsockError(errno);
        SetLastError(error, FormatText("Socket Error Trying to Connect [%d]", error));
        return false;
    }
    int soError = 0;
    socklen_t length = sizeof soError;
    bool failed = ready != 1 || getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0;
    if (failed) {
        NoteSystemError(soError);
        SetLastError(kCodeConnectFailed, FormatText("Socket Error Trying to Connect [%d]", kCodeConnectFailed));
        return false;
    }
    return true;
}

bool CSocketClient::Close() {
    if (m_socket < 0) {
        return true;
    }
    SetBlocking();
    shutdown(m_socket, SHUT_RDWR);
    close(m_socket);
    m_socket = -1;
    return true;
}

bool CSocketClient::SetBlocking() { return m_socket >= 0 && SetFileNonBlocking(m_socket, false); }

bool CSocketClient::SetNonBlocking() { return m_socket >= 0 && SetFileNonBlocking(m_socket, true); }

bool CSocketClient::IsDataAvailable() {
    int waiting = 0;
    return m_socket >= 0 && ioctl(m_socket, FIONREAD, &waiting) == 0 && waiting > 0;
}

CSocketClient::SocketState CSocketClient::PeekState() {
    if (m_socket < 0) {
        return SocketState::Gone;
    }
    char byte;
    const ssize_t peeked = recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) {
        return SocketState::DataWaiting;
    }
    // Nothing waiting is fine; the peer's close (0), a reset, a shut-down or a broken socket is not.
    const bool quiet = peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == EINPROGRESS);
    return quiet ? SocketState::Quiet : SocketState::Gone;
}

int CSocketClient::Receive(char* buffer, int size) {
    ssize_t got = recv(m_socket, buffer, static_cast<std::size_t>(std::max(size, 0)), 0);
    if (got < 0) {
        NoteSystemError(errno);
        return -1;
    }
    return static_cast<int>(got);
}

int CSocketClient::ReceiveWait(char* buffer, int size, int timeoutMs) {
    if (m_socket < 0) {
        return 0;
    }
    if (timeoutMs <= 0) {
        return IsDataAvailable() ? Receive(buffer, size) : 0;
    }
    short revents = 0;
    if (PollUnlessStopped(m_socket, POLLIN, timeoutMs, *m_pStopEvent, revents) != 1) {
        return 0;
    }
    // Readable without bytes means the peer closed or reset: a lost connection, reported as 0.
    return IsDataAvailable() ? Receive(buffer, size) : 0;
}

bool CSocketClient::WaitWritable(int timeoutMs) {
    short revents = 0;
    return PollUnlessStopped(m_socket, POLLOUT, timeoutMs, *m_pStopEvent, revents) == 1 && (revents & POLLOUT) != 0;
}

int CSocketClient::Send(const void* data, int length) {
    if (length <= 0) {
        return 0;
    }
    if (m_socket < 0) {
        NoteSystemError(ENOTCONN);
    }
    const char* bytes = static_cast<const char*>(data);
    auto deadline = Clock::now() + std::chrono::milliseconds(m_nSendTimeoutMs);
    int sent = 0;
    while (m_socket >= 0 && sent < length) {
        ssize_t n = send(m_socket, bytes + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        bool mustWait = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (n < 0 && !mustWait) {
            NoteSystemError(errno);
            break;
        }
        if (!WaitWritable(platform::PollTimeoutUntil(deadline))) {
            NoteSystemError(ETIMEDOUT);
            break;
        }
    }
    if (sent == length) {
        return length;
    }
    SetLastError(kCodeSendFailed, FormatText("Socket Error Sending %d", kCodeSendFailed));
    return -1;
}
