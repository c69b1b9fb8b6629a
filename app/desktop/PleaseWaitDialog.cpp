// Sizes come from the dialog units of the original design (a 171 by 30 message above a 171 by 10
// line); Enter, Escape and the window manager's close never answer: only the buttons do.
#include "app/desktop/PleaseWaitDialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/ServerApp.h"

namespace {

// CR LF and a lone CR (as the program's texts use them) break the line as LF does.
wxString DisplayText(const std::string& text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') shown += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n') shown += '\n';
    }
    return wxString::FromUTF8(shown);
}

}  // namespace

// On GTK a simple border asks the window manager for no decorations at all, so the window with a
// title bar has the caption style alone (no close box: only the buttons answer).
CPleaseWaitDlg::CPleaseWaitDlg(wxWindow* owner, bool withTitle)
    : wxDialog(owner, wxID_ANY, withTitle ? kApplicationName : "", wxDefaultPosition, wxDefaultSize,
               withTitle ? wxCAPTION : wxBORDER_SIMPLE, "PleaseWait"),
      m_owner(owner)
{
    if (m_owner && m_owner->IsEnabled()) {
        m_owner->Disable();
        m_ownerDisabled = true;
    }
    const wxSize messageSize = ConvertDialogToPixels(wxSize(171, 30));
    const wxSize lineSize = ConvertDialogToPixels(wxSize(171, 10));
    const int gap = ConvertDialogToPixels(wxSize(7, 4)).y;

    // An undecorated window shows no border of its own on GTK: the panel draws the thin one.
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE);
    m_column = new wxBoxSizer(wxVERTICAL);
    m_message = new wxStaticText(m_panel, kMessageId, "", wxDefaultPosition, messageSize, wxALIGN_CENTRE_HORIZONTAL);
    m_message->SetMinSize(messageSize);
    m_column->Add(m_message, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, gap * 2);
    m_line = new wxStaticText(m_panel, kLineId, "Please Wait . . .", wxDefaultPosition, lineSize,
                              wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_line->SetMinSize(lineSize);
    m_column->Add(m_line, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, gap * 2);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_yes = new wxButton(m_panel, kButtonYes, "Yes");
    m_no = new wxButton(m_panel, kButtonNo, "No");
    buttons->Add(m_yes, 0, wxRIGHT, gap * 2);
    buttons->Add(m_no, 0);
    m_column->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, gap * 2);
    m_yes->Hide();
    m_no->Hide();
    m_panel->SetSizer(m_column);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_panel, 1, wxEXPAND);
    SetSizer(outer);
    Fit();
    CentreOnScreen();

    // A button event comes from a mouse click and from the keyboard (Space) alike.
    for (wxButton* button : {m_yes, m_no}) {
        button->Bind(wxEVT_BUTTON, [this, id = button->GetId()](wxCommandEvent&) {
            if (onButton) onButton(id);
        });
    }
    Bind(wxEVT_CHAR_HOOK, &CPleaseWaitDlg::OnKeyHook, this);
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
        if (event.CanVeto()) event.Veto();
    });
}

CPleaseWaitDlg::~CPleaseWaitDlg() { ReleaseOwner(); }

bool CPleaseWaitDlg::Destroy()
{
    ReleaseOwner();
    return wxDialog::Destroy();
}

void CPleaseWaitDlg::ReleaseOwner()
{
    if (m_ownerDisabled && m_owner) m_owner->Enable();
    m_ownerDisabled = false;
}

void CPleaseWaitDlg::SetMessage(const std::string& text)
{
    // The label's alignment is fixed when it is made, so a change of rule makes it anew.
    const long alignment = IsMessageCentred(text) ? wxALIGN_CENTRE_HORIZONTAL : wxALIGN_LEFT;
    if ((m_message->GetWindowStyleFlag() & wxALIGN_CENTRE_HORIZONTAL) != (alignment & wxALIGN_CENTRE_HORIZONTAL)) {
        auto* label = new wxStaticText(m_panel, kMessageId, "", wxDefaultPosition, m_message->GetMinSize(), alignment);
        label->SetMinSize(m_message->GetMinSize());
        m_column->Replace(m_message, label);
        m_message->Destroy();
        m_message = label;
    }
    m_message->SetLabelText(DisplayText(text));
    m_message->Wrap(m_message->GetMinSize().x);
    m_panel->Layout();
    Fit();
}

void CPleaseWaitDlg::SetLine(const std::string& text) { m_line->SetLabelText(wxString::FromUTF8(text)); }

void CPleaseWaitDlg::ShowLine(bool show)
{
    m_line->Show(show);
    m_panel->Layout();
    Fit();
}

std::string CPleaseWaitDlg::GetLine() const { return m_line->GetLabelText().ToStdString(); }

void CPleaseWaitDlg::ShowButtons(const CMessageCountdown& countdown)
{
    m_no->SetLabel(countdown.NoButtonLabel());
    m_yes->Show(countdown.ShowsYesButton());
    m_no->Show();
    wxButton* defaultButton = countdown.DefaultButton() == kButtonYes ? m_yes : m_no;
    defaultButton->SetDefault();
    defaultButton->SetFocus();
    m_panel->Layout();
    Fit();
}

void CPleaseWaitDlg::HideButtons()
{
    m_yes->Hide();
    m_no->Hide();
    m_panel->Layout();
}

void CPleaseWaitDlg::ShowUnlessHidden(bool force)
{
    wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!force && main && main != this && !main->IsShown()) return;
    if (!IsShown()) {
        if (m_owner && m_owner->IsShown()) CentreOnParent();
        else CentreOnScreen();
    }
    Show();
    Raise();
}

void CPleaseWaitDlg::Repaint()
{
    Refresh();
    Update();
    // Only paint and layout events: no input, no posted work, so no handler re-enters here.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
}

void CPleaseWaitDlg::OnKeyHook(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE:
        return;  // swallowed: a prompt is answered only by its buttons
    default:
        event.Skip();
    }
}
