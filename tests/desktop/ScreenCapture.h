// Saves what the virtual display shows inside a rectangle as a PNG file: the window and whatever
// stands over it, as a user would see it.
#pragma once

#include <string>

#include <wx/gdicmn.h>

bool CaptureScreenRect(const wxRect& rect, const std::string& pngPath);
