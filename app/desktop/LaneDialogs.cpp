// Columns and checks of the two lane dialogs; the lanes file is read afresh for every fill and
// rewritten whole at every save, so OK and Cancel of the setup only close it.
#include "app/desktop/LaneDialogs.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wupdlock.h>

#include "app/desktop/MessageBoxes.h"
#include "core/ParamSettings.h"
#include "core/ParamSettingsStore.h"

namespace {

// Seven horizontal dialog units in pixels, so every margin grows with the dialog's font.
int Gap(wxWindow& window) { return window.ConvertDialogToPixels(wxSize(7, 7)).x; }

}  // namespace

// The list and its columns must exist before FillLaneList runs, so filling comes last. OK and
// Cancel get no handler here: wxDialog's own handling of those two ids ends the modal loop.
CLaneSetupDlg::CLaneSetupDlg(wxWindow* parent, const CLanesFile& lanesFile)
    : wxDialog(parent, wxID_ANY, "Lane Setup", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_lanesFile(lanesFile)
{
    const int gap = Gap(*this);
    m_list = new wxListCtrl(this, kListId, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_THEME);
    m_list->InsertColumn(0, "Mirel Lane ID", wxLIST_FORMAT_RIGHT, 150);
    m_list->InsertColumn(1, "Description", wxLIST_FORMAT_LEFT, 200);
    // Exactly the two columns wide; the description takes what a wider window adds.
    m_list->SetMinSize(wxSize(150 + 200 + FromDIP(4), ConvertDialogToPixels(wxSize(0, 90)).y));
    // Skip lets the list do its own sizing first, and CallAfter puts the column off until the new
    // client width is settled. With the first column at 150, a client width of 500 gives the
    // description 350; at 300 it would get 150, so it is held at 200 and the list scrolls
    // sideways.
    m_list->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        CallAfter([this] { m_list->SetColumnWidth(1, std::max(200, m_list->GetClientSize().x - m_list->GetColumnWidth(0))); });
    });

    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(new wxButton(this, wxID_OK, "OK"), 0, wxEXPAND | wxBOTTOM, gap / 2);
    side->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxEXPAND | wxBOTTOM, gap * 2);
    side->Add(new wxButton(this, kEditId, "Edit"), 0, wxEXPAND | wxBOTTOM, gap / 2);
    auto* add = new wxButton(this, kAddId, "Add");
    auto* remove = new wxButton(this, kDeleteId, "Delete");
    // Both stay visible but disabled, with no handler bound; the text below the list tells the
    // user why.
    add->Disable();
    remove->Disable();
    side->Add(add, 0, wxEXPAND | wxBOTTOM, gap / 2);
    side->Add(remove, 0, wxEXPAND);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(m_list, 1, wxEXPAND | wxRIGHT, gap);
    top->Add(side, 0);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top, 1, wxEXPAND | wxALL, gap);
    column->Add(new wxStaticText(this, wxID_ANY, "Add and Delete Functionality Now Handled Via Mirel Website."), 0,
                wxLEFT | wxRIGHT | wxBOTTOM, gap);
    SetSizerAndFit(column);
    SetEscapeId(wxID_CANCEL);

    // The button and a double click or Enter on a row take the same path.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnEdit(); }, kEditId);
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnEdit(); });
    FillLaneList();
    CentreOnParent();
}

// The rows come from the ids in the parameter, in the order SplitLaneIds returns them; the file
// only supplies descriptions, so a lane that is only in the file gets no row. A refused id list
// returns before anything is deleted, and the rows shown so far remain.
void CLaneSetupDlg::FillLaneList()
{
    std::vector<std::string> ids;
    std::string message;
    if (!SplitLaneIds(GetParamValue(PARAM_LANE_IDS), ids, message)) {
        desktop::ShowMessageBox(this, message);
        return;
    }
    // Holds back repainting until the function returns, so the emptied list does not flicker. It
    // is made after the early return, so the list is not frozen behind the message box.
    wxWindowUpdateLocker noRedraw(m_list);
    m_list->DeleteAllItems();
    LaneMap lanes;
    m_lanesFile.ReadLanesFile(lanes);  // a failed read is logged; what was read still shows
    for (const std::string& id : ids) {
        const auto found = lanes.find(id);
        const long row = m_list->InsertItem(m_list->GetItemCount(), wxString::FromUTF8(id));
        // An id without an entry in the file still gets its row, with an empty description, so
        // that one can be entered through Edit.
        m_list->SetItem(row, 1, found == lanes.end() ? wxString() : wxString::FromUTF8(found->second));
    }
}

void CLaneSetupDlg::OnEdit()
{
    // The search starts before the first row and gives -1 when nothing is selected, which the
    // button allows.
    const long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0) {
        desktop::ShowMessageBox(this, "Select the item you wish to Edit.");
        return;
    }
    // Copied out of the row, because the refill below deletes all rows.
    const std::string id = m_list->GetItemText(row, 0).ToStdString(wxConvUTF8);
    CLaneEditDlg edit(this, id, m_list->GetItemText(row, 1).ToStdString(wxConvUTF8));
    if (edit.ShowModal() != wxID_OK) return;
    m_lanesFile.SetDescription(id, edit.Description());  // a failed save is logged and leaves the old file
    // Reading the file again, rather than patching the row, shows what was really stored. The new
    // rows carry no selection, so the next Edit needs a fresh choice.
    FillLaneList();
}

// Stores nothing itself: the caller reads Description() after ShowModal has returned wxID_OK,
// while the dialog object still exists.
CLaneEditDlg::CLaneEditDlg(wxWindow* parent, const std::string& laneId, const std::string& description)
    : wxDialog(parent, wxID_ANY, "Lane Edit Dialog")
{
    const int gap = Gap(*this);
    m_laneId = new wxTextCtrl(this, kLaneIdId, wxString::FromUTF8(laneId), wxDefaultPosition,
                              ConvertDialogToPixels(wxSize(60, -1)), wxTE_RIGHT);
    // The id is the key under which the description is saved, so it is shown but cannot be
    // changed; LaneId() can still read it.
    m_laneId->Disable();
    m_description = new wxTextCtrl(this, kDescriptionId, wxString::FromUTF8(description), wxDefaultPosition,
                                   ConvertDialogToPixels(wxSize(180, -1)));

    auto* fields = new wxFlexGridSizer(2, gap, gap);
    fields->AddGrowableCol(1);
    fields->Add(new wxStaticText(this, wxID_ANY, "Mirel Lane ID"), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(m_laneId, 0);
    fields->Add(new wxStaticText(this, wxID_ANY, "Description"), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(m_description, 1, wxEXPAND);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(fields, 1, wxEXPAND | wxALL, gap);
    column->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    SetSizerAndFit(column);
    // A handler bound here runs before wxDialog's own and does not skip the event, so OK cannot
    // close the dialog ahead of the check. Cancel keeps the default and discards the text
    // unchecked.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    m_description->SetFocus();
    CentreOnParent();
}

void CLaneEditDlg::OnOK()
{
    // An empty string means the edit is accepted; otherwise it is the text to show.
    const std::string refusal = CheckLaneEdit(LaneId(), Description());
    if (!refusal.empty()) {
        desktop::ShowMessageBox(this, refusal);  // the dialog stays open
        return;
    }
    EndModal(wxID_OK);
}

// The conversion is named because ToStdString would otherwise use the locale's encoding, while the
// constructor filled the field from UTF-8.
std::string CLaneEditDlg::LaneId() const { return m_laneId->GetValue().ToStdString(wxConvUTF8); }

std::string CLaneEditDlg::Description() const { return m_description->GetValue().ToStdString(wxConvUTF8); }
