// The lane setup (the lane ids of parameter 10 with their descriptions) and the lane edit dialog,
// where a description, the only thing the user edits here, is changed and saved at once.
#pragma once

#include <string>

#include <wx/dialog.h>

#include "app/LanesFile.h"

class wxListCtrl;
class wxTextCtrl;

class CLaneSetupDlg : public wxDialog {
public:
    static constexpr int kListId = 1027, kEditId = 1030, kAddId = 1028, kDeleteId = 1029;

    // The file must outlive the dialog.
    CLaneSetupDlg(wxWindow* parent, const CLanesFile& lanesFile);

    void FillLaneList();  // from parameter 10 and the lanes file; a message box on a bad id list
    void OnEdit();
    wxListCtrl& List() { return *m_list; }

private:
    const CLanesFile& m_lanesFile;
    wxListCtrl* m_list = nullptr;
};

class CLaneEditDlg : public wxDialog {
public:
    static constexpr int kLaneIdId = 1034, kDescriptionId = 1035;

    CLaneEditDlg(wxWindow* parent, const std::string& laneId, const std::string& description);

    void OnOK();  // checks the lengths; stays open with a message box when one does not fit
    std::string LaneId() const;
    std::string Description() const;

private:
    wxTextCtrl* m_laneId = nullptr;
    wxTextCtrl* m_description = nullptr;
};
