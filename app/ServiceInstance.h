// The two ways the program runs its application object: the service instance on the headless
// loop here; the desktop instance in app/desktop/ on the toolkit's loop, with the same parts.
#pragma once

#include <string>

#include "app/LauncherChannel.h"
#include "app/ServerApp.h"
#include "app/ServiceSettings.h"

// The launcher channel of the program, configured from the settings (which outlive it).
LauncherChannelFactory ProgramLauncherChannelFactory(const ServiceSettings& settings);

// The application's parts as the program runs them, on the given loop and prompts (both
// instances use it, so they start the same parts the same way).
ServerAppParts MakeProgramAppParts(IShellHost& host, CPrompts& prompts, const ServiceSettings& settings);

// Start-up, the loop until a close is agreed (SIGTERM, SIGINT, SIGHUP) and shutdown; the exit status:
// 0 after a close, 1 when start-up failed or the interfaces could not start.
int RunServiceInstance(const std::string& commandLine, const ServiceSettings& settings);
