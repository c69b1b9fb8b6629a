// The frame's close button is removed, so File | Exit is the way out; every close request still
// goes through the view's question. Minimising hides the frame in the tray when parameter 7 is "Y".
#include "app/desktop/MainFrame.h"

#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "app/TrafficModel.h"
#include "app/desktop/AboutDialog.h"
#include "app/desktop/Artwork.h"
#include "app/desktop/TrayIcon.h"
#include "core/ParamSettings.h"
#include "core/ParamSettingsStore.h"

namespace {

constexpr int kIndicatorPeriodMs = 250;

bool TrayOnMinimize() { return GetParamValue(PARAM_TRAY_WHEN_MINIMIZED) == "Y"; }

}  // namespace

CMainFrame::CMainFrame(MainFrameHooks hooks)
    : wxFrame(nullptr, wxID_ANY, kOfflineTitle, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~wxCLOSE_BOX, "MainFrame"),
      m_hooks(std::move(hooks)), m_indicatorTimer(this)
{
    SetIcons(desktop::CardIconBundle());
    BuildMenu();
    BuildToolBar();
    BuildStatusBar();
    SetSize(FromDIP(wxSize(720, 420)));
    SetMinSize(FromDIP(wxSize(360, 200)));

    m_tray = std::make_unique<CTrayIcon>([this] { RestoreFromTray(); });
    m_tray->Add(m_hooks.trayTooltip);

    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_ICONIZE, &CMainFrame::OnIconize, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnAbout(); }, wxID_ABOUT);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (m_hooks.onSetup) m_hooks.onSetup();
    }, ID_SETUP_PARAMETERS);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RefreshIndicators(); });
    m_indicatorTimer.Start(kIndicatorPeriodMs);
}

CMainFrame::~CMainFrame()
{
    m_indicatorTimer.Stop();
    if (m_tray) m_tray->Remove();
}

void CMainFrame::BuildMenu()
{
    auto* file = new wxMenu;
    file->Append(wxID_EXIT, "E&xit", "Quit the application");
    auto* setup = new wxMenu;
    setup->Append(ID_SETUP_PARAMETERS, "&Setup Information", "Setup Parameters");
    auto* help = new wxMenu;
    help->Append(wxID_ABOUT, "&About", "Display program information, version number and copyright");
    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(setup, "Setup");
    bar->Append(help, "&Help");
    SetMenuBar(bar);
}

void CMainFrame::BuildToolBar()
{
    wxToolBar* tools = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL | wxTB_NODIVIDER);
    tools->SetToolBitmapSize(FromDIP(wxSize(16, 16)));
    tools->AddTool(ID_SETUP_PARAMETERS, "Setup", desktop::ToolbarSetupBitmap(), "Setup");
    tools->SetToolLongHelp(ID_SETUP_PARAMETERS, "Setup Parameters");
    tools->AddSeparator();
    tools->AddTool(wxID_ABOUT, "About", desktop::ToolbarAboutBitmap(), "About");
    tools->SetToolLongHelp(wxID_ABOUT, "Display program information, version number and copyright");
    tools->Realize();
}

void CMainFrame::BuildStatusBar()
{
    // The message pane, then the CAP, NUM and SCRL indicators.
    wxStatusBar* status = CreateStatusBar(4);
    const int indicator = status->GetTextExtent("SCRL").x + FromDIP(16);
    const int widths[] = {-1, indicator, indicator, indicator};
    status->SetStatusWidths(4, widths);
    SetStatusText("Ready", 0);
    RefreshIndicators();
}

void CMainFrame::RefreshIndicators()
{
    wxStatusBar* status = GetStatusBar();
    // The toolkit reads the lock keys' states only from an X server; elsewhere the panes stay empty.
    if (!status || wxGetDisplayInfo().type != wxDisplayX11) return;
    const std::pair<wxKeyCode, const char*> indicators[] = {{WXK_CAPITAL, "CAP"}, {WXK_NUMLOCK, "NUM"}, {WXK_SCROLL, "SCRL"}};
    for (int pane = 1; pane <= 3; ++pane) {
        const auto& [key, label] = indicators[pane - 1];
        const wxString text = wxGetKeyState(key) ? label : "";
        if (status->GetStatusText(pane) != text) status->SetStatusText(text, pane);
    }
}

void CMainFrame::SetClient(wxWindow* client)
{
    client->Reparent(this);
    SendSizeEvent();
}

void CMainFrame::OnClose(wxCloseEvent& event)
{
    if (m_hooks.mayClose && !m_hooks.mayClose() && event.CanVeto()) {
        event.Veto();  // the user kept the program running: frame and tray icon stay
        return;
    }
    m_indicatorTimer.Stop();
    if (m_tray) m_tray->Remove();
    Destroy();
}

void CMainFrame::OnIconize(wxIconizeEvent& event)
{
    // Without a tray to click on, a hidden window could never come back: then it stays minimised.
    if (event.IsIconized() && TrayOnMinimize() && CTrayIcon::TrayAvailable()) {
        Hide();
        return;
    }
    event.Skip();
}

bool CMainFrame::HiddenInTray() const { return !IsShown(); }

void CMainFrame::RestoreFromTray()
{
    if (!TrayOnMinimize()) return;
    Show();
    Iconize(false);
    Raise();
    SetFocus();
}

void CMainFrame::OnAbout()
{
    CAboutDlg about(this);
    about.ShowModal();
}
