// The interfaces' life cycle: start (launcher channel, configuration check, processor gateway with
// its retry question, point-of-sale server, status timer), stop with its waits, the close request,
// the title and the traffic lines. A close that comes while a start or stop runs is held.
#include "app/ZorvikView.h"

#include <thread>

#include "app/ConfigurationCheck.h"
#include "core/Globals.h"
#include "core/ParamSettings.h"
#include "core/TextHelpers.h"

// Posts the workers' traffic lines to the view while it exists; workers may outlive it.
class CZorvikView::EventSink : public IProcessorEvents, public std::enable_shared_from_this<EventSink> {
public:
    // Keeps plain pointers and owns neither object; Disconnect must therefore run before the view
    // or the host goes.
    EventSink(IShellHost& host, CZorvikView& view) : m_host(&host), m_view(&view) {}
    void OnAuthRequestSent() override { Post(kTextAuthRequestSent); }
    void OnAuthResponseReceived() override { Post(kTextAuthResponseReceived); }

    // User-interface thread; after it no line reaches the view and nothing more is posted.
    void Disconnect()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_host = nullptr;
        m_view = nullptr;
    }

private:
    // Any thread.
    void Post(const char* text)
    {
        // The lock is held across PostTask, so Disconnect cannot finish between the null check and
        // the post, and the host is still there when it is used. PostTask must therefore not run
        // the task at once, since Deliver takes the same lock.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_host == nullptr) return;
        // The task holds a shared reference, so the sink outlives the view while tasks are queued.
        // The text is captured as a pointer and must stay valid until the task has run.
        m_host->PostTask([self = shared_from_this(), text] { self->Deliver(text); });
    }
    // User-interface thread, like Disconnect.
    void Deliver(const char* text)
    {
        CZorvikView* view = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            view = m_view;
        }
        // Called without the lock, so workers can go on posting while the model's listeners run.
        // The view cannot vanish in between, because Disconnect runs on this same thread.
        if (view) view->AddTrafficLine(text);
    }

    std::mutex m_lock;  // guards m_host, m_view
    IShellHost* m_host;
    CZorvikView* m_view;
};

namespace {

constexpr const char* kTextConnecting = "Attempting to Connect to QUENDAL/KASTRELLA ...";
constexpr const char* kTextInitializingServer = "Initializing Client TCP/IP Interface....";
constexpr const char* kTextStoppingConnections = "Stopping New Client Connections ...";
constexpr const char* kTextStoppingProcessor = "Shutting down QUENDAL Interface ...";
constexpr const char* kTextStoppingClients = "Shutting down Clients...";

void WriteLog(CPrompts& prompts, const std::string& line)
{
    // Without a log function the line is dropped.
    if (prompts.GetLog()) prompts.GetLog()(line);
}

}  // namespace

// GetProcessorEvents reads m_host, m_options and m_sink, so these must be initialized before
// m_processor. Members are initialized in the order of their declaration in the class, not of this
// list; keep the two alike.
CZorvikView::CZorvikView(IShellHost& host, CPrompts& prompts, ZorvikViewOptions options, ZorvikViewParts parts)
    : m_host(host),
      m_prompts(prompts),
      m_options(std::move(options)),
      m_parts(std::move(parts)),
      m_sink(std::make_shared<EventSink>(host, *this)),
      m_processor(m_parts.makeProcessor(GetProcessorEvents()))
{
}

CZorvikView::~CZorvikView()
{
    // First of all, so that lines the workers send while the parts below are taken down no longer
    // reach the view. The channel is destroyed here in the body because it was given a pointer to
    // m_model, which must outlive it.
    m_sink->Disconnect();
    if (m_statusTimer != 0) m_host.StopTimer(m_statusTimer);
    m_pServer.reset();
    StopLauncherChannel();
    m_pipeThread.reset();
    m_processor.reset();
}

// The traffic lines are read by a window that shows them, or by the launcher through its channel;
// with neither, a worker's line would only wake the loop.
std::shared_ptr<IProcessorEvents> CZorvikView::GetProcessorEvents() const
{
    if (!m_host.ShowsTrafficLines() && !m_options.startedByLauncher) return nullptr;
    return m_sink;
}

void CZorvikView::OnInitialUpdate()
{
    // Posted rather than called, so the start runs as a task of its own on the user-interface
    // thread.
    m_host.PostTask([this] { StartInterfaces(); });
}

void CZorvikView::StartInterfaces()
{
    // A start is accepted only from Down; a second request during a start, or while running, does
    // nothing.
    if (m_state.load() != InterfaceState::Down) return;
    m_state = InterfaceState::Starting;
    m_host.PostTask([this] { ShowOffline(); });
    StartLauncherChannel();
    bool running = false;
    {
        // The inner block ends the progress display before FinishStart, which may call back and
        // ask for the close.
        auto progress = m_prompts.CreateProgressDisplay();
        m_host.SetWaitCursor(true);
        std::this_thread::sleep_for(m_options.startPause);
        running = RunStartSteps(*progress);
        m_host.SetWaitCursor(false);
    }
    FinishStart(running);
}

// Steps 4 to 11: false when the interfaces stay (or were put) down.
bool CZorvikView::RunStartSteps(IProgressDisplay& progress)
{
    // Nothing has been started yet when this check fails, so no stop is needed. The later steps
    // that fail run StopSteps themselves before they return false.
    if (!CheckConfiguration()) return false;
    g_transactionQueue.RemoveAll();
    // The parameter decides only whether this message appears; the processor is started either
    // way.
    if (GetParamValue(PARAM_NO_CONNECT_ON_STARTUP) != "Y") progress.SetMessage(kTextConnecting);
    // The processor comes before the server, so that no client is accepted until the processor has
    // started.
    if (!StartProcessor()) return false;
    progress.SetMessage(kTextInitializingServer);
    if (!StartServer()) return false;
    WriteLog(m_prompts, "TCP/IP Server (9100) initialized successfully.");
    WriteLog(m_prompts, FormatText("Listening on %s:%d", m_pServer->GetListenAddress().c_str(), m_pServer->GetBoundPort()));
    // Started last, when the server exists; the id is kept so that StopSteps can end the timer.
    m_statusTimer = m_host.StartTimer(m_options.statusInterval, [this] { UpdateStatusLine(); });
    WriteLog(m_prompts, "Interfaces initialized successfully.");
    return true;
}

bool CZorvikView::StartProcessor()
{
    // The retry question's default is No for a service and Yes otherwise, since a Yes given with
    // nobody present would repeat the loop endlessly.
    const int defaultAnswer = m_options.startedAsService ? IDNO : IDYES;
    while (!m_host.RunWhileHandlingEvents([this] { return m_processor->Start(); })) {
        const std::string reason = m_processor->GetLastErrorText();
        // Nobody sees the question in the service instance: its log says why it stopped.
        if (m_prompts.IsQuiet()) WriteLog(m_prompts, reason);
        m_prompts.WriteFailureLine(kFailureProcessorStart, reason);
        if (m_prompts.AskYesNo(reason + "\r\n   Retry?", defaultAnswer) == IDNO) {
            // The server does not exist yet at this point; StopSteps skips its parts and still
            // stops the processor.
            StopSteps();
            return false;
        }
    }
    return true;
}

bool CZorvikView::StartServer()
{
    // An empty factory gives a null server, which takes the same path as a failed creation.
    if (!m_pServer) m_pServer = m_parts.makeServer ? m_parts.makeServer() : nullptr;
    if (!m_pServer) {
        StopSteps();
        m_prompts.ReportMessage("Failed to Allocate memory for TCP/IP Server!", true);
        return false;
    }
    if (const int result = m_pServer->Start(); result != 0) {
        // Built before the reset below, because it reads the address from the server.
        const std::string detail = FormatText("return code %d, listening on %s", result, m_pServer->GetListenAddress().c_str());
        m_prompts.ReportMessage("Failed to start TCP/IP Server(9100)!", false, 0, detail);
        // Dropped before StopSteps, which then neither stops accepting nor waits for connections
        // on a server that did not start.
        m_pServer.reset();
        StopSteps();
        WriteLog(m_prompts, FormatText("Failed to initialize TCP/IP Server (9100) interface return code: %d.", result));
        return false;
    }
    return true;
}

void CZorvikView::FinishStart(bool running)
{
    // Set before the callback and the held close, so that both meet the final state;
    // OnStopInterfaces would hold the close again if it still saw Starting.
    m_state = running ? InterfaceState::Running : InterfaceState::Down;
    if (m_onStartFinished) m_onStartFinished(running);
    if (m_bClosePending) {
        // Cleared before the request, so one held close is asked for once.
        m_bClosePending = false;
        m_host.RequestClose();
    }
}

void CZorvikView::StartLauncherChannel()
{
    // A channel that fails to start is logged and reported, but the interfaces start without it.
    // The code is -1 when there is no channel object to ask.
    if (!m_options.startedByLauncher) return;
    if (m_pipeThread && m_pipeThread->IsStarted()) return;  // lives across restarts
    if (!m_pipeThread && m_parts.makeLauncherChannel) {
        m_pipeThread = m_parts.makeLauncherChannel(LauncherChannelContext{&m_model, m_options.deviceId, m_options.startedAsService});
    }
    if (m_pipeThread && m_pipeThread->Start()) return;
    const int code = m_pipeThread ? m_pipeThread->GetLastErrorCode() : -1;
    const std::string line = FormatText("Failed to initialize Pipe Server. Interface return code: %d.", code);
    WriteLog(m_prompts, line);
    m_prompts.WriteFailureLine(line);
}

void CZorvikView::StopLauncherChannel()
{
    // Stops the channel but keeps the object, so a later StartLauncherChannel can start it again.
    if (m_pipeThread) m_pipeThread->Stop();
}

bool CZorvikView::CheckConfiguration()
{
    CParamSettings current;
    g_paramSettingsStore.GetParamSettings(current);
    switch (CheckParamConfiguration(current)) {
    case ConfigurationState::Configured:
        return true;
    case ConfigurationState::NotSet:
        m_prompts.ReportMessage(kTextConfigurationNotSet, true);
        return false;
    case ConfigurationState::VersionProblem:
        m_prompts.ReportMessage(kTextConfigurationProblem, true);
        return false;
    }
    // Reached only for a value outside the three cases; it counts as not configured.
    return false;
}

void CZorvikView::StopInterfaces()
{
    // Allowed from Running and also from Down, where the steps run again without a server or
    // timer.
    if (m_state.load() == InterfaceState::Starting || m_state.load() == InterfaceState::Stopping) return;
    m_state = InterfaceState::Stopping;
    StopSteps();
    m_state = InterfaceState::Down;
    if (m_bClosePending) {
        m_bClosePending = false;
        m_host.RequestClose();
    }
}

// Shared by a normal stop and a failed start, so the server and the timer may be missing. New
// connections end first, then the processor, then the live clients; the server is destroyed only
// after its connections are gone. The caller sets m_state.
void CZorvikView::StopSteps()
{
    if (m_statusTimer != 0) m_host.StopTimer(m_statusTimer);
    // Zero means no timer, so a second stop or the destructor does not stop the same id twice.
    m_statusTimer = 0;
    auto progress = m_prompts.CreateProgressDisplay();
    m_host.SetWaitCursor(true);
    progress->SetMessage(kTextStoppingConnections);
    // A result of 1 is reported, and the stop goes on regardless.
    if (m_pServer && m_pServer->StopAccepting() == 1) m_prompts.ReportMessage("Error Stopping TCP/IP Accept thread!", true);
    progress->SetMessage(kTextStoppingProcessor);
    m_processor->Stop();
    progress->SetMessage(kTextStoppingClients);
    if (m_pServer) {
        m_pServer->SetGoingDown();
        WaitForConnections();
        m_pServer.reset();
    }
    WriteLog(m_prompts, "Interfaces Stopped.");
    m_host.SetWaitCursor(false);
}

// Until no connection is live, then a grace period in which a live count is waited out again.
void CZorvikView::WaitForConnections()
{
    // No time limit here: the calling thread stays in this loop until the count reaches 0.
    const auto step = m_options.stopStep;
    while (m_pServer->GetConnectionCount() != 0) std::this_thread::sleep_for(step);
    // Fixed once, after the first wait; time spent waiting for a late connection uses up the grace
    // period too.
    const auto graceEnd = std::chrono::steady_clock::now() + m_options.stopGrace;
    while (std::chrono::steady_clock::now() < graceEnd) {
        while (m_pServer->GetConnectionCount() > 0) std::this_thread::sleep_for(step);
        // Sleeps no longer than what is left: with a step of 100 ms and a grace of 250 ms, the
        // sleeps are about 100, 100 and 50 ms. If the end has already passed, the negative
        // duration returns at once.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, graceEnd - std::chrono::steady_clock::now()));
    }
}

void CZorvikView::RestartInterfaces()
{
    // Ignored during a start or stop. From Running or Down, StopInterfaces leaves the state at
    // Down, which StartInterfaces requires.
    if (m_state.load() != InterfaceState::Running && m_state.load() != InterfaceState::Down) return;
    StopInterfaces();
    StartInterfaces();
}

// Decides a close request: held during a start or stop, vetoed by a No to the question, otherwise
// agreed after a full stop. A veto leaves the state and the interfaces as they were.
int CZorvikView::OnStopInterfaces()
{
    const InterfaceState state = m_state.load();
    if (state == InterfaceState::Starting || state == InterfaceState::Stopping) {
        m_bClosePending = true;  // made once the running start has ended
        return kCloseHeld;
    }
    // Asked only while clients are connected; with no server the count is 0 and the close goes
    // ahead without a question.
    if (GetConnectionCount() > 0 && m_prompts.AskYesNo(kTextCloseQuestion, IDYES) == IDNO) return kCloseVetoed;
    m_state = InterfaceState::Stopping;
    StopSteps();
    m_state = InterfaceState::Down;
    m_bClosePending = false;  // a close that came meanwhile is this one
    // The channel ends only with the close or the destructor; StopInterfaces leaves it running so
    // that the launcher keeps it through a restart.
    if (m_options.startedByLauncher) StopLauncherChannel();
    return kCloseAgreed;
}

int CZorvikView::GetConnectionCount() const
{
    return m_pServer ? m_pServer->GetConnectionCount() : 0;
}

void CZorvikView::UpdateStatusLine()
{
    // A tick without a server leaves the title as it is.
    if (!m_pServer) return;
    m_model.SetTitle(FormatRunningTitle(g_transactionQueue.GetCount(), m_pServer->GetConnectionCount(),
                                        std::chrono::system_clock::now()));
}

void CZorvikView::AddTrafficLine(const std::string& text)
{
    m_model.AddTrafficLine(text);
}

void CZorvikView::ShowOffline()
{
    m_model.SetTitle(kOfflineTitle);
}
