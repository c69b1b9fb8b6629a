// Reads the root window of the display with XGetImage (the virtual display has no compositor, so
// the root holds exactly what is shown) and writes it through the toolkit's PNG handler.
#include "tests/desktop/ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/image.h>

namespace {

// The position of the lowest set bit and the width of a colour mask, for any visual's layout.
unsigned char Channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

bool CaptureScreenRect(const wxRect& rect, const std::string& pngPath)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    XSync(display, False);
    XImage* shot = XGetImage(display, root, rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
    bool saved = false;
    if (shot) {
        wxImage image(rect.width, rect.height);
        for (int y = 0; y < rect.height; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                image.SetRGB(x, y, Channel(pixel, shot->red_mask), Channel(pixel, shot->green_mask),
                             Channel(pixel, shot->blue_mask));
            }
        }
        XDestroyImage(shot);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        saved = image.SaveFile(wxString::FromUTF8(pngPath), wxBITMAP_TYPE_PNG);
    }
    XCloseDisplay(display);
    return saved;
}
