// Xvfb is told to pick a free display number and write it to a pipe (-displayfd), so parallel
// test processes never race for a number; every wait here is bounded.
#include "tests/desktop/XvfbDisplay.h"

#include "tests/desktop/ChildProcess.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kStartWaitMs = 15000;

std::string FindInPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// Reads the display number line that Xvfb writes once it accepts connections.
bool ReadDisplayNumber(int fd, std::string& number)
{
    char buffer[32];
    size_t used = 0;
    while (used < sizeof buffer) {
        pollfd waiter{fd, POLLIN, 0};
        if (poll(&waiter, 1, kStartWaitMs) <= 0) return false;
        const ssize_t got = read(fd, buffer + used, sizeof buffer - used);
        if (got <= 0) return false;
        used += static_cast<size_t>(got);
        const std::string text(buffer, used);
        if (const size_t eol = text.find('\n'); eol != std::string::npos) {
            number = text.substr(0, eol);
            return !number.empty();
        }
    }
    return false;
}

}  // namespace

XvfbDisplay::~XvfbDisplay() { Stop(); }

bool XvfbDisplay::Start(std::string& reason)
{
    const std::string xvfb = FindInPath("Xvfb");
    if (xvfb.empty()) {
        reason = "Xvfb is not installed (Debian package xvfb; scripts/install-deps.sh installs it)";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        reason = "no pipe for Xvfb";
        return false;
    }
    m_pid = fork();
    if (m_pid == 0) {
        // The one descriptor the child keeps open across exec.
        if (fds[1] == 3) fcntl(3, F_SETFD, 0);
        else dup2(fds[1], 3);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp",
              "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    const bool started = m_pid > 0 && ReadDisplayNumber(fds[0], number);
    close(fds[0]);
    if (!started) {
        Stop();
        reason = "Xvfb did not start";
        return false;
    }
    m_name = ":" + number;
    setenv("DISPLAY", m_name.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus on a test display
    return true;
}

void XvfbDisplay::Stop()
{
    if (m_pid <= 0) return;
    StopChildProcess(m_pid, std::chrono::seconds(2));
    m_pid = -1;
}
