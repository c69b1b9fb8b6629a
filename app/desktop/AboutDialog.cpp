// Laid out with sizers and dialog-unit gaps; the white background and the blue static texts stand
// where the window classes of other systems painted them by hand.
#include "app/desktop/AboutDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/desktop/Artwork.h"

namespace {

const wxColour kTextBlue(0, 0, 255);
constexpr const char* kVersionText = "5.00.05-0001";

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About")
{
    SetBackgroundColour(*wxWHITE);
    const int gap = ConvertDialogToPixels(wxSize(7, 7)).x;

    auto* pictures = new wxBoxSizer(wxHORIZONTAL);
    pictures->Add(new wxStaticBitmap(this, 300, desktop::DrawCardIcon(64)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    pictures->Add(new wxStaticBitmap(this, 301, desktop::DrawWordmark()), 0, wxALIGN_CENTER_VERTICAL);

    auto* version = new wxStaticText(this, kVersionLineId, kVersionText);
    version->SetForegroundColour(kTextBlue);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(pictures, 0, wxALL, gap);
    column->Add(version, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_HORIZONTAL, gap);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    column->Add(ok, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, gap);
    SetSizerAndFit(column);
    CentreOnParent();
}
