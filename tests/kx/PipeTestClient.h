// A launcher-side client of the pipe server for the tests, written from the transport alone: one
// AF_UNIX SOCK_SEQPACKET connection, one message out, one message back, with a receive time-out.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace pipe_test {

class PipeClient {
public:
    PipeClient() = default;
    ~PipeClient() { Close(); }
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;
    PipeClient(PipeClient&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

    // 0 when connected, else the errno of the failed step. A non-blocking connect fails with
    // EAGAIN at once when the server's backlog is full.
    int Connect(const std::string& path, int timeoutMs = 5000, bool nonBlocking = false)
    {
        Close();
        m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
        if (m_fd < 0) return errno;
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            Close();
            return error;
        }
        return 0;
    }

    // Connects once the server listens: a server just started may not have made its socket yet.
    int ConnectWhenListening(const std::string& path)
    {
        int error = 0;
        for (int i = 0; i < 1000; ++i) {
            error = Connect(path);
            if (error != ENOENT && error != ECONNREFUSED) return error;
            ::usleep(2000);
        }
        return error;
    }

    bool Send(const std::string& message)
    {
        return ::send(m_fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
    }

    // The next message as it came, terminator included; nullopt when the server closed the
    // connection (or nothing came within the time-out).
    std::optional<std::string> Receive()
    {
        std::string buffer(8192, '\0');
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

    // The reply text without its terminating zero; nullopt without a well-formed reply.
    std::optional<std::string> Ask(const std::string& request)
    {
        if (!Send(request)) return std::nullopt;
        auto reply = Receive();
        if (!reply || reply->empty() || reply->back() != '\0') return std::nullopt;
        reply->pop_back();
        return reply;
    }

    void Close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

}  // namespace pipe_test
