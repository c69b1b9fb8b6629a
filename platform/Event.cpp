// eventfd-backed events: the counter is non-zero exactly while the event is set.
#include "platform/Event.h"

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

Event::Event(ResetMode mode, bool initiallySet)
    : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_mode(mode)
{
    if (m_fd < 0) throw std::runtime_error("eventfd failed");
    if (initiallySet) Set();
}

Event::~Event() { close(m_fd); }

void Event::Set()
{
    if (m_mode == ResetMode::Auto) {
        Signal();
        return;
    }
    std::lock_guard<std::mutex> guard(m_stateLock);
    if (m_set) return;
    Signal();
    m_set = true;
}

void Event::Reset()
{
    if (m_mode == ResetMode::Auto) {
        Drain();
        return;
    }
    std::lock_guard<std::mutex> guard(m_stateLock);
    Drain();
    m_set = false;
}

bool Event::IsSet()
{
    return m_mode == ResetMode::Manual ? m_set.load() : Wait(std::chrono::milliseconds(0));
}

void Event::Signal()
{
    // Writing 1 to a set event only raises the counter; Drain empties it whole.
    std::uint64_t one = 1;
    while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::Drain()
{
    std::uint64_t value;
    while (read(m_fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

void Event::Pulse()
{
    Set();
    Reset();
}

bool Event::TryConsume()
{
    if (m_mode == ResetMode::Manual) return true;
    std::uint64_t value;
    for (;;) {
        if (read(m_fd, &value, sizeof value) == sizeof value) return true;
        if (errno != EINTR) return false;
    }
}

bool Event::Wait(std::chrono::milliseconds timeout)
{
    return WaitAny({this}, timeout) == 0;
}

bool Event::WaitUntil(SteadyClock::time_point deadline)
{
    return WaitAnyUntil({this}, deadline) == 0;
}

int Event::WaitAny(std::initializer_list<Event*> events, std::chrono::milliseconds timeout)
{
    return WaitAnyUntil(events, DeadlineAfter(timeout));
}

int Event::WaitAnyUntil(std::initializer_list<Event*> events, SteadyClock::time_point deadline)
{
    std::vector<pollfd> fds;
    for (Event* e : events) fds.push_back({e->m_fd, POLLIN, 0});
    for (;;) {
        int n = poll(fds.data(), fds.size(), PollTimeoutUntil(deadline));
        if (n < 0 && errno != EINTR) return -1;
        if (n > 0) {
            int index = 0;
            for (Event* e : events) {
                if ((fds[index].revents & POLLIN) && e->TryConsume()) return index;
                ++index;
            }
        }
        // An auto event taken by another waiter counts as no wake-up; keep waiting while time is left.
        if (deadline != kNoDeadline && SteadyClock::now() >= deadline) return -1;
    }
}

}  // namespace platform
