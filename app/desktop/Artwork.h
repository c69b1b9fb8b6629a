// The program's pictures, drawn in code so that no image file has to ship: the gift-card icon of
// the frame and the tray, the About dialog's two bitmaps, and the toolbar's fallback images.
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

namespace desktop {

wxBitmap DrawCardIcon(int size);         // the program's icon: a gift card with a bow
wxIconBundle CardIconBundle();            // the icon at 16, 32, 48 and 64 pixels
wxBitmap DrawWordmark();                  // the About dialog's name picture
wxBitmap ToolbarSetupBitmap();            // the theme's settings icon, or a drawn one
wxBitmap ToolbarAboutBitmap();            // the theme's information icon, or a drawn one

}  // namespace desktop
