// Tray icon on the toolkit's task-bar icon; the click sequence decides what a double click is.
#include "app/desktop/TrayIcon.h"

#include <wx/bmpbndl.h>
#include <wx/settings.h>

#include "app/desktop/Artwork.h"

namespace {

constexpr size_t kTooltipMax = 127;

std::chrono::milliseconds DoubleClickTime()
{
    const int ms = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    return std::chrono::milliseconds(ms > 0 ? ms : 500);
}

}  // namespace

CTrayIcon::CTrayIcon(std::function<void()> onDoubleClick)
    : m_onDoubleClick(std::move(onDoubleClick)), m_clicks(DoubleClickTime())
{
    // Handling the single press also stops the toolkit from reporting each one as a double click.
    Bind(wxEVT_TASKBAR_LEFT_DOWN, &CTrayIcon::OnLeftDown, this);
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, &CTrayIcon::OnLeftDoubleClick, this);
}

bool CTrayIcon::Add(const std::string& tooltip)
{
    return SetIcon(wxBitmapBundle::FromBitmap(desktop::DrawCardIcon(16)), wxString::FromUTF8(tooltip.substr(0, kTooltipMax)));
}

bool CTrayIcon::Remove() { return RemoveIcon(); }

bool CTrayIcon::TrayAvailable() { return wxTaskBarIcon::IsAvailable(); }

void CTrayIcon::OnLeftDown(wxTaskBarIconEvent&)
{
    if (m_clicks.Activation(CTrayClickSequence::Clock::now()) && m_onDoubleClick) m_onDoubleClick();
}

void CTrayIcon::OnLeftDoubleClick(wxTaskBarIconEvent&)
{
    if (m_clicks.DoubleClick() && m_onDoubleClick) m_onDoubleClick();
}
