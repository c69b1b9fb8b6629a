// The program's command line: "/started_as_service" anywhere, "/device_id=" with the launcher's
// device id in square brackets, and the program's own arguments around them. Read before anything
// else, so that main() picks the mode (service or desktop) before any toolkit call.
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

// What the program's whole command line asks for. Besides the two switches above it knows
// "params ..." (the merchant's values), --help, --version and the settings file, given as
// --settings=FILE, --settings FILE, or (as before) a bare path ending in ".conf": a form that no
// switch has, so that what an argument means never depends on which files exist. Anything else is
// a wrong command line, refused with the usage rather than taken for a settings path.
inline constexpr const char* kDefaultSettingsFile = "ZorvikServer.conf";

enum class ProgramAction { RunInstance, Params, Help, Version, WrongCommandLine };

struct ProgramArguments {
    ProgramAction action = ProgramAction::RunInstance;
    std::string settingsFile = kDefaultSettingsFile;
    bool settingsNamed = false;                   // named on the command line: it must be readable
    std::vector<std::string> instanceArguments;  // the switches, for the instance's command line
    std::vector<std::string> paramsArguments;    // what follows "params"
    std::string wrongArgument;                    // why the command line is wrong
};

ProgramArguments ReadProgramArguments(const std::vector<std::string>& arguments);
// The text of --help: the instances, the subcommands, the settings file, where the files go.
const char* ProgramUsage();
