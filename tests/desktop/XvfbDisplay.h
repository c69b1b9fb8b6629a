// A private virtual X display for the desktop tests and the screenshot command: starts Xvfb on a
// display number of its own choosing, points DISPLAY at it and stops it again.
#pragma once

#include <string>
#include <sys/types.h>

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Starts the server and sets DISPLAY; false with the reason when no display can be started.
    bool Start(std::string& reason);
    void Stop();
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};
