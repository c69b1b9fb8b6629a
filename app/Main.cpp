// The program's entry: "params ..." for the merchant's values, else the service instance
// ("/started_as_service") or the desktop instance, chosen before any toolkit call.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/CoreDumpGuard.h"
#include "app/HeadlessHost.h"
#include "app/ParamsCommand.h"
#include "app/ServiceInstance.h"
#include "app/ServiceSettings.h"
#include "core/Logger.h"
#include "gateway/ProcessorSettings.h"
#ifdef ZORVIK_WITH_DESKTOP
#include "app/desktop/DesktopInstance.h"
#endif

namespace {

constexpr const char* kSettingsFile = "ZorvikServer.conf";

// Besides the program's switches, an argument names the settings file.
std::string SettingsFileOf(const std::vector<std::string>& arguments)
{
    std::string file = kSettingsFile;
    for (const std::string& argument : arguments) {
        if (argument.rfind("--settings=", 0) == 0) return argument.substr(11);
        if (argument != kSwitchStartedAsService && argument.rfind(kSwitchDeviceId, 0) != 0) file = argument;
    }
    return file;
}

bool LoadSettings(const std::string& file, ServiceSettings& settings)
{
    std::string error;
    if (LoadServiceSettings(file, settings, error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

// Before the first secret is read: the parameter set, the key container, the first request.
void ApplyCoreDumpSetting(const ServiceSettings& settings)
{
    const std::string error = GuardAgainstCoreDumps(settings.allowCoreDumps);
    if (!error.empty()) Log(GetLogger(), "Core dumps could not be disabled: %s", error.c_str());
    if (settings.allowCoreDumps) Log(GetLogger(), "Core dumps are allowed (allow_core_dumps): a dump holds card data and keys");
}

int RunParams(std::vector<std::string> arguments)
{
    std::string file = kSettingsFile;
    std::vector<std::string> rest;
    for (const std::string& argument : arguments) {
        if (argument.rfind("--settings=", 0) == 0) {
            file = argument.substr(11);
        } else {
            rest.push_back(argument);
        }
    }
    ServiceSettings settings;
    if (!LoadSettings(file, settings)) return 2;
    return RunParamsCommand(rest, settings, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread starts, so that only the loop's signalfd receives the stop signals.
    CHeadlessHost::BlockStopSignals();
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "params") return RunParams({arguments.begin() + 1, arguments.end()});

    ServiceSettings settings;
    if (!LoadSettings(SettingsFileOf(arguments), settings)) return 2;
    g_strProcessorHost.Set(settings.processorHost);
    g_strProcessorPort.Set(settings.processorPort);
    g_strServiceNamespaceUri.Set(settings.serviceNamespaceUri);
    ApplyLogSettings(settings);
    ApplyCoreDumpSetting(settings);

    const std::string commandLine = JoinCommandLine(arguments);
    if (ParseCommandLine(commandLine).startedAsService) return RunServiceInstance(commandLine, settings);
#ifdef ZORVIK_WITH_DESKTOP
    return RunDesktopInstance(commandLine, settings, argc, argv);
#else
    std::fprintf(stderr, "This build has no desktop window: start the service instance with %s.\n", kSwitchStartedAsService);
    return 2;
#endif
}
