// The toolkit's GTK headers are not installed, but its libraries are loaded: the few calls that
// lead from a widget to its X window are looked up in them.
#include "tests/desktop/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <wx/window.h>

namespace {

constexpr long kMaxPropertyLongs = 1024;

template <typename Function>
Function Toolkit(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// The toolkit's requests (the window itself, its properties) may still wait in its own
// connection's buffer: they reach the server first, so that this connection sees them.
Window XWindowOf(wxWindow& topLevel)
{
    const auto widgetWindow = Toolkit<void* (*)(void*)>("gtk_widget_get_window");
    const auto windowXid = Toolkit<unsigned long (*)(void*)>("gdk_x11_window_get_xid");
    const auto defaultDisplay = Toolkit<void* (*)()>("gdk_display_get_default");
    const auto displaySync = Toolkit<void (*)(void*)>("gdk_display_sync");
    if (!widgetWindow || !windowXid || !defaultDisplay || !displaySync || !topLevel.GetHandle()) return None;
    void* gdkWindow = widgetWindow(topLevel.GetHandle());
    if (!gdkWindow) return None;
    displaySync(defaultDisplay());
    return windowXid(gdkWindow);
}

}  // namespace

X11Window::X11Window(wxWindow& topLevel) : m_display(XOpenDisplay(nullptr)), m_window(XWindowOf(topLevel)) {}

X11Window::~X11Window()
{
    if (m_display) XCloseDisplay(m_display);
}

std::vector<long> X11Window::Property(const char* name, unsigned long type) const
{
    std::vector<long> values;
    if (!m_display || m_window == None) return values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int result = XGetWindowProperty(m_display, m_window, XInternAtom(m_display, name, False), 0, kMaxPropertyLongs,
                                          False, type, &actualType, &format, &count, &after, &data);
    if (result == Success && data) {
        // Format 32 comes as longs, format 8 as bytes (Xlib's convention).
        for (unsigned long i = 0; i < count; ++i) {
            values.push_back(format == 32 ? reinterpret_cast<long*>(data)[i] : data[i]);
        }
    }
    if (data) XFree(data);
    return values;
}

bool X11Window::Managed() const
{
    return m_display && !Property("WM_STATE", XInternAtom(m_display, "WM_STATE", False)).empty();
}

std::string X11Window::NetWmName() const
{
    if (!m_display) return {};
    const std::vector<long> bytes = Property("_NET_WM_NAME", XInternAtom(m_display, "UTF8_STRING", False));
    return std::string(bytes.begin(), bytes.end());
}

std::vector<long> X11Window::FrameExtents() const { return Property("_NET_FRAME_EXTENTS", XA_CARDINAL); }

std::vector<long> X11Window::MotifHints() const { return Property("_MOTIF_WM_HINTS", AnyPropertyType); }

void X11Window::AskWindowManagerToClose() const
{
    if (!m_display || m_window == None) return;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = m_window;
    request.xclient.message_type = XInternAtom(m_display, "_NET_CLOSE_WINDOW", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = CurrentTime;
    request.xclient.data.l[1] = 2;  // the source: a pager or task bar, as the user's direct action
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(m_display);
}
