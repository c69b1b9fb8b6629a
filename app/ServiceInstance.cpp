// The service instance: quiet prompts, the headless loop and the program's parts.
#include "app/ServiceInstance.h"

#include "app/HeadlessHost.h"
#include "app/ProgramParts.h"
#include "app/ServerApp.h"

// Assembles the application object's parts from the settings and runs them on the headless loop.
// The view's parts come from a callback run only after the command line is parsed, so they carry
// its flags. That callback holds references to the settings and prompts, so both must outlive the
// application.
ServerAppParts MakeProgramAppParts(IShellHost& host, CPrompts& prompts, const ServiceSettings& settings)
{
    ServerAppParts parts;
    parts.host = &host;
    parts.prompts = &prompts;
    parts.services = MakeProgramServices(settings);
    parts.lockFolder = settings.lockFolder;
    parts.log = ProgramLog();
    parts.makeViewParts = [&settings, &prompts](const CommandLineFlags& flags) {
        ProgramPartsContext context{&settings, &prompts, flags.startedAsService, flags.startedByLauncher};
        ZorvikViewParts viewParts = MakeProgramViewParts(context);
        viewParts.makeLauncherChannel = ProgramLauncherChannelFactory(settings);
        return viewParts;
    };
    return parts;
}

int RunServiceInstance(const std::string& commandLine, const ServiceSettings& settings)
{
    CHeadlessHost host;
    CQuietPrompts prompts(ProgramLog());
    CServerApp app(MakeProgramAppParts(host, prompts, settings));
    host.SetCloseHandler([&app] { return app.CloseMainWindow(); });
    // A failed start skips the loop, yet still passes through ExitInstance to give back what was
    // taken.
    const int status = app.InitInstance(commandLine) ? host.Run() : 1;
    return app.ExitInstance(status);
}
