// The manager is ready once it owns the screen's WM_S0 selection and has published its check
// window (both part of the window-manager conventions), and gone once the X server has let the
// selection go: a window mapped before that would wait for a manager that no longer reads.
// Every wait here is bounded.
#include "tests/desktop/WindowManager.h"

#include "tests/desktop/ChildProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kWaitLimit{15000};
constexpr std::chrono::milliseconds kPollStep{20};

bool ScreenOwned(Display* display)
{
    return XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False)) != None;
}

bool CheckWindowPublished(Display* display)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool published = XGetWindowProperty(display, DefaultRootWindow(display),
                                              XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                              XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                           count == 1;
    if (data) XFree(data);
    return published;
}

// Polls until done() holds or keepWaiting() says no more; answers done().
bool PollUntil(const std::function<bool()>& done, const std::function<bool()>& keepWaiting)
{
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end || !keepWaiting()) return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

}  // namespace

WindowManager::~WindowManager() { Stop(); }

bool WindowManager::Start(std::string& reason)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        reason = "no display for the window manager";
        return false;
    }
    const auto always = [] { return true; };
    if (!PollUntil([&] { return !ScreenOwned(display); }, always)) {
        XCloseDisplay(display);
        reason = "another window manager runs on the display";
        return false;
    }
    m_pid = fork();
    if (m_pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    const auto running = [&] {
        if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) != m_pid) return m_pid > 0;
        m_pid = -1;
        return false;
    };
    const bool ready = PollUntil([&] { return ScreenOwned(display) && CheckWindowPublished(display); }, running);
    XCloseDisplay(display);
    if (ready) return true;
    if (m_pid > 0) reason = "openbox did not take the screen";
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        reason = "openbox is not installed (Debian package openbox; scripts/install-deps.sh installs it)";
    else reason = "openbox ended at its start";
    Stop();
    return false;
}

void WindowManager::Stop()
{
    if (m_pid <= 0) return;
    StopChildProcess(m_pid, std::chrono::seconds(5));
    m_pid = -1;
    if (Display* display = XOpenDisplay(nullptr)) {
        PollUntil([&] { return !ScreenOwned(display); }, [] { return true; });
        XCloseDisplay(display);
    }
}
