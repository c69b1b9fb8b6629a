// The program's command line: "/started_as_service" anywhere, "/device_id=" with the launcher's
// device id in square brackets. Read before anything else, so that main() picks the mode (service
// or desktop) before any toolkit call.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kSwitchStartedAsService = "/started_as_service";
inline constexpr const char* kSwitchDeviceId = "/device_id=";

struct CommandLineFlags {
    bool startedAsService = false;
    bool deviceIdGiven = false;      // "/device_id=" appears
    bool startedByLauncher = false;  // ... with an id of at least two characters
    std::string deviceId;
};

// The arguments joined with blanks, as the one command-line text that the switches are found in.
std::string JoinCommandLine(const std::vector<std::string>& arguments);
CommandLineFlags ParseCommandLine(const std::string& commandLine);
