// The program's icon in the system tray: the short version tag as its tooltip, and a double
// click that brings the hidden main window back (only while parameter 7 is "Y").
#pragma once

#include <functional>
#include <string>

#include <wx/taskbar.h>

#include "app/desktop/TrayClickSequence.h"

class CTrayIcon : public wxTaskBarIcon {
public:
    explicit CTrayIcon(std::function<void()> onDoubleClick);

    bool Add(const std::string& tooltip);  // the system's result; false leaves the program without one
    bool Remove();
    // Where no tray can show the icon, hiding the window would leave no way back to it.
    static bool TrayAvailable();

private:
    void OnLeftDown(wxTaskBarIconEvent& event);
    void OnLeftDoubleClick(wxTaskBarIconEvent& event);

    std::function<void()> m_onDoubleClick;
    CTrayClickSequence m_clicks;
};
