// What the X server and the window manager hold about one of our top-level windows, read through
// Xlib as a window manager or a pager sees it, and the manager's close request sent the same way.
#pragma once

#include <string>
#include <vector>

class wxWindow;
typedef struct _XDisplay Display;

class X11Window {
public:
    // The X window of a realised top-level window of this process.
    explicit X11Window(wxWindow& topLevel);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    unsigned long Id() const { return m_window; }
    // The window manager has taken the window on (it sets WM_STATE then); before that, what it
    // says about the window may still be an estimate, and requests about it go unheard.
    bool Managed() const;
    std::string NetWmName() const;  // _NET_WM_NAME (UTF-8), empty when not set
    // _NET_FRAME_EXTENTS, set by the window manager for the frame it gives the window: left, right,
    // top, bottom; empty while it has not.
    std::vector<long> FrameExtents() const;
    // _MOTIF_WM_HINTS as the window asks for it: flags, functions, decorations, input mode,
    // status; empty when not set.
    std::vector<long> MotifHints() const;
    // _NET_CLOSE_WINDOW to the root window: the window manager's close, as its title bar's close
    // button, Alt+F4 or a task bar asks for it.
    void AskWindowManagerToClose() const;

private:
    // Format 32 items, or the bytes of a format 8 property.
    std::vector<long> Property(const char* name, unsigned long type) const;

    Display* m_display = nullptr;
    unsigned long m_window = 0;
};
