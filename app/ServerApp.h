// The application object: start-up (command line, single-instance locks, log folder, parameters,
// crypto service, security provider, the document with its view and main window) and shutdown,
// which gives back what start-up took and always logs "Server Shutdown . . .".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/AppServices.h"
#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/Prompts.h"
#include "app/ShellHost.h"
#include "app/VersionTag.h"
#include "app/ZorvikView.h"

// Texts of start-up and shutdown.
inline constexpr const char* kTextDeviceIdMissing = "Helmsar Device Id is missing from command line!";
inline constexpr const char* kTextOneInstance = "Only one instance of Zorvik Quendal GIFTVexo may be run at a time!";
inline constexpr const char* kTextOneInstanceService =
    "Only one instance of Zorvik Quendal GIFTVexo may be run at a time! The other instance is running as a Service.";
inline constexpr const char* kTextNoLogFolder = "Unable to create Log Directory - logging disabled!";
inline constexpr const char* kTextCryptoFailed =
    "Could Not Start Crypto API \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!";
inline constexpr const char* kTextSspiFailed =
    "Could Not Start SSPI \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!";
inline constexpr const char* kTextDocumentFailed = "Failed to create the main window - start-up ended!";
inline constexpr const char* kTextShutdown = "Server Shutdown . . .";
inline constexpr const char* kApplicationName = "ZorvikQuendalIP_ZEDU50";

struct ServerAppParts {
    IShellHost* host = nullptr;
    CPrompts* prompts = nullptr;
    std::unique_ptr<IAppServices> services;
    std::filesystem::path lockFolder = ".";
    ShellLog log;
    // Makes the view's parts once the flags are known (the program's: the real gateway and server).
    std::function<ZorvikViewParts(const CommandLineFlags&)> makeViewParts;
    ZorvikViewOptions viewOptions;  // the flags are filled in by start-up
};

class CServerApp {
public:
    explicit CServerApp(ServerAppParts parts);
    ~CServerApp();
    CServerApp(const CServerApp&) = delete;
    CServerApp& operator=(const CServerApp&) = delete;

    // Start-up on the user-interface thread; true lets the loop run. After false, ExitInstance.
    bool InitInstance(const std::string& commandLine);
    // Shutdown; runs after a failed start-up too. Returns the exit status given.
    int ExitInstance(int exitStatus);
    // The main window's close path: asks the view; true when it agreed and the loop may end.
    bool CloseMainWindow();

    bool m_bStartedAsService = false;
    bool m_bStartedByLauncher = false;
    std::string m_strDeviceId;

    CZorvikView* GetView() { return m_view.get(); }
    bool HoldsInstanceLock() const { return m_instanceLock.IsHeld(); }

private:
    bool ReadCommandLine(const std::string& commandLine);
    bool TakeInstanceLock();
    bool StartServices();
    bool CreateDocument();
    void Report(const std::string& text, bool log);
    void ReportFailure(const std::string& refusal, const char* text);

    ServerAppParts m_parts;
    CInstanceLock m_instanceLock;  // m_hInstanceMutex: held while the program runs
    std::unique_ptr<CZorvikView> m_view;
};
