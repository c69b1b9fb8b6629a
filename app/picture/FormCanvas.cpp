// Drawing of the settings picture with cairo and pango: the dialog font at 96 dots per inch, the
// classic dialog colours, etched group frames, grey-framed texts and drawn check boxes. Built into
// the picture module with its entry, which the program looks up by name.
#include "app/picture/FormCanvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <mutex>


namespace {

// Turns a list of snapshot items into a block of 32-bit pixels. DrawFormPicture makes a canvas,
// whose constructor creates the cairo surface or leaves it invalid, then calls Draw and GetPixels
// in that order. Draw holds the process-wide lock, paints the background and passes each item to
// the drawing step for its kind; text goes through DrawText in each case. Cairo keeps the first
// error in its context, so IsValid and the end of Draw read it there instead of checking single
// steps.
constexpr double kDotsPerInch = 96.0;
constexpr int kCheckBoxSide = 13;
constexpr int kCheckBoxGap = 4;
// A font "20 pixels high" is a cell of 20 pixels: an em of about 16 pixels.
constexpr int kLargeFontEmPixels = kLargeFontPixels * 4 / 5;

// Cairo takes channels from 0 to 1, so the 8-bit values below are divided by 255: 0xF0 is 240 /
// 255, about 0.94.
struct Colour {
    double r, g, b;
};
constexpr Colour kBackground{0xF0 / 255.0, 0xF0 / 255.0, 0xF0 / 255.0};
constexpr Colour kText{0, 0, 0};
constexpr Colour kGreyFrame{0x80 / 255.0, 0x80 / 255.0, 0x80 / 255.0};
constexpr Colour kEtchShadow{0xA0 / 255.0, 0xA0 / 255.0, 0xA0 / 255.0};
constexpr Colour kWhite{1, 1, 1};

// One font map for the process, made at the first picture and kept: pango font maps are not to be
// shared between threads, so pictures are drawn one at a time under this lock.
std::mutex g_drawLock;

// Call it with g_drawLock held: the static makes creation happen once, but does not guard later
// use of the map.
PangoFontMap* SharedFontMap()
{
    static PangoFontMap* const map = [] {
        PangoFontMap* made = pango_cairo_font_map_new();
        // The resolution turns point sizes into pixels: at 96 dots per inch, 9 points are 9 * 96 /
        // 72 = 12 pixels. Absolute sizes are not affected.
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(made), kDotsPerInch);
        return made;
    }();
    return map;
}

// The text context of one picture: the shared font map with the surface's drawing options.
struct TextContext {
    explicit TextContext(cairo_t* cr) : context(pango_font_map_create_context(SharedFontMap()))
    {
        pango_cairo_update_context(cr, context);
    }
    ~TextContext() { g_object_unref(context); }
    // A copy would drop the same context reference twice.
    TextContext(const TextContext&) = delete;
    TextContext& operator=(const TextContext&) = delete;
    PangoContext* context;
};

// What every drawing step needs: the surface's context and the picture's text context.
struct Painter {
    cairo_t* cr;
    PangoContext* text;
};

void SetColour(cairo_t* cr, const Colour& c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// A one-pixel outline on pixel edges.
void Outline(cairo_t* cr, double x, double y, double w, double h, const Colour& c)
{
    SetColour(cr, c);
    cairo_set_line_width(cr, 1.0);
    // A stroke lies half on each side of its path, so the half-pixel shift keeps it sharp: x = 10
    // and w = 5 run from 10.5 to 14.5 and fill pixels 10 to 14.
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1.0, h - 1.0);
    cairo_stroke(cr);
}

struct TextPlace {
    FormRect box;
    bool rightAligned = false;
    bool largeFont = false;
    bool centredVertically = false;
};

// Draws one line of text clipped to its box; returns its width in pixels.
int DrawText(const Painter& painter, const std::string& text, const TextPlace& place)
{
    cairo_t* cr = painter.cr;
    PangoLayout* layout = pango_layout_new(painter.text);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kDialogFontFace);
    if (place.largeFont) {
        pango_font_description_set_absolute_size(font, kLargeFontEmPixels * PANGO_SCALE);
    } else {
        pango_font_description_set_size(font, kDialogFontPoints * PANGO_SCALE);
    }
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    const FormRect& b = place.box;
    // Text wider than its box loses its start when right-aligned and its end otherwise: 120 pixels
    // in a box at 10 of width 100 start at -10, and the clip cuts the first 20.
    const int x = place.rightAligned ? b.x + b.width - width : b.x;
    const int y = place.centredVertically ? b.y + (b.height - height) / 2 : b.y;
    cairo_save(cr);
    cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    cairo_clip(cr);
    SetColour(cr, kText);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    pango_font_description_free(font);
    g_object_unref(layout);
    return width;
}

void DrawGroupBox(const Painter& painter, const SnapshotItem& item)
{
    cairo_t* cr = painter.cr;
    const FormRect& r = item.place;
    const int top = r.y + 6;  // the frame runs through the middle of the caption
    // The white line goes first, one pixel right and down, so the shadow line wins where they
    // cross. With y = 10 and height 50 the shadow spans rows 16 to 58 and the white rows 17 to 59,
    // the item's last row.
    Outline(cr, r.x + 1, top + 1, r.width - 1, r.height - 7, kWhite);
    Outline(cr, r.x, top, r.width - 1, r.height - 7, kEtchShadow);
    const FormRect caption{r.x + 8, r.y, r.width - 16, 14};
    cairo_save(cr);
    cairo_rectangle(cr, caption.x, caption.y, caption.width, caption.height);
    cairo_clip(cr);
    // The gap in the frame must be as wide as the caption, which is known only once DrawText has
    // laid it out. So the text goes into a group, the background is filled to that width, and the
    // group is painted on top; filling after direct drawing would erase the text.
    cairo_push_group(cr);
    const int width = DrawText(painter, " " + item.text + " ", {caption});
    cairo_pattern_t* text = cairo_pop_group(cr);
    SetColour(cr, kBackground);
    cairo_rectangle(cr, caption.x, caption.y, width, caption.height);
    cairo_fill(cr);
    cairo_set_source(cr, text);
    cairo_paint(cr);
    cairo_pattern_destroy(text);
    cairo_restore(cr);
}

void DrawFramedText(const Painter& painter, const SnapshotItem& item)
{
    cairo_t* cr = painter.cr;
    const FormRect& r = item.place;
    Outline(cr, r.x, r.y, r.width, r.height, kGreyFrame);
    const FormRect inner{r.x + kSnapshotTextInset, r.y + kSnapshotTextInset, r.width - 2 * kSnapshotTextInset,
                         r.height - 2 * kSnapshotTextInset};
    // An item too small for the inset keeps its frame and gets no text.
    if (inner.width > 0 && inner.height > 0) DrawText(painter, item.text, {inner, item.rightAligned, item.largeFont});
}

void DrawCheckBox(const Painter& painter, const SnapshotItem& item)
{
    cairo_t* cr = painter.cr;
    const FormRect& r = item.place;
    const int boxY = r.y + (r.height - kCheckBoxSide) / 2;
    SetColour(cr, kWhite);
    cairo_rectangle(cr, r.x, boxY, kCheckBoxSide, kCheckBoxSide);
    cairo_fill(cr);
    Outline(cr, r.x, boxY, kCheckBoxSide, kCheckBoxSide, kGreyFrame);
    if (item.checked) {
        SetColour(cr, kText);
        cairo_set_line_width(cr, 2.0);
        cairo_move_to(cr, r.x + 3, boxY + 6.5);
        cairo_line_to(cr, r.x + 5.5, boxY + 9.5);
        cairo_line_to(cr, r.x + 10, boxY + 3.5);
        cairo_stroke(cr);
    }
    const int textX = r.x + kCheckBoxSide + kCheckBoxGap;
    DrawText(painter, item.text, {{textX, r.y, r.width - (textX - r.x), r.height}, false, false, true});
}

}  // namespace


// Members stay null where the constructor stopped early, and the destructor releases just what was
// made.
struct CFormCanvas::Surface {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    ~Surface()
    {
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr) cairo_surface_destroy(surface);
    }
};

CFormCanvas::CFormCanvas(int width, int height) : m_surface(std::make_unique<Surface>()), m_width(width), m_height(height)
{
    // A refused size leaves cr null, which IsValid reports; m_surface itself is still set.
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return;
    m_surface->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(m_surface->surface) != CAIRO_STATUS_SUCCESS) return;
    m_surface->cr = cairo_create(m_surface->surface);
}

// Defined here because unique_ptr needs the complete Surface to delete it.
CFormCanvas::~CFormCanvas() = default;

bool CFormCanvas::IsValid() const
{
    return m_surface->cr != nullptr && cairo_status(m_surface->cr) == CAIRO_STATUS_SUCCESS;
}

bool CFormCanvas::Draw(const std::vector<SnapshotItem>& items)
{
    if (!IsValid()) return false;
    cairo_t* cr = m_surface->cr;
    // Taken before the text context is made and, being declared first, released after it is gone,
    // since both steps touch the shared font map.
    const std::lock_guard<std::mutex> lock(g_drawLock);
    TextContext text(cr);
    const Painter painter{cr, text.context};
    SetColour(cr, kBackground);
    cairo_paint(cr);
    // List order is paint order: later items cover earlier ones where they overlap.
    for (const SnapshotItem& item : items) {
        switch (item.kind) {
        case SnapshotItem::Kind::GroupBox: DrawGroupBox(painter, item); break;
        case SnapshotItem::Kind::Label: DrawText(painter, item.text, {item.place}); break;
        case SnapshotItem::Kind::FramedText: DrawFramedText(painter, item); break;
        case SnapshotItem::Kind::CheckBox: DrawCheckBox(painter, item); break;
        }
    }
    // Pending drawing must reach the image memory before GetPixels reads it directly.
    cairo_surface_flush(m_surface->surface);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

BitmapPixels CFormCanvas::GetPixels() const
{
    BitmapPixels picture;
    if (!IsValid()) return picture;
    picture.width = m_width;
    picture.height = m_height;
    picture.pixels.resize(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
    const unsigned char* data = cairo_image_surface_get_data(m_surface->surface);
    const int stride = cairo_image_surface_get_stride(m_surface->surface);
    // Rows are copied one at a time because the surface's rows start stride bytes apart while the
    // result is packed: at width 3, row 2 goes to pixels[6].
    for (int y = 0; y < m_height; ++y) {
        std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width)],
                    data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(m_width) * 4);
    }
    for (std::uint32_t& pixel : picture.pixels) pixel &= 0x00FFFFFF;  // the unused byte is undefined in RGB24
    return picture;
}

// `picture` is assigned only on success, so on NoCanvas and NotDrawn the caller's value stays as
// it was.
FormPictureResult DrawFormPicture(const std::vector<SnapshotItem>& items, int width, int height, BitmapPixels& picture)
{
    CFormCanvas canvas(width, height);
    if (!canvas.IsValid()) return FormPictureResult::NoCanvas;
    if (!canvas.Draw(items)) return FormPictureResult::NotDrawn;
    picture = canvas.GetPixels();
    return FormPictureResult::Drawn;
}
