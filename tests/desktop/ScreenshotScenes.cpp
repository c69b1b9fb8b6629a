// Demonstration data for the screenshots: a configured merchant, lanes with descriptions, the
// real traffic view running on stand-in interfaces with a few transactions, the question the
// program asks when lanes are still connected, and the About box.
#include "tests/desktop/ScreenshotScenes.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/LanesFile.h"
#include "app/MessageCountdown.h"
#include "app/ZorvikView.h"
#include "app/desktop/AboutDialog.h"
#include "app/desktop/DesktopHost.h"
#include "app/desktop/DesktopPrompts.h"
#include "app/desktop/LaneDialogs.h"
#include "app/desktop/MainFrame.h"
#include "app/desktop/SetupDialog.h"
#include "core/Globals.h"
#include "core/ParamSettingsStore.h"
#include "tests/desktop/FakeInterfaces.h"

namespace screenshots {
namespace {

// Builds the windows for each screenshot, lets them draw and hands their screen rectangle to a
// capture callback. AllScenes first stores the demonstration parameters that the scenes share,
// then returns names with functions to be run later, one after another. Each scene destroys its
// windows before it returns, so the next picture starts with an empty display. All waiting goes
// through Pump, which needs an active event loop.
const wxPoint kOrigin(40, 40);

void StoreDemoParameters(const std::filesystem::path& folder)
{
    // The path is set before the settings are handed over, so the store already points at the work
    // folder when they arrive.
    g_paramSettingsStore.SetMediumPath(folder / "ZorvikParams.dat");
    CParamSettings settings;
    settings.SetDefaults();
    const std::pair<int, const char*> values[] = {{1, "TERM0042"}, {2, "K3y-Demo-9921"}, {3, "Y"}, {4, "lane-pass"},
                                                  {5, "N"},        {6, "Y"},             {7, "Y"}, {8, "4"},
                                                  {10, "12$345$7"}};
    // Overrides the defaults for the listed numbers only; parameter 9, for one, keeps its default.
    for (const auto& [number, value] : values) settings.m_params.m_map[number].SetValue(value);
    g_paramSettingsStore.SetParamSettings(settings);
}

void CloseAll()
{
    for (wxWindow* window : wxTopLevelWindows) window->Destroy();
    // Destroy only marks a top-level window for deletion, and the loop deletes it later; without
    // this run the old windows could still be there for the next scene.
    Pump(200);
}

// The frame with the running view, three lanes connected and a few transactions shown.
class RunningProgram {
public:
    RunningProgram()
    {
        m_fakes.connections = 3;
        m_view = std::make_unique<CZorvikView>(m_host, m_prompts, desktop_test::FakeInterfaces::QuickOptions(), m_fakes.Parts());
        m_host.SetCloseHandler([this] { return m_view->OnStopInterfaces() == kCloseAgreed; });
        m_host.CreateMainWindow(*m_view);
        m_host.GetFrame()->Move(kOrigin);
        m_host.ShowMainWindow();
        m_view->OnInitialUpdate();
        // Waits at most about a second (50 rounds of 20 ms) and stops early once the interfaces
        // run.
        for (int i = 0; i < 50 && m_view->GetState() != InterfaceState::Running; ++i) Pump(20);
        for (int transaction = 0; transaction < 3; ++transaction) {
            // The events come from a thread other than the windows' one. Joining it first means
            // both calls are done before the loop runs and the view can show them.
            std::thread([events = m_fakes.events] {
                events->OnAuthRequestSent();
                events->OnAuthResponseReceived();
            }).join();
            Pump(50);
        }
        Pump(300);
    }
    ~RunningProgram()
    {
        // With lanes still connected the close would raise the question and wait for an answer
        // that nobody gives here, so the count drops to zero first.
        m_fakes.connections = 0;
        if (m_host.GetFrame()) m_host.GetFrame()->Close();
        Pump(100);
        // The view goes before the remaining windows are destroyed, and before the host, prompts
        // and interfaces it was built with, which are declared above it.
        m_view.reset();
        CloseAll();
    }
    CMainFrame& Frame() { return *m_host.GetFrame(); }

private:
    CLanesFile m_lanes{kLanesFileName, [](const std::string&) {}};
    CDesktopHost m_host{m_lanes};
    CDesktopPrompts m_prompts{[](const std::string&) {}};
    desktop_test::FakeInterfaces m_fakes;
    std::unique_ptr<CZorvikView> m_view;
};

void MainWindowScene(const Capture& capture)
{
    RunningProgram program;
    capture(program.Frame().GetScreenRect());
}

void MessageDialogScene(const Capture& capture)
{
    RunningProgram program;
    // The question runs its own loop: the picture is taken from inside it, then "No" keeps running.
    wxTimer shoot;
    shoot.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        capture(program.Frame().GetScreenRect());
        for (wxWindow* window : wxTopLevelWindows) {
            if (window->GetName() != "PleaseWait") continue;
            // Answers the question as a click on No would, through the button's own handler. The
            // close is then refused and the frame survives until RunningProgram's destructor
            // closes it.
            wxCommandEvent no(wxEVT_BUTTON, kButtonNo);
            no.SetEventObject(window->FindWindow(kButtonNo));
            window->FindWindow(kButtonNo)->GetEventHandler()->ProcessEvent(no);
        }
    });
    // Started before Close, which returns only after the question is answered; the 700 ms leave
    // the question time to appear and be drawn.
    shoot.StartOnce(700);
    program.Frame().Close();
}

// A dialog shown on its own, as modeless, for its picture.
void ShowAndCapture(wxTopLevelWindow& window, const Capture& capture)
{
    window.Move(kOrigin);
    window.Show();
    Pump(500);
    capture(window.GetScreenRect());
    // Callers create the window with new and leave it to this call, so the reference must not be
    // used afterwards.
    CloseAll();
}

void LaneSetupScene(const Capture& capture)
{
    CLanesFile lanes(kLanesFileName, [](const std::string&) {});
    // Written before the dialog is built, so the descriptions are there to read. Lane 7 of
    // parameter 10 is left without one.
    lanes.WriteLanesFile({{"12", "Front counter"}, {"345", "Drive through"}});
    auto* setup = new CLaneSetupDlg(nullptr, lanes);
    setup->List().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ShowAndCapture(*setup, capture);
}

void SetupDialogScene(const Capture& capture)
{
    CLanesFile lanes(kLanesFileName, [](const std::string&) {});
    // The local lanes object outlives the dialog, which ShowAndCapture destroys before it returns.
    ShowAndCapture(*new CSetupParametersDlg(nullptr, lanes), capture);
}

void AboutDialogScene(const Capture& capture) { ShowAndCapture(*new CAboutDlg(nullptr), capture); }

}  // namespace

// Runs the active event loop for at least the given time: waiting events first, then queued and
// idle work, where redrawing and deferred deletion get their turn. The final wait of up to 10 ms
// keeps the loop from spinning when nothing happens.
void Pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (std::chrono::steady_clock::now() < end) {
        while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        loop->ProcessIdle();
        loop->DispatchTimeout(10);
    }
}

std::vector<Scene> AllScenes(const std::filesystem::path& workFolder)
{
    // Runs when the list is made, not when a scene runs, so the parameters are in place before the
    // first window is built.
    StoreDemoParameters(workFolder);
    return {{"main-window", MainWindowScene},
            {"setup-dialog", SetupDialogScene},
            {"lane-setup", LaneSetupScene},
            {"about-dialog", AboutDialogScene},
            {"message-dialog", MessageDialogScene}};
}

}  // namespace screenshots
