// kxProcess: starts another program directly (posix_spawn, never through a shell) with its argument
// text split into argv by the Windows command-line rules, and waits for it; every child is reaped
// and none inherits a descriptor of ours beyond standard input, output and error.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "kx/kxString.h"

// What is held of a started process: its id (0 when none), whether it has been reaped and how it
// ended (the exit status, or 128 + the signal that ended it).
struct kxProcessInformation {
    pid_t processId = 0;
    bool ended = false;
    unsigned exitCode = 0;
};

class kxProcess {
public:
    kxProcess() = default;
    ~kxProcess();                                            // Close: a running child is reaped later
    kxProcess(const kxProcess&) = delete;
    kxProcess& operator=(const kxProcess&) = delete;

    // False for an empty path; throws kxException when the program cannot be started.
    bool Start(const kxString& programPath, const kxString& arguments, bool wait);
    // Lets go of the process; one still running is reaped in the background when it ends.
    void Close();
    unsigned GetExitCode() const;                            // 0 while running or when none held
    bool HasEnded() const;
    // Blocks until the held process with this id ends; false at once for 0 or any other id.
    bool WaitForProcess(pid_t process);
    pid_t GetProcessId() const;

    // The argument text split as the Windows C runtime splits a command line.
    static std::vector<std::string> SplitCommandLine(const kxString& arguments);

private:
    void RefreshLocked() const;                              // reaps without blocking
    void RecordLocked(int status) const;

    mutable std::mutex m_lock;                               // guards m_processInfo
    mutable kxProcessInformation m_processInfo;
};
