// Ends a child process that the tests or the screenshot command started (the virtual display,
// the window manager, the program under test), with every wait bounded.
#pragma once

#include <chrono>
#include <sys/types.h>

// SIGTERM, up to limit for the child to end by itself, then SIGKILL. True when it ended by
// itself; its wait status goes to *status when given.
bool StopChildProcess(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr);
