// The settings picture's canvas: one 24-bit image surface drawn with cairo and pango, without a
// display. It lives in the picture module, which the program loads at the first picture; the
// module's one entry is DrawFormPicture.
#pragma once

#include <memory>
#include <vector>

#include "app/BitmapFile.h"
#include "app/SetupFormPicture.h"

// The client area being drawn.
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

// The module's entry (a FormPictureDrawer): the items on a canvas of that size, into `picture`.
extern "C" FormPictureResult DrawFormPicture(const std::vector<SnapshotItem>& items, int width, int height,
                                             BitmapPixels& picture);
