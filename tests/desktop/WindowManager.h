// A window manager (openbox) on the virtual display, for the tests and screenshots that need what
// a user's desktop has: title bars, frame extents, the manager's own close request and focus.
#pragma once

#include <string>
#include <sys/types.h>

class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Starts openbox on DISPLAY and waits (bounded) until it manages the screen; false with the
    // reason when it is not installed or did not take the screen.
    bool Start(std::string& reason);
    void Stop();

private:
    pid_t m_pid = -1;
};
