// The pipe server's loop: one poll() over the stop event, the listening socket and every connected
// client; the stop event is looked at first, so it wins over everything else that is ready.
#include "kx/kxPipeServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 16;

// The pause after the n-th failure in a row, doubling from the first pause up to the longest.
std::chrono::milliseconds Pause(std::chrono::milliseconds first, int failures)
{
    auto pause = first;
    for (int i = 1; i < failures && pause < kxPipeServer::kLongestPause; ++i) pause *= 2;
    return std::min(pause, kxPipeServer::kLongestPause);
}

int MillisecondsUntil(Clock::time_point when, Clock::time_point now)
{
    if (when <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<long long>(ms, 60000));
}

kxString SystemText(int error)
{
    return kxString(std::strerror(error));
}

}  // namespace

// ---- kxPipeInstance ----------------------------------------------------------------------------

kxPipeInstance::kxPipeInstance(int pipe, void* userData, kxPipeRequestHandler handler, kxPipeServer* server)
    : m_hPipe(pipe), m_pUserData(userData), m_pServer(server), m_pfnHandler(handler)
{
    std::memset(m_request, 0, sizeof m_request);
    std::memset(m_reply, 0, sizeof m_reply);
}

kxPipeInstance::~kxPipeInstance()
{
    if (m_hPipe >= 0) ::close(m_hPipe);
}

// ---- kxPipeServer ------------------------------------------------------------------------------

struct kxPipeServer::Loop {
    kxString path;
    int listener = -1;
    int failures = 0;                 // failed attempts in a row to make the listening socket
    Clock::time_point retryAt{};      // next attempt to make it
    Clock::time_point acceptAt{};     // accepting is paused until then after a failed accept
    std::vector<pollfd> fds;
    std::vector<kxPipeInstance*> polled;
};

kxPipeServer::kxPipeServer(int stopEvent, const kxString& name, bool openToLocalUsers)
    : m_hStopEvent(stopEvent), m_bOpenToLocalUsers(openToLocalUsers), m_strName(name)
{
}

kxPipeServer::~kxPipeServer()
{
    try {
        CloseAll();
    } catch (...) {
    }
}

bool kxPipeServer::Run()
{
    Loop loop;
    kxString error;
    if (!BuildSocketPath(m_strFolder, m_strName, loop.path, error)) {
        Tell(error);
        return false;
    }
    const bool stopped = Serve(loop);
    if (loop.listener >= 0) {
        ::close(loop.listener);
        ::unlink(loop.path.c_str());
    }
    CloseAll();
    return stopped;
}

bool kxPipeServer::Serve(Loop& loop)
{
    for (;;) {
        if (!EnsureListener(loop)) return false;
        const int timeout = PreparePoll(loop);
        const int ready = ::poll(loop.fds.data(), loop.fds.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            // Out of kernel memory for the poll: wait a little for the stop event alone.
            pollfd stop{m_hStopEvent, POLLIN, 0};
            if (::poll(&stop, 1, static_cast<int>(kFirstPause.count())) > 0) return true;
            continue;
        }
        if (ready > 0 && loop.fds[0].revents != 0) return true;  // stop wins
        for (std::size_t i = 0; i < loop.polled.size(); ++i) {
            ServeInstance(loop.polled[i], ready > 0 ? loop.fds[i + 2].revents : 0);
        }
        // After the clients: accepting may close one of them to make room.
        ServeListener(loop, ready > 0 ? loop.fds[1].revents : 0);
    }
}

// Makes the listening socket when it is missing and its pause is over; false when Run gives up.
bool kxPipeServer::EnsureListener(Loop& loop)
{
    const auto now = Clock::now();
    if (loop.listener >= 0 || now < loop.retryAt) return true;
    if (CreateInstance(loop.path, loop.listener)) {
        loop.failures = 0;
        return true;
    }
    if (++loop.failures >= m_maxListenFailures) {
        Tell(kxString(kxFormatted, "Pipe server gives up after %d failed attempts to listen on '%s'.",
                      loop.failures, loop.path.c_str()));
        return false;
    }
    loop.retryAt = now + Pause(m_firstPause, loop.failures);
    return true;
}

// The poll set in the order stop event, listener (or a hole while not accepting), clients; the
// result is the time-out until the next pause, reply wait or request wait ends (-1: none). With
// every place taken the listener is polled only while a waiting connection could give up its place.
int kxPipeServer::PreparePoll(Loop& loop)
{
    const auto now = Clock::now();
    const bool full = m_instances.size() >= static_cast<std::size_t>(kxPipeMaxInstances);
    loop.fds.clear();
    loop.polled.clear();
    loop.fds.push_back({m_hStopEvent, POLLIN, 0});
    loop.fds.push_back({-1, POLLIN, 0});
    int timeout = -1;
    auto wakeAt = [&](Clock::time_point when) {
        const int ms = MillisecondsUntil(when, now);
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    if (loop.listener < 0) wakeAt(loop.retryAt);
    if (loop.listener >= 0 && now < loop.acceptAt) wakeAt(loop.acceptAt);
    bool roomCanBeMade = false;
    for (const auto& instance : m_instances) {
        loop.polled.push_back(instance.get());
        loop.fds.push_back({instance->m_hPipe, static_cast<short>(instance->m_bWriting ? POLLOUT : POLLIN), 0});
        const auto waitEnds = instance->m_waitSince + std::chrono::milliseconds(m_dwRequestWait);
        if (instance->m_bWriting) {
            wakeAt(instance->m_writeSince + std::chrono::milliseconds(m_dwDefaultTimeout));
        } else if (!instance->m_bAsked) {
            wakeAt(waitEnds);  // closed once its wait is over
        } else if (full && IsOverdue(*instance, now)) {
            roomCanBeMade = true;
        } else if (full) {
            wakeAt(waitEnds);
        }
    }
    if (loop.listener >= 0 && now >= loop.acceptAt && (!full || roomCanBeMade)) loop.fds[1].fd = loop.listener;
    return timeout;
}

void kxPipeServer::ServeListener(Loop& loop, short events)
{
    if (events & (POLLERR | POLLHUP | POLLNVAL)) {
        Tell(kxString(kxFormatted, "Pipe server's listening socket '%s' broke; making it again.", loop.path.c_str()));
        ::close(loop.listener);
        loop.listener = -1;
        loop.retryAt = Clock::now();
    } else if ((events & POLLIN) && MakeRoom() && !Connect(loop.listener)) {
        loop.acceptAt = Clock::now() + m_firstPause;
    }
}

bool kxPipeServer::IsOverdue(const kxPipeInstance& instance, Clock::time_point now) const
{
    return !instance.m_bWriting && now - instance.m_waitSince >= std::chrono::milliseconds(m_dwRequestWait);
}

// With every place taken, the connection that has waited longest past the request wait for its
// next request is closed; false when none may be (the newcomer then waits in the backlog).
bool kxPipeServer::MakeRoom()
{
    if (m_instances.size() < static_cast<std::size_t>(kxPipeMaxInstances)) return true;
    const auto now = Clock::now();
    kxPipeInstance* longest = nullptr;
    for (const auto& instance : m_instances) {
        if (IsOverdue(*instance, now) && (longest == nullptr || instance->m_waitSince < longest->m_waitSince))
            longest = instance.get();
    }
    if (longest == nullptr) return false;
    CloseInstance(longest);
    return true;
}

void kxPipeServer::ServeInstance(kxPipeInstance* instance, short events)
{
    if (events != 0) {
        if (instance->m_bWriting) {
            WriteReply(instance);
        } else {
            ReadRequest(instance);
        }
        return;
    }
    const auto now = Clock::now();
    if (instance->m_bWriting && now - instance->m_writeSince >= std::chrono::milliseconds(m_dwDefaultTimeout)) {
        CloseInstance(instance);  // the client does not take its reply
    } else if (!instance->m_bAsked && IsOverdue(*instance, now)) {
        CloseInstance(instance);  // connected, but silent
    }
}

bool kxPipeServer::CreateInstance(const kxString& path, int& listener)
{
    kxString error;
    if (!PrepareFolder(m_strFolder, EffectiveGroup(), m_bOwnsFolder, error)) {
        TellListenFailure(error);
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        TellListenFailure(kxString(kxFormatted, "Pipe server cannot make a socket: %s", SystemText(errno).c_str()));
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.GetLength());  // length checked by BuildSocketPath
    const bool socketFree = RemoveStaleSocket(path, error);
    const bool group = EffectiveGroup() != kxPipeNoGroup;
    if (!socketFree || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), group ? 0660 : 0600) != 0 ||
        (group && ::chown(path.c_str(), static_cast<uid_t>(-1), EffectiveGroup()) != 0) ||
        ::listen(fd, kListenBacklog) != 0) {
        if (socketFree) error = kxString(kxFormatted, "Pipe server cannot listen on '%s': %s", path.c_str(), SystemText(errno).c_str());
        ::close(fd);
        TellListenFailure(error);
        return false;
    }
    listener = fd;
    m_lastListenFailure = kxString();
    return true;
}

bool kxPipeServer::Connect(int listener)
{
    const int pipe = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (pipe < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR || errno == EPROTO)
            return true;
        Tell(kxString(kxFormatted, "Pipe server cannot accept a connection: %s", SystemText(errno).c_str()));
        return false;
    }
    if (!IsPeerAllowed(pipe)) {
        ::close(pipe);
        return true;
    }
    kxPipeInstance* instance = nullptr;
    try {
        m_instances.push_back(std::make_unique<kxPipeInstance>(pipe, m_pUserData, m_pfnHandler, this));
        instance = m_instances.back().get();
    } catch (const std::bad_alloc&) {
        ::close(pipe);
        Tell("Pipe server is out of memory for a connection.");
        return false;
    }
    m_pCurrentInstance = instance;
    OnWriteComplete(0, 0, instance);  // nothing to write yet: wait for the first request
    return true;
}

void kxPipeServer::OnWriteComplete(int error, std::uint32_t bytes, kxPipeInstance* instance)
{
    if (error == 0 && bytes == instance->m_cbToWrite) {
        instance->m_bWriting = false;
        instance->m_waitSince = Clock::now();
        return;
    }
    CloseInstance(instance);
}

void kxPipeServer::ReadRequest(kxPipeInstance* instance)
{
    iovec part{instance->m_request, kxPipeBufferSize};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(instance->m_hPipe, &message, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n < 0) return OnReadComplete(errno, 0, instance);
    if (message.msg_flags & MSG_TRUNC) return OnReadComplete(EMSGSIZE, static_cast<std::uint32_t>(n), instance);
    OnReadComplete(0, static_cast<std::uint32_t>(n), instance);
}

void kxPipeServer::OnReadComplete(int error, std::uint32_t bytes, kxPipeInstance* instance)
{
    if (error != 0 || bytes == 0 || bytes > static_cast<std::uint32_t>(kxPipeBufferSize)) {
        CloseInstance(instance);  // a client gone, an empty message or an over-long one
        return;
    }
    instance->m_bAsked = true;
    instance->m_request[bytes] = '\0';
    instance->m_reply[0] = '\0';
    if (instance->m_pfnHandler != nullptr) {
        try {
            instance->m_pfnHandler(instance->m_pUserData, instance->m_request, instance->m_reply, kxPipeBufferSize);
        } catch (...) {
            instance->m_reply[0] = '\0';
        }
    }
    // A handler that filled the whole buffer still gets a terminated reply within it.
    instance->m_reply[kxPipeBufferSize - 1] = '\0';
    instance->m_cbToWrite = static_cast<std::uint32_t>(std::strlen(instance->m_reply) + 1);
    WriteReply(instance);
}

void kxPipeServer::WriteReply(kxPipeInstance* instance)
{
    const ssize_t n = ::send(instance->m_hPipe, instance->m_reply, instance->m_cbToWrite, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!instance->m_bWriting) instance->m_writeSince = Clock::now();
        instance->m_bWriting = true;
        return;
    }
    OnWriteComplete(n < 0 ? errno : 0, n < 0 ? 0 : static_cast<std::uint32_t>(n), instance);
}

void kxPipeServer::CloseInstance(kxPipeInstance* instance)
{
    if (instance == nullptr) return;
    if (m_pCurrentInstance == instance) m_pCurrentInstance = nullptr;
    const auto found = std::find_if(m_instances.begin(), m_instances.end(),
                                    [instance](const auto& owned) { return owned.get() == instance; });
    if (found != m_instances.end()) m_instances.erase(found);  // closes the socket
}

void kxPipeServer::CloseAll()
{
    m_pCurrentInstance = nullptr;
    m_instances.clear();
}

void kxPipeServer::Tell(const kxString& line) const
{
    if (m_log) m_log(line);
}

// A listening socket that keeps failing for the same reason is told once, not at every attempt.
void kxPipeServer::TellListenFailure(const kxString& line)
{
    if (line == m_lastListenFailure) return;
    m_lastListenFailure = line;
    Tell(line);
}
