// The two ways the program runs its application object: the service instance on the headless
// loop here; the desktop instance in app/desktop/ on the toolkit's loop, with the same parts.
#pragma once

#include <string>

#include "app/LauncherChannel.h"
#include "app/ServiceSettings.h"

// The launcher channel of the program, configured from the settings (which outlive it).
LauncherChannelFactory ProgramLauncherChannelFactory(const ServiceSettings& settings);

// Start-up, the loop until a close is agreed (SIGTERM, SIGINT) and shutdown; the exit status:
// 0 after a close, 1 when start-up failed or the interfaces could not start.
int RunServiceInstance(const std::string& commandLine, const ServiceSettings& settings);
