// Every input control is disabled: the dialog only shows the set in force. Places come from the
// form's description in dialog units, so the dialog scales with the system font.
#include "app/desktop/SetupDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/LanesFile.h"
#include "app/SetupDialogLayout.h"
#include "app/desktop/LaneDialogs.h"
#include "core/Globals.h"
#include "core/ParamSettingsStore.h"

namespace {

CParamMap CurrentParams()
{
    CParamSettings current;
    g_paramSettingsStore.GetParamSettings(current);
    return current.GetParams();
}

// One control of the description, in its place; inputs are disabled, secrets show only masks.
wxWindow* MakeControl(wxWindow& parent, const FormControl& control, const CParamMap& params)
{
    const FormRect& r = control.place;
    const wxPoint place = parent.ConvertDialogToPixels(wxPoint(r.x, r.y));
    const wxSize size = parent.ConvertDialogToPixels(wxSize(r.width, r.height));
    const FormControlValue value = SetupFormValue(control, params);
    switch (control.kind) {
    case FormControlKind::GroupBox:
        return new wxStaticBox(&parent, wxID_ANY, control.caption, place, size);
    case FormControlKind::Label:
        return new wxStaticText(&parent, wxID_ANY, control.caption, place, size);
    case FormControlKind::Edit:
        return new wxTextCtrl(&parent, control.id, wxString::FromUTF8(DisplayedText(control, value)), place, size,
                              control.rightAligned ? wxTE_RIGHT : 0);
    case FormControlKind::CheckBox: {
        auto* check = new wxCheckBox(&parent, control.id, control.caption, place, size);
        check->SetValue(value.checked);
        return check;
    }
    case FormControlKind::PushButton: {
        const bool ok = control.id == kIdOk;
        auto* button = new wxButton(&parent, ok ? wxID_OK : control.id, control.caption, place, size);
        if (ok) button->SetDefault();
        return button;
    }
    }
    return nullptr;
}

}  // namespace

CSetupParametersDlg::CSetupParametersDlg(wxWindow* parent, const CLanesFile& lanesFile)
    : wxDialog(parent, wxID_ANY, SetupDialogLayout().caption), m_lanesFile(lanesFile)
{
    Build();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLaneSetup(); }, kIdLaneSetup);
    // There is no Cancel button, yet Escape and the window manager's close end the dialog as
    // Cancel: only the OK button restarts the interfaces.
    SetEscapeId(wxID_CANCEL);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE) EndDialog(wxID_CANCEL);
        else event.Skip();
    });
    CentreOnParent();
}

void CSetupParametersDlg::Build()
{
    const FormLayout& layout = SetupDialogLayout();
    const CParamMap params = CurrentParams();
    wxFont large = GetFont();
    large.SetPixelSize(wxSize(0, kLargeFontPixels));
    for (const FormControl& control : layout.controls) {
        wxWindow* made = MakeControl(*this, control, params);
        if (!made) continue;
        if (control.disabled) made->Disable();
        if (control.largeFont) made->SetFont(large);
    }
    SetClientSize(ConvertDialogToPixels(wxSize(layout.width, layout.height)));
}
std::string CSetupParametersDlg::ShownText(int controlId) const
{
    const wxWindow* control = FindWindow(controlId);
    if (const auto* edit = dynamic_cast<const wxTextCtrl*>(control)) return edit->GetValue().ToStdString(wxConvUTF8);
    if (const auto* check = dynamic_cast<const wxCheckBox*>(control)) return check->GetValue() ? "Y" : "N";
    return "";
}

void CSetupParametersDlg::OnLaneSetup()
{
    CLaneSetupDlg lanes(this, m_lanesFile);
    lanes.ShowModal();
}

bool RunSetupDialog(wxWindow* parent, const CLanesFile& lanesFile)
{
    CSetupParametersDlg dialog(parent, lanesFile);
    return dialog.ShowModal() == wxID_OK;  // nothing is stored: OK only restarts the interfaces
}
