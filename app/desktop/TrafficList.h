// The traffic view's face: a report list with the one column "Internet Traffic", newest line
// first, that mirrors the lines the view model keeps. Only the user-interface thread calls it.
#pragma once

#include <string>
#include <vector>

#include <wx/listctrl.h>

class CTrafficList : public wxListCtrl {
public:
    explicit CTrafficList(wxWindow* parent);

    // Shows exactly these lines, newest first; rows that did not change are left alone.
    void ShowLines(const std::vector<std::string>& lines);
    std::vector<std::string> Lines() const;

private:
    void FitColumn();
};
