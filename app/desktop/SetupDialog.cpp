// Built from the shared description of the settings form.
#include "app/desktop/SetupDialog.h"

#include <wx/dialog.h>

bool RunSetupDialog(wxWindow* parent)
{
    wxDialog dialog(parent, wxID_ANY, "Setup GIFTVexo Parameters");
    return dialog.ShowModal() == wxID_OK;
}
