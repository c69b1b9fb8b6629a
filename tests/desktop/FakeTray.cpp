// Owns _NET_SYSTEM_TRAY_S<screen> through its own X connection, as a tray manager does.
#include "tests/desktop/FakeTray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

// Claims the tray selection of the default screen for a 1 by 1 window that is never mapped, and
// gives it up when the connection closes.
FakeTray::FakeTray()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, 0, 0);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    const Atom selection = XInternAtom(display, name.c_str(), False);
    XSetSelectionOwner(display, selection, window, CurrentTime);
    // Waits until the server has handled the claim, which could otherwise still sit in this
    // connection's buffer.
    XSync(display, False);
    m_display = display;
    m_window = window;
}

FakeTray::~FakeTray()
{
    if (!m_display) return;
    auto* display = static_cast<Display*>(m_display);
    XDestroyWindow(display, m_window);
    XCloseDisplay(display);
}
