// Start-up in its steps, each failure with its text and log flag, and the shutdown that undoes it.
#include "app/ServerApp.h"

#include <cerrno>
#include <cstring>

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
    bool folderUnusable = false;
    if (m_instanceLock.Acquire(m_parts.lockFolder, own)) {
        otherRunning = CInstanceLock::IsHeldElsewhere(m_parts.lockFolder, other);
        if (!otherRunning) return true;
    } else if (m_instanceLock.GetLastError() != EWOULDBLOCK) {
        // Not another instance: a lock folder that cannot be used would otherwise leave no trace.
        const std::string line = FormatText("Cannot use the lock folder %s: %s", m_parts.lockFolder.c_str(),
                                            std::strerror(m_instanceLock.GetLastError()));
        m_parts.log(line);
        m_parts.prompts->WriteFailureLine(line);
        folderUnusable = true;
    }
    m_instanceLock.Release();
    if (!m_bStartedAsService) {
        Report(otherRunning ? kTextOneInstanceService : kTextOneInstance, false);
    } else if (!folderUnusable) {
        // Silent in the log, as a service's second start always was; its manager's journal says why.
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(m_parts.lockFolder, ec), ec);
        m_parts.prompts->WriteFailureLine(kFailureOtherInstance, "lock folder " + folder.string());
    }
    return false;
}

bool CServerApp::StartServices()
{
    IAppServices& services = *m_parts.services;
    std::string storeError;
    if (!services.LoadParamSettings(storeError)) {
        Report("Failed ->" + storeError, true);
        return false;
    }
    m_parts.log(services.DumpParamSettings());
    if (!services.StartCrypto()) {
        services.StopCrypto();
        Report(kTextCryptoFailed, true);
        return false;
    }
    if (!services.InitializeSspi()) {
        const std::string reason = services.GetSspiErrorText();
        services.ReleaseSspi();
        m_parts.prompts->ReportMessage(kTextSspiFailed, true, 0, reason.empty() ? "" : "the TLS layer: " + reason);
        return false;
    }
    return true;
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
