// Every input control is disabled: the dialog only shows the set in force. Places come from the
// form's description in dialog units, so the dialog scales with the system font.
#include "app/desktop/SetupDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/LanesFile.h"
#include "app/desktop/LaneDialogs.h"
#include "app/desktop/SetupForm.h"
#include "core/Globals.h"
#include "core/ParamSettingsStore.h"
#include "core/Vocabulary.h"

namespace {

using Kind = SetupFormControl::Kind;

std::vector<std::string> CurrentParams()
{
    CParamSettings current;
    g_paramSettingsStore.GetParamSettings(current);
    std::vector<std::string> params(vocab::PARAM_LAST + 1);
    for (int number = vocab::PARAM_FIRST; number <= vocab::PARAM_LAST; ++number) params[number] = current.GetParams().GetValue(number);
    return params;
}

}  // namespace

CSetupParametersDlg::CSetupParametersDlg(wxWindow* parent, const CLanesFile& lanesFile)
    : wxDialog(parent, wxID_ANY, SetupFormDescription().caption), m_lanesFile(lanesFile)
{
    Build();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLaneSetup(); }, kLaneSetupId);
    CentreOnParent();
}

void CSetupParametersDlg::Build()
{
    const SetupForm& form = SetupFormDescription();
    const std::vector<std::string> params = CurrentParams();
    wxFont large = GetFont();
    large.SetPixelSize(wxSize(0, 20));
    for (const SetupFormControl& control : form.controls) {
        const wxPoint place = ConvertDialogToPixels(wxPoint(control.x, control.y));
        const wxSize size = ConvertDialogToPixels(wxSize(control.width, control.height));
        const wxString text = wxString::FromUTF8(SetupFormText(control, params));
        wxWindow* made = nullptr;
        switch (control.kind) {
        case Kind::Group:
            made = new wxStaticBox(this, wxID_ANY, control.text, place, size);
            break;
        case Kind::Label:
            made = new wxStaticText(this, wxID_ANY, control.text, place, size);
            break;
        case Kind::Edit:
        case Kind::SecretEdit:
            made = new wxTextCtrl(this, control.id, text, place, size, control.rightAligned ? wxTE_RIGHT : 0);
            made->Disable();
            break;
        case Kind::Check: {
            auto* check = new wxCheckBox(this, control.id, control.text, place, size);
            check->SetValue(text == "Y");
            check->Disable();
            made = check;
            break;
        }
        case Kind::Button:
        case Kind::DefaultButton: {
            auto* button = new wxButton(this, control.kind == Kind::DefaultButton ? wxID_OK : control.id, control.text, place, size);
            if (control.kind == Kind::DefaultButton) button->SetDefault();
            made = button;
            break;
        }
        }
        if (control.largeFont) made->SetFont(large);
    }
    SetClientSize(ConvertDialogToPixels(wxSize(form.width, form.height)));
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
