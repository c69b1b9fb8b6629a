// The headless loop: poll() on the task event and a signalfd, with the next timer as time-out.
#include "app/HeadlessHost.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>

sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kStopSignals) sigaddset(&signals, signal);
    return signals;
}

void CHeadlessHost::BlockStopSignals()
{
    // A shell starts background jobs with SIGINT ignored, nohup starts with SIGHUP ignored; an
    // ignored signal never reaches a signalfd.
    for (const int signal : kStopSignals) std::signal(signal, SIG_DFL);
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

CHeadlessHost::CHeadlessHost()
{
    const sigset_t signals = StopSignals();
    m_signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without the descriptor the blocked signals would never arrive: let them end the process.
    if (m_signalFd < 0) pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

CHeadlessHost::~CHeadlessHost()
{
    if (m_signalFd >= 0) close(m_signalFd);
}

int CHeadlessHost::Run()
{
    while (!m_quit) {
        pollfd waits[2] = {{m_wake.Descriptor(), POLLIN, 0}, {m_signalFd, POLLIN, 0}};
        const int ready = poll(waits, m_signalFd >= 0 ? 2 : 1, MillisecondsToNextTimer());
        if (ready < 0 && errno != EINTR) break;
        if (waits[0].revents & POLLIN) m_wake.TryConsume();
        RunTasks();
        if (!m_quit && m_signalFd >= 0 && (waits[1].revents & POLLIN)) ReadSignal();
        if (!m_quit) RunDueTimers();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
    m_tasks.clear();
    return m_exitStatus;
}

void CHeadlessHost::RunTasks()
{
    // Only the tasks queued so far: a task that posts again waits for the next turn.
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        batch.swap(m_tasks);
    }
    for (Task& task : batch) {
        if (m_quit) return;
        task();
    }
}

void CHeadlessHost::ReadSignal()
{
    signalfd_siginfo info{};
    while (read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) RequestClose();
}

void CHeadlessHost::PostTask(Task task)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_ended) return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.Set();
}

int CHeadlessHost::StartTimer(std::chrono::milliseconds interval, Task tick)
{
    const int id = m_nextTimer++;
    m_timers[id] = Timer{interval, std::chrono::steady_clock::now() + interval, std::move(tick)};
    return id;
}

void CHeadlessHost::StopTimer(int id)
{
    m_timers.erase(id);
}

void CHeadlessHost::RunDueTimers()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<int> due;
    for (const auto& [id, timer] : m_timers) {
        if (timer.due <= now) due.push_back(id);
    }
    for (int id : due) {
        auto found = m_timers.find(id);
        if (found == m_timers.end()) continue;  // stopped by an earlier tick
        found->second.due = now + found->second.interval;
        Task tick = found->second.tick;  // the tick may stop its own timer
        tick();
        if (m_quit) return;
    }
}

int CHeadlessHost::MillisecondsToNextTimer() const
{
    if (m_timers.empty()) return -1;
    auto next = std::chrono::steady_clock::time_point::max();
    for (const auto& [id, timer] : m_timers) next = std::min(next, timer.due);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, INT_MAX));
}

void CHeadlessHost::RequestClose()
{
    PostTask([this] {
        if (m_onClose && !m_onClose()) return;  // vetoed or held: the view asks again later
        Quit(m_exitStatus);
    });
}

void CHeadlessHost::Quit(int exitStatus)
{
    if (m_quit) return;
    m_quit = true;
    m_exitStatus = exitStatus;
}
