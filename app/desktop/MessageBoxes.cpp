// One place where the lane dialogs' message boxes are shown.
#include "app/desktop/MessageBoxes.h"

#include <wx/msgdlg.h>

namespace desktop {
namespace {

std::function<void(const std::string&)>& Sink()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}

}  // namespace

void ShowMessageBox(wxWindow* parent, const std::string& text)
{
    if (Sink()) {
        Sink()(text);
        return;
    }
    wxMessageBox(wxString::FromUTF8(text), "ZorvikQuendalIP_ZEDU50", wxOK | wxICON_INFORMATION, parent);
}

void SetMessageBoxSink(std::function<void(const std::string& text)> sink) { Sink() = std::move(sink); }

}  // namespace desktop
