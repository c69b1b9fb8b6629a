// The desktop instance: the program's window side on the toolkit, started by main() when the
// command line does not ask for the service instance.
#pragma once

#include <string>

#include "app/ServiceSettings.h"

// Runs start-up, the window's loop and shutdown; the exit status. Without a display it says so on
// standard error and answers 1.
int RunDesktopInstance(const std::string& commandLine, const ServiceSettings& settings, int argc, char** argv);
