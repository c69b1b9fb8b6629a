// The About dialog: the program's two pictures and its version line, blue text on white.
#pragma once

#include <wx/dialog.h>

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);

    static constexpr int kVersionLineId = 1021;
};
