// The program's entry: --help and --version, "params ..." for the merchant's values, else the
// service instance ("/started_as_service") or the desktop instance, chosen before any toolkit call.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/CoreDumpGuard.h"
#include "app/FailureLine.h"
#include "app/HeadlessHost.h"
#include "app/ParamsCommand.h"
#include "app/ServiceInstance.h"
#include "app/ServiceSettings.h"
#include "app/VersionTag.h"
#include "core/Logger.h"
#include "gateway/ProcessorSettings.h"
#include "zorvik_build_id.h"
#ifdef ZORVIK_WITH_DESKTOP
#include "app/ProgramModule.h"
#include "app/desktop/DesktopInstance.h"
#endif

namespace {

bool LoadSettings(const ProgramArguments& program, ServiceSettings& settings)
{
    std::string error;
    const SettingsFile kind = program.settingsNamed ? SettingsFile::Named : SettingsFile::Optional;
    if (LoadServiceSettings(program.settingsFile, settings, error, kind)) return true;
    StandardErrorOutput()(FailureLine(error, ""));
    return false;
}

#ifdef ZORVIK_WITH_DESKTOP
// The window side is a module of its own, so that the service instance never maps the toolkit.
int RunDesktopModule(const std::string& commandLine, const ServiceSettings& settings, int argc, char** argv)
{
    std::string error;
    const auto run = reinterpret_cast<DesktopEntry>(LoadProgramModule(kDesktopModule, kDesktopEntry, error));
    if (run == nullptr) {
        StandardErrorOutput()(FailureLine(kFailureDesktopModule, error));
        return 2;
    }
    return run(commandLine, settings, argc, argv);
}
#endif

// Said in the log once it is open; the guard itself runs before the first secret is read.
void LogCoreDumpSetting(const ServiceSettings& settings, const std::string& guardError)
{
    if (!guardError.empty()) Log(GetLogger(), "Core dumps could not be disabled: %s", guardError.c_str());
    if (settings.allowCoreDumps) Log(GetLogger(), "Core dumps are allowed (allow_core_dumps): a dump holds card data and keys");
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread starts, so that only the loop's signalfd receives the stop signals.
    CHeadlessHost::BlockStopSignals();
    std::signal(SIGPIPE, SIG_IGN);

    const ProgramArguments program = ReadProgramArguments({argv + 1, argv + argc});
    switch (program.action) {
    case ProgramAction::Help:
        std::cout << ProgramUsage();
        return 0;
    case ProgramAction::Version:
        std::cout << VersionLine("zorvik_server", ZORVIK_BUILD_ID);
        return 0;
    case ProgramAction::WrongCommandLine:
        std::cerr << "zorvik_server: " << program.wrongArgument << "\n" << ProgramUsage();
        return 2;
    case ProgramAction::Params:
    case ProgramAction::RunInstance:
        break;
    }

    ServiceSettings settings;
    if (!LoadSettings(program, settings)) return 2;
    // Before the first secret is read: the parameter set, the key container, the first request.
    const std::string guardError = GuardAgainstCoreDumps(settings.allowCoreDumps);
    if (program.action == ProgramAction::Params) return RunParamsCommand(program.paramsArguments, settings, std::cin, std::cout, std::cerr);
    g_strProcessorHost.Set(settings.processorHost);
    g_strProcessorPort.Set(settings.processorPort);
    g_strServiceNamespaceUri.Set(settings.serviceNamespaceUri);
    ApplyLogSettings(settings);
    LogCoreDumpSetting(settings, guardError);

    const std::string commandLine = JoinCommandLine(program.instanceArguments);
    if (ParseCommandLine(commandLine).startedAsService) return RunServiceInstance(commandLine, settings);
#ifdef ZORVIK_WITH_DESKTOP
    return RunDesktopModule(commandLine, settings, argc, argv);
#else
    std::cerr << "This build has no desktop window: start the service instance with " << kSwitchStartedAsService << ".\n";
    return 2;
#endif
}
