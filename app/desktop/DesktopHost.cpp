// Model changes arrive on the user-interface thread (the view changes its model only there); a
// change from elsewhere is posted over, so no widget is ever touched from another thread.
#include "app/desktop/DesktopHost.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "app/HeadlessHost.h"
#include "app/ServerApp.h"
#include "app/ZorvikView.h"
#include "app/desktop/MainFrame.h"
#include "app/desktop/SetupDialog.h"
#include "app/desktop/TrafficList.h"

namespace {

constexpr std::chrono::milliseconds kSignalPoll{200};

}  // namespace

CDesktopHost::CDesktopHost(const CLanesFile& lanesFile) : m_lanesFile(lanesFile)
{
    const sigset_t signals = StopSignals();
    m_signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without the descriptor the blocked signals would never arrive: let them end the process.
    if (m_signalFd < 0) pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

CDesktopHost::~CDesktopHost()
{
    EndTasks();
    for (auto& [id, timer] : m_timers) timer->Stop();
    m_timers.clear();
    m_stoppedTimers.clear();
    DetachFrame();
    while (m_busyCursors > 0 && wxIsBusy()) {
        wxEndBusyCursor();
        --m_busyCursors;
    }
    if (m_signalFd >= 0) close(m_signalFd);
}

void CDesktopHost::ReadStopSignals()
{
    signalfd_siginfo info{};
    bool received = false;
    while (read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) received = true;
    if (received) RequestClose();
}

int CDesktopHost::Run()
{
    // The loop's own thread reads the stop signals, so they join the events in order.
    const int signalTimer = m_signalFd >= 0 ? StartTimer(kSignalPoll, [this] { ReadStopSignals(); }) : 0;
    if (m_frame) wxTheApp->OnRun();
    if (signalTimer) StopTimer(signalTimer);
    EndTasks();
    if (m_frame) {
        m_frame->Destroy();  // the loop ended some other way: the frame goes before the view
        DetachFrame();
    }
    return m_exitStatus;
}

void CDesktopHost::EndTasks()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
}

void CDesktopHost::PostTask(Task task)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_ended || !wxTheApp) return;
    wxTheApp->CallAfter([task = std::move(task)] { task(); });
}

int CDesktopHost::StartTimer(std::chrono::milliseconds interval, Task tick)
{
    const int id = m_nextTimer++;
    auto timer = std::make_unique<wxTimer>();
    timer->Bind(wxEVT_TIMER, [tick = std::move(tick)](wxTimerEvent&) { tick(); });
    timer->Start(static_cast<int>(interval.count()));
    m_timers[id] = std::move(timer);
    return id;
}

void CDesktopHost::StopTimer(int id)
{
    const auto found = m_timers.find(id);
    if (found == m_timers.end()) return;
    found->second->Stop();
    // A tick may stop its own timer: the object goes once the tick has returned, or with the host.
    m_stoppedTimers.push_back(std::move(found->second));
    m_timers.erase(found);
    if (wxTheApp) {
        wxTheApp->CallAfter([this, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.lock()) m_stoppedTimers.clear();
        });
    }
}

bool CDesktopHost::CreateMainWindow(CZorvikView& view)
{
    MainFrameHooks hooks;
    hooks.mayClose = [this] { return !m_onClose || m_onClose(); };
    hooks.onSetup = [this] { OpenSetup(); };
    hooks.trayTooltip = kVersionTag;
    m_frame = new CMainFrame(std::move(hooks));
    m_frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == m_frame) DetachFrame();
    });
    m_list = new CTrafficList(m_frame);
    m_frame->SetClient(m_list);
    wxTheApp->SetTopWindow(m_frame);
    m_view = &view;
    m_modelListener = view.GetModel().AddListener([this](CTrafficModel::Change) {
        if (wxIsMainThread()) ShowModel();
        else PostTask([this] { ShowModel(); });
    });
    ShowModel();
    return true;
}

// The view outlives the frame (the application deletes it at shutdown), never the other way.
void CDesktopHost::DetachFrame()
{
    if (m_view && m_modelListener) m_view->GetModel().RemoveListener(m_modelListener);
    m_modelListener = 0;
    m_view = nullptr;
    m_frame = nullptr;
    m_list = nullptr;
}

void CDesktopHost::ShowModel()
{
    if (!m_frame || !m_view) return;
    const CTrafficModel::Snapshot snapshot = m_view->GetModel().GetSnapshot();
    const wxString title = wxString::FromUTF8(snapshot.title);
    if (m_frame->GetTitle() != title) m_frame->SetTitle(title);
    m_list->ShowLines(snapshot.lines);
}

// Setup | Setup Information: OK restarts the interfaces, without asking about connected lanes.
void CDesktopHost::OpenSetup()
{
    if (m_view && RunSetupDialog(m_frame, m_lanesFile) && m_view) m_view->RestartInterfaces();
}

void CDesktopHost::ShowMainWindow()
{
    if (!m_frame) return;
    m_frame->Show();
    m_frame->Raise();
}

void CDesktopHost::RequestClose()
{
    PostTask([this] {
        if (m_frame) m_frame->Close();
    });
}

void CDesktopHost::Quit(int exitStatus)
{
    m_exitStatus = exitStatus;
    if (m_frame) {
        m_frame->Destroy();
        DetachFrame();
    }
    if (wxTheApp) wxTheApp->ExitMainLoop();
}

void CDesktopHost::SetWaitCursor(bool on)
{
    if (on) {
        wxBeginBusyCursor();
        ++m_busyCursors;
    } else if (m_busyCursors > 0) {
        wxEndBusyCursor();
        --m_busyCursors;
    }
}
