// Pictures are drawn with the toolkit's graphics context on images with an alpha channel, so they
// look the same on every theme; the toolbar prefers the theme's own icons where it has them.
#include "app/desktop/Artwork.h"

#include <wx/artprov.h>
#include <wx/brush.h>
#include <wx/pen.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace desktop {
namespace {

// Drawing goes through one path: a public function hands a drawing callback to Render, which runs
// it on a fully transparent image and turns the result into a bitmap. The card icon is scaled from
// a single size, so the bundle calls the same drawing once per size. The wordmark measures its
// texts first, because the bitmap's size depends on them. The toolbar functions reach Render only
// when the theme has no icon to give.
const wxColour kCardBlue(22, 94, 170);
const wxColour kCardLight(80, 160, 225);
const wxColour kStripe(30, 40, 60);
const wxColour kBow(232, 176, 36);

// InitAlpha alone leaves the image opaque, so the alpha plane is cleared by hand; without that the
// pictures would stand on a black rectangle.
wxImage TransparentImage(int width, int height)
{
    wxImage image(width, height);
    image.InitAlpha();
    std::fill(image.GetAlpha(), image.GetAlpha() + width * height, 0);
    return image;
}

void DrawCard(wxGraphicsContext& gc, double size)
{
    // The fractions centre the card in the square: 0.03 + 0.94 + 0.03 across and 0.17 + 0.66 +
    // 0.17 down. At size 64 the card is about 60 by 42, starting near (1.9, 10.9).
    const double w = size * 0.94, h = size * 0.66, x = size * 0.03, y = size * 0.17;
    gc.SetPen(wxPen(kCardBlue.ChangeLightness(70), std::max(1.0, size / 32)));
    gc.SetBrush(gc.CreateLinearGradientBrush(x, y, x + w, y + h, kCardLight, kCardBlue));
    gc.DrawRoundedRectangle(x, y, w, h, size * 0.1);
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(kStripe));
    gc.DrawRectangle(x + 1, y + h * 0.2, w - 2, h * 0.18);
    // A ribbon across the card and a bow where it crosses.
    gc.SetBrush(wxBrush(kBow));
    gc.DrawRectangle(x + w * 0.62, y + 1, w * 0.09, h - 2);
    // cx is the middle of the ribbon, 0.62 + 0.09 / 2 = 0.665 of the width. The loops end 0.2 r
    // either side of it, and the knot, drawn last with a radius of 0.4 r, covers the gap and their
    // inner ends.
    const double cx = x + w * 0.665, cy = y + h * 0.62, r = size * 0.13;
    gc.DrawEllipse(cx - r * 1.6, cy - r * 0.6, r * 1.4, r * 1.2);
    gc.DrawEllipse(cx + r * 0.2, cy - r * 0.6, r * 1.4, r * 1.2);
    gc.SetBrush(wxBrush(kBow.ChangeLightness(80)));
    gc.DrawEllipse(cx - r * 0.4, cy - r * 0.4, r * 0.8, r * 0.8);
}

wxBitmap Render(int width, int height, const std::function<void(wxGraphicsContext&)>& draw)
{
    wxImage image = TransparentImage(width, height);
    {
        // The context writes its drawing back to the image when it is destroyed, so this scope
        // must close before the bitmap is made. If no context can be created, the result is a
        // transparent bitmap.
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
        if (gc) {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            draw(*gc);
        }
    }
    return wxBitmap(image);
}

wxBitmap ThemeIcon(const wxArtID& id, const std::function<void(wxGraphicsContext&)>& fallback)
{
    wxBitmap bitmap = wxArtProvider::GetBitmap(id, wxART_TOOLBAR, wxSize(16, 16));
    if (bitmap.IsOk()) return bitmap;
    return Render(16, 16, fallback);
}

}  // namespace

wxBitmap DrawCardIcon(int size)
{
    return Render(size, size, [size](wxGraphicsContext& gc) { DrawCard(gc, size); });
}

wxIconBundle CardIconBundle()
{
    wxIconBundle bundle;
    for (const int size : {16, 32, 48, 64}) {
        wxIcon icon;
        icon.CopyFromBitmap(DrawCardIcon(size));
        bundle.AddIcon(icon);
    }
    return bundle;
}

wxBitmap DrawWordmark()
{
    struct Line {
        const char* text;
        wxFont font;
        wxColour colour;
        double indent;
    };
    const Line lines[] = {{"GIFTVexo", wxFontInfo(22).Bold().Family(wxFONTFAMILY_SWISS), kCardBlue, 0},
                          {"Quendal gift card and loyalty server", wxFontInfo(9).Family(wxFONTFAMILY_SWISS), kStripe, 2}};
    constexpr double kMargin = 4;
    // Measured on the same kind of surface that is drawn on, so each text gets the room its font
    // needs with whatever font the system gives.
    wxImage scratch = TransparentImage(1, 1);
    std::unique_ptr<wxGraphicsContext> measure(wxGraphicsContext::Create(scratch));
    double width = 0, height = 0;
    std::vector<double> tops;
    for (const Line& line : lines) {
        double lineWidth = 0, lineHeight = 0;
        // Without a context both extents stay 0, and the margins and indent still give a bitmap of
        // 10 by 8 pixels.
        if (measure) {
            measure->SetFont(line.font, line.colour);
            measure->GetTextExtent(line.text, &lineWidth, &lineHeight);
        }
        tops.push_back(kMargin + height);
        width = std::max(width, line.indent + lineWidth);
        height += lineHeight;
    }
    // Adds the margin on both sides and rounds up so that no text is cut: 100.3 becomes 109.
    const auto pixels = [](double length) { return static_cast<int>(std::ceil(length + 2 * kMargin)); };
    return Render(pixels(width), pixels(height), [&](wxGraphicsContext& gc) {
        for (size_t i = 0; i < std::size(lines); ++i) {
            gc.SetFont(lines[i].font, lines[i].colour);
            gc.DrawText(lines[i].text, kMargin + lines[i].indent, tops[i]);
        }
    });
}

wxBitmap ToolbarSetupBitmap()
{
    return ThemeIcon("preferences-system", [](wxGraphicsContext& gc) {
        gc.SetPen(wxPen(kStripe, 2));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.DrawEllipse(4, 4, 8, 8);
        // Four teeth around the ring; each ends at 3.5 or 12.5, inside the ring's 2-pixel stroke,
        // so they join it.
        for (const auto& [x1, y1, x2, y2] : {std::array{8.0, 0.5, 8.0, 3.5}, {8.0, 12.5, 8.0, 15.5}, {0.5, 8.0, 3.5, 8.0},
                                             {12.5, 8.0, 15.5, 8.0}})
            gc.StrokeLine(x1, y1, x2, y2);
    });
}

wxBitmap ToolbarAboutBitmap()
{
    return ThemeIcon(wxART_INFORMATION, [](wxGraphicsContext& gc) {
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.SetBrush(wxBrush(kCardBlue));
        gc.DrawEllipse(0.5, 0.5, 15, 15);
        gc.SetBrush(*wxWHITE_BRUSH);
        gc.DrawRectangle(7, 7, 2, 6);
        gc.DrawEllipse(7, 3.5, 2, 2);
    });
}

}  // namespace desktop
