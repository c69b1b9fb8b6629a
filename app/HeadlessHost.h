// The service instance's loop, with no toolkit: a task queue, repeating timers, and SIGTERM,
// SIGINT and SIGHUP read through a signalfd that lead into the same close path as a window close.
#pragma once

#include <signal.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "app/ShellHost.h"
#include "platform/Event.h"

// The signals that ask for the close path: a service manager's stop, Ctrl-C, and a hang-up (a
// closed terminal, or a manager that sends it), which would otherwise end the process at once.
inline constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
sigset_t StopSignals();

class CHeadlessHost : public IShellHost {
public:
    // Blocks the stop signals for the calling thread: call before any other thread starts, so
    // that every thread inherits the mask and only the loop receives them.
    static void BlockStopSignals();

    CHeadlessHost();
    ~CHeadlessHost() override;

    // What a close request runs on the loop's thread (the application's close path): true when the
    // close was agreed (the loop then ends with status 0 unless Quit gave another).
    void SetCloseHandler(std::function<bool()> handler) { m_onClose = std::move(handler); }
    // Runs until Quit; the exit status.
    int Run();

    void PostTask(Task task) override;
    int StartTimer(std::chrono::milliseconds interval, Task tick) override;
    void StopTimer(int id) override;
    bool CreateMainWindow(CZorvikView&) override { return true; }
    void ShowMainWindow() override {}
    void RequestClose() override;
    void Quit(int exitStatus) override;
    void SetWaitCursor(bool) override {}
    bool ShowsTrafficLines() const override { return false; }

private:
    struct Timer {
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
        Task tick;
    };
    void RunDueTimers();
    int MillisecondsToNextTimer() const;
    void ReadSignal();
    void RunTasks();

    std::mutex m_lock;  // guards m_tasks, m_ended
    std::deque<Task> m_tasks;
    bool m_ended = false;
    platform::Event m_wake{platform::Event::ResetMode::Auto};
    int m_signalFd = -1;
    std::map<int, Timer> m_timers;  // loop thread only
    int m_nextTimer = 1;
    bool m_quit = false;
    int m_exitStatus = 0;
    std::function<bool()> m_onClose;
};
