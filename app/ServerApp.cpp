// Start-up in its steps, each failure with its text and log flag, and the shutdown that undoes it.
#include "app/ServerApp.h"

#include <cerrno>

#include "core/TextHelpers.h"

CServerApp::CServerApp(ServerAppParts parts) : m_parts(std::move(parts)) {}

CServerApp::~CServerApp() = default;

void CServerApp::Report(const std::string& text, bool log)
{
    m_parts.prompts->ReportMessage(text, log);
}

bool CServerApp::InitInstance(const std::string& commandLine)
{
    if (!ReadCommandLine(commandLine)) return false;
    if (!TakeInstanceLock()) return false;
    if (!m_parts.services->CreateLogFolder()) Report(kTextNoLogFolder, false);
    if (!StartServices()) return false;
    if (!CreateDocument()) return false;
    m_parts.host->ShowMainWindow();
    m_parts.log(FormatText("Server Startup: %s %s - %s", "Quendal", "GIFTVexo", kVersionTag));
    return true;
}

bool CServerApp::ReadCommandLine(const std::string& commandLine)
{
    const CommandLineFlags flags = ParseCommandLine(commandLine);
    m_bStartedAsService = flags.startedAsService;
    if (!flags.deviceIdGiven) return true;
    m_strDeviceId = flags.deviceId;
    if (m_strDeviceId.empty()) {
        Report(kTextDeviceIdMissing, false);
        return false;
    }
    m_bStartedByLauncher = true;
    return true;
}

// The own kind's lock, then a probe of the other kind's; the service instance is refused silently.
bool CServerApp::TakeInstanceLock()
{
    const char* own = m_bStartedAsService ? kServiceInstanceName : kDesktopInstanceName;
    const char* other = m_bStartedAsService ? kDesktopInstanceName : kServiceInstanceName;
    bool otherRunning = false;
    std::string finding;
    if (m_instanceLock.Acquire(m_parts.lockFolder, own)) {
        otherRunning = CInstanceLock::IsHeldElsewhere(m_parts.lockFolder, other, finding);
        if (!otherRunning) return true;
    } else {
        finding = m_instanceLock.GetFinding();
    }
    const bool heldByAnother = otherRunning || m_instanceLock.GetLastError() == EWOULDBLOCK;
    // Whoever holds the lock, or a file that is not ours in its place (planted in a shared lock
    // folder, say), would otherwise stop the start without a trace.
    m_parts.log(finding);
    m_instanceLock.Release();
    if (!m_bStartedAsService) {
        Report(otherRunning ? kTextOneInstanceService : kTextOneInstance, false);
    } else if (heldByAnother) {
        // Its manager's journal says why, with the folder as an absolute path.
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(m_parts.lockFolder, ec), ec);
        m_parts.prompts->WriteFailureLine(kFailureOtherInstance, "lock folder " + folder.string());
    } else {
        m_parts.prompts->WriteFailureLine(finding);
    }
    return false;
}

bool CServerApp::StartServices()
{
    IAppServices& services = *m_parts.services;
    std::string storeError;
    std::string note;
    if (!services.LoadParamSettings(storeError, note)) {
        Report("Failed ->" + storeError, true);
        return false;
    }
    if (!note.empty()) m_parts.log(note);
    m_parts.log(services.DumpParamSettings());
    std::string refusal;
    if (!services.StartCrypto(refusal)) {
        services.StopCrypto();
        ReportFailure(refusal, kTextCryptoFailed);
        return false;
    }
    if (!services.InitializeSspi(refusal)) {
        services.ReleaseSspi();
        ReportFailure(refusal, kTextSspiFailed);
        return false;
    }
    return true;
}

// The line naming the file at fault, when there is one, then the step's own text.
void CServerApp::ReportFailure(const std::string& refusal, const char* text)
{
    if (!refusal.empty()) Report(refusal, true);
    Report(text, true);
}
bool CServerApp::CreateDocument()
{
    CommandLineFlags flags;
    flags.startedAsService = m_bStartedAsService;
    flags.startedByLauncher = m_bStartedByLauncher;
    flags.deviceId = m_strDeviceId;
    ZorvikViewOptions options = m_parts.viewOptions;
    options.startedAsService = m_bStartedAsService;
    options.startedByLauncher = m_bStartedByLauncher;
    options.deviceId = m_strDeviceId;
    m_view = std::make_unique<CZorvikView>(*m_parts.host, *m_parts.prompts, options, m_parts.makeViewParts(flags));
    if (!m_parts.host->CreateMainWindow(*m_view)) {
        // Without a line here the program would end without a trace of why.
        Report(kTextDocumentFailed, true);
        m_view.reset();
        return false;
    }
    if (m_bStartedAsService) {
        // Nobody can restart the interfaces of a service: one that cannot serve ends, and its
        // service manager starts it again.
        m_view->SetStartFinishedHandler([this](bool running) {
            if (running) return;
            if (m_bStartedByLauncher) m_view->StopLauncherChannel();
            m_parts.host->Quit(1);
        });
    }
    m_view->OnInitialUpdate();
    return true;
}

bool CServerApp::CloseMainWindow()
{
    if (!m_view) return true;
    return m_view->OnStopInterfaces() == kCloseAgreed;
}

int CServerApp::ExitInstance(int exitStatus)
{
    m_view.reset();  // the main window is gone by now; its interfaces have stopped
    m_parts.services->ReleaseSspi();
    m_parts.services->StopCrypto();
    m_instanceLock.Release();
    m_parts.log(kTextShutdown);
    return exitStatus;
}
