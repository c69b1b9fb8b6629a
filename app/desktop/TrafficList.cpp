// The column follows the width of the view, as it was set to the client width when made.
#include "app/desktop/TrafficList.h"

#include <wx/wupdlock.h>

CTrafficList::CTrafficList(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_THEME,
                 wxDefaultValidator, "TrafficList")
{
    // The width at this moment is only a start; the size handler below keeps it fitted.
    InsertColumn(0, "Internet Traffic", wxLIST_FORMAT_LEFT, GetClientSize().x);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // Deferred so that FitColumn measures the client area after the list has handled its new
        // size.
        CallAfter([this] { FitColumn(); });
    });
}

void CTrafficList::FitColumn()
{
    const int width = GetClientSize().x;
    // Skips a window that has no width yet and a width that already fits.
    if (width > 0 && GetColumnWidth(0) != width) SetColumnWidth(0, width);
}

// Changes the existing rows instead of refilling: going from three lines to five appends two empty
// rows, then only rows whose text differs are written.
void CTrafficList::ShowLines(const std::vector<std::string>& lines)
{
    const int wanted = static_cast<int>(lines.size());
    // The cheap count comparison comes first, so the texts are read back only when the counts
    // agree.
    if (wanted == GetItemCount() && Lines() == lines) return;
    wxWindowUpdateLocker noRedraw(this);
    while (GetItemCount() > wanted) DeleteItem(GetItemCount() - 1);
    while (GetItemCount() < wanted) InsertItem(GetItemCount(), "");
    for (int row = 0; row < wanted; ++row) {
        const wxString text = wxString::FromUTF8(lines[row]);
        if (GetItemText(row) != text) SetItemText(row, text);
    }
}

std::vector<std::string> CTrafficList::Lines() const
{
    std::vector<std::string> lines;
    lines.reserve(GetItemCount());
    for (int row = 0; row < GetItemCount(); ++row) lines.push_back(GetItemText(row).ToStdString(wxConvUTF8));
    return lines;
}
