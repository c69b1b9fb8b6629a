// The setup dialog: the merchant parameters 1 to 8, read-only, and the way to the lane setup.
#pragma once

class wxWindow;

// Runs the dialog modally; true when it was closed with OK (the caller restarts the interfaces).
bool RunSetupDialog(wxWindow* parent);
