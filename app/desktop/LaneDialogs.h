// The lane setup (the lane ids of parameter 10 with their descriptions) and the lane edit dialog,
// where a description, the only thing the user edits here, is changed and saved at once.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <wx/dialog.h>

class wxListCtrl;
class wxTextCtrl;

using LaneMap = std::map<std::string, std::string>;  // lane id -> description

// Where the descriptions live (the lanes file in the program's folder).
struct LaneDescriptions {
    std::function<LaneMap()> read;
    std::function<void(const LaneMap&)> write;
};

class CLaneSetupDlg : public wxDialog {
public:
    static constexpr int kListId = 1027, kEditId = 1030, kAddId = 1028, kDeleteId = 1029;

    CLaneSetupDlg(wxWindow* parent, LaneDescriptions descriptions);

    void FillLaneList();  // from parameter 10 and the lanes file; a message box on a bad id list
    void OnEdit();
    wxListCtrl& List() { return *m_list; }

private:
    LaneDescriptions m_descriptions;
    wxListCtrl* m_list = nullptr;
};

class CLaneEditDlg : public wxDialog {
public:
    static constexpr int kLaneIdId = 1034, kDescriptionId = 1035;
    static constexpr size_t kDescriptionMax = 50;

    CLaneEditDlg(wxWindow* parent, const std::string& laneId, const std::string& description);

    void OnOK();  // checks the lengths; stays open with a message box when one does not fit
    std::string LaneId() const;
    std::string Description() const;

private:
    wxTextCtrl* m_laneId = nullptr;
    wxTextCtrl* m_description = nullptr;
};
