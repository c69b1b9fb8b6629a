// Manual- and auto-reset events on eventfd, so that one poll() can wait on sockets and events together.
#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <mutex>

#include "platform/WaitTime.h"

namespace platform {

class Event {
public:
    enum class ResetMode { Manual, Auto };

    explicit Event(ResetMode mode, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Sets and clears at once: whoever polls right now may wake; the event ends clear.
    void Pulse();

    // Waits up to timeout (negative: without limit); an auto-reset event is consumed by a successful wait.
    bool Wait(std::chrono::milliseconds timeout);
    // The same until a moment (kNoDeadline: without limit).
    bool WaitUntil(SteadyClock::time_point deadline);
    // A manual event answers from memory, without a system call; an auto event is consumed as by
    // a successful wait.
    bool IsSet();

    // For poll(): the descriptor is readable while the event is set.
    int Descriptor() const { return m_fd; }
    // After poll() reported the descriptor readable: true when this caller owns the signal
    // (always for a manual event; for an auto event only the one caller that consumed it).
    bool TryConsume();

    // Index of the first set event within the timeout, or -1 on time-out.
    static int WaitAny(std::initializer_list<Event*> events, std::chrono::milliseconds timeout);
    static int WaitAnyUntil(std::initializer_list<Event*> events, SteadyClock::time_point deadline);

private:
    void Signal();
    void Drain();

    int m_fd;
    ResetMode m_mode;
    // A manual event's state as its descriptor shows it; both change together under m_stateLock.
    std::mutex m_stateLock;
    std::atomic<bool> m_set{false};
};

}  // namespace platform
