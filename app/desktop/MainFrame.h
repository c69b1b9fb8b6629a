// The program's one main window: menu, toolbar, status bar, the traffic list as its client, and
// the tray icon for its whole life. It closes only through the traffic view's veto path.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/frame.h>
#include <wx/timer.h>

class CTrayIcon;
class wxWindow;

struct MainFrameHooks {
    std::function<bool()> mayClose;  // asks the view; true once it has stopped the interfaces
    std::function<void()> onSetup;   // Setup | Setup Information
    std::string trayTooltip;         // the short version tag
};

class CMainFrame : public wxFrame {
public:
    // 32772 on the original menu; this toolkit's menu ids must stay below 32767.
    static constexpr int ID_SETUP_PARAMETERS = 32000;

    explicit CMainFrame(MainFrameHooks hooks);
    ~CMainFrame() override;

    void SetClient(wxWindow* client);  // the traffic list, sized to the frame
    CTrayIcon* Tray() const { return m_tray.get(); }
    void RestoreFromTray();            // the tray's double click, while parameter 7 is "Y"
    bool HiddenInTray() const;

private:
    void BuildMenu();
    void BuildToolBar();
    void BuildStatusBar();
    void OnClose(wxCloseEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnAbout();
    void RefreshIndicators();

    MainFrameHooks m_hooks;
    std::unique_ptr<CTrayIcon> m_tray;
    wxTimer m_indicatorTimer;
};
