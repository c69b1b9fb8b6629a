// The desktop instance: the program's window side on the toolkit, started by main() when the
// command line does not ask for the service instance. It is the entry of the desktop module, which
// main() loads only then (toolkit-free: the program includes this header for the names).
#pragma once

#include <string>

#include "app/ServiceSettings.h"

inline constexpr const char* kDesktopModule = "zorvik_desktop.so";
inline constexpr const char* kDesktopEntry = "RunDesktopInstance";

// Runs start-up, the window's loop and shutdown; the exit status. Without a display it says so on
// standard error and answers 1.
extern "C" int RunDesktopInstance(const std::string& commandLine, const ServiceSettings& settings, int argc, char** argv);
using DesktopEntry = decltype(&RunDesktopInstance);
