// The launcher's picture of the settings dialog, drawn without a display (cairo and pango on an
// image surface) from the dialog's one description: edit boxes as framed text, secret fields as
// mask characters, check boxes in their state and in normal colours, no buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/BitmapFile.h"
#include "app/SetupDialogLayout.h"

class CParamMap;

// One plain picture of a control, in pixels of the client area.
struct SnapshotItem {
    enum class Kind { GroupBox, Label, FramedText, CheckBox };
    Kind kind = Kind::Label;
    FormRect place;
    std::string text;  // as drawn: a secret is already masked here
    bool checked = false;
    bool rightAligned = false;
    bool largeFont = false;
};

// The controls as the picture shows them: push buttons left out, edit boxes turned into framed
// text (inset 3 pixels), secret values masked.
std::vector<SnapshotItem> PrepareDialogForSnapshot(const FormLayout& layout, const CParamMap& params);

// The client area being drawn: one 24-bit image surface.
class CFormCanvas {
public:
    CFormCanvas(int width, int height);
    ~CFormCanvas();
    CFormCanvas(const CFormCanvas&) = delete;
    CFormCanvas& operator=(const CFormCanvas&) = delete;

    // False when the surface could not be made.
    bool IsValid() const;
    // Paints the dialog's background and every item; false when drawing failed.
    bool Draw(const std::vector<SnapshotItem>& items);
    BitmapPixels GetPixels() const;

private:
    struct Surface;
    std::unique_ptr<Surface> m_surface;
    int m_width;
    int m_height;
};

inline constexpr int kSnapshotTextInset = 3;
