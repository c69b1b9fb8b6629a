// The setup dialog: the merchant parameters 1 to 8, read-only, and the way to the lane setup.
// It is built from the settings form's description (its controls, places and contents), so it
// matches the picture of the form that the launcher is given.
#pragma once

#include <string>

#include <wx/dialog.h>

class CLanesFile;

class CSetupParametersDlg : public wxDialog {
public:
    // The lanes file must outlive the dialog.
    CSetupParametersDlg(wxWindow* parent, const CLanesFile& lanesFile);

    // The text or check state ("Y"/"N") a control shows; secrets only as mask characters.
    std::string ShownText(int controlId) const;

private:
    void Build();
    void OnLaneSetup();

    const CLanesFile& m_lanesFile;
};

// Runs the dialog modally; true when it was closed with OK (the caller restarts the interfaces).
bool RunSetupDialog(wxWindow* parent, const CLanesFile& lanesFile);
