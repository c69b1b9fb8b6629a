// The headless service instance: start-up, the interfaces (processor gateway, then the
// point-of-sale server), a wait for SIGTERM or SIGINT, and the orderly stop and shutdown.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ServiceSettings.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "gateway/ProcessorInterface.h"
#include "gateway/ProcessorSettings.h"
#include "gateway/SspiProvider.h"
#include "server/TcpIpServer.h"

namespace {

constexpr const char* kSettingsFile = "ZorvikServer.conf";
constexpr const char* kVersionTag = "5.00.05-0001";

// Prompts of the service instance only log (when asked to) and take their default.
void ReportMessage(const std::string& text, bool log)
{
    if (log) Log(GetLogger(), "%s", text.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
}

bool StartUp(const ServiceSettings& settings)
{
    std::error_code ec;
    std::filesystem::create_directory("NORVANE_LOGS", ec);
    if (ec) ReportMessage("Unable to create Log Directory - logging disabled!", false);

    g_paramSettingsStore.SetMediumPath(settings.paramFile);
    if (!g_paramSettingsStore.LoadParamSettings()) {
        CStoreError error;
        g_paramSettingsStore.GetLastError(error);
        ReportMessage("Failed ->" + error.GetText(), true);
        return false;
    }
    CParamSettings loaded;
    g_paramSettingsStore.GetParamSettings(loaded);
    Log(GetLogger(), "%s", loaded.Dump().c_str());

    g_cryptoService.Configure(settings.crypto);
    if (!g_cryptoService.StartCrypto()) {
        g_cryptoService.StopCrypto();
        ReportMessage("Could Not Start Crypto API \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!", true);
        return false;
    }
    g_sspiProvider.SetCaFile(settings.caFile);
    if (!g_sspiProvider.Initialize()) {
        g_sspiProvider.Release();
        ReportMessage("Could Not Start SSPI \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!", true);
        return false;
    }
    Log(GetLogger(), "Server Startup: %s %s - %s", "Quendal", "GIFTVexo", kVersionTag);
    return true;
}

void ShutDown()
{
    g_sspiProvider.Release();
    g_cryptoService.StopCrypto();
    Log(GetLogger(), "Server Shutdown . . .");
}

int WaitForStopSignal()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    int received = 0;
    sigwait(&signals, &received);
    return received;
}

// The interfaces in the traffic view's order; the service takes "No" at a failed processor start.
int RunInterfaces(const ServiceSettings& settings)
{
    g_transactionQueue.RemoveAll();
    ProcessorInterfaceOptions processorOptions;
    processorOptions.startedAsService = true;
    processorOptions.reportMessage = [](const std::string& text, bool log, bool) { ReportMessage(text, log); };
    processorOptions.maxCallsInFlight = static_cast<std::size_t>(settings.processorWorkers);
    CProcessorInterface processor(processorOptions);
    if (!processor.Start()) {
        // The desktop would ask whether to retry; the service takes "No" and logs why, since it
        // shows nobody the question.
        ReportMessage(processor.GetLastErrorText(), true);
        processor.Stop();
        Log(GetLogger(), "Interfaces Stopped.");
        return 1;
    }
    TcpIpServerOptions serverOptions;
    serverOptions.listenAddress = settings.listenAddress;
    serverOptions.port = settings.port;
    serverOptions.onQueued = NotifyTransactionQueued;
    ApplyServerSettings(settings, serverOptions);
    auto server = std::make_unique<CTcpIpServer>(serverOptions);
    if (const int result = server->Start(); result != 0) {
        ReportMessage("Failed to start TCP/IP Server(9100)!", false);
        server.reset();
        processor.Stop();
        Log(GetLogger(), "Failed to initialize TCP/IP Server (9100) interface return code: %d.", result);
        return 1;
    }
    Log(GetLogger(), "Listening on %s:%d", settings.listenAddress.c_str(), server->GetBoundPort());
    const int signal = WaitForStopSignal();
    Log(GetLogger(), "Stop requested (signal %d)", signal);
    if (server->Stop() == 1) ReportMessage("Error Stopping TCP/IP Accept thread!", false);
    server.reset();
    processor.Stop();
    Log(GetLogger(), "Interfaces Stopped.");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Block the stop signals before any thread starts, so that only sigwait receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Besides the program's switches, an argument names the settings file.
    std::string settingsFile = kSettingsFile;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument != "/started_as_service" && argument.rfind("/device_id=", 0) != 0) settingsFile = argument;
    }
    ServiceSettings settings;
    std::string error;
    if (!LoadServiceSettings(settingsFile, settings, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    g_strProcessorHost.Set(settings.processorHost);
    g_strProcessorPort.Set(settings.processorPort);
    g_strServiceNamespaceUri.Set(settings.serviceNamespaceUri);

    ApplyLogSettings(settings);
    int result = 1;
    if (StartUp(settings)) result = RunInterfaces(settings);
    ShutDown();
    return result;
}
