// Finding the two switches in the command-line text, and telling the program's own arguments
// (subcommand, settings file, help, version) from a wrong command line.
#include "app/CommandLine.h"

#include <string_view>

// Reads the command line in two ways. JoinCommandLine and ParseCommandLine treat it as one text
// and search it for the two switches, so a device id with blanks in it is found whole.
// ReadProgramArguments works on the separate arguments: it looks for help and version, takes out
// the settings options, then reads the rest as a params subcommand or as the instance's switches.
// The helpers return false on the first wrong argument and leave the reason in wrongArgument.
std::string JoinCommandLine(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += argument;
    }
    return text;
}

CommandLineFlags ParseCommandLine(const std::string& commandLine)
{
    CommandLineFlags flags;
    // A plain text search, so the switch also counts when it stands inside a longer argument.
    flags.startedAsService = commandLine.find(kSwitchStartedAsService) != std::string::npos;
    const auto at = commandLine.find(kSwitchDeviceId);
    if (at == std::string::npos) return flags;
    flags.deviceIdGiven = true;
    const auto open = commandLine.find('[', at);
    const auto close = commandLine.find(']', at);
    // The "]" at least three places after the "[": an id of two characters or more.
    if (open != std::string::npos && close != std::string::npos && close >= open + 3) {
        // In "/device_id=[AB]" the brackets stand at 11 and 14, so two characters are taken from
        // 12 on. For "[A]" the distance is only 2, and the id stays empty although deviceIdGiven
        // is true.
        flags.deviceId = commandLine.substr(open + 1, close - open - 1);
    }
    flags.startedByLauncher = !flags.deviceId.empty();
    return flags;
}

namespace {

constexpr std::string_view kSettingsOption = "--settings";

// The text must be longer than the ending, so a bare ".conf" does not match.
bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

// Takes the settings options out of the arguments; false with the reason when one is wrong.
bool TakeSettingsOptions(const std::vector<std::string>& arguments, ProgramArguments& program, std::vector<std::string>& rest)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string file;
        if (argument == kSettingsOption) {
            if (i + 1 == arguments.size()) {
                program.wrongArgument = "--settings needs a file";
                return false;
            }
            // Moving i on here uses up the file name, so the loop does not read it again as an
            // argument. It is taken as it stands, even with a leading dash.
            file = arguments[++i];
        } else if (argument.rfind(std::string(kSettingsOption) + "=", 0) == 0) {
            // Skips the ten characters of the option and the "=": "--settings=a.conf" gives
            // "a.conf", and "--settings=" gives an empty name that is refused below.
            file = argument.substr(kSettingsOption.size() + 1);
        } else {
            rest.push_back(argument);
            continue;
        }
        // settingsNamed is still false at the first option, so it can only be true here for a
        // second one, even if both name the same file.
        if (file.empty() || program.settingsNamed) {
            program.wrongArgument = file.empty() ? "--settings needs a file" : "more than one settings file";
            return false;
        }
        program.settingsFile = file;
        program.settingsNamed = true;
    }
    return true;
}

// The instance's arguments: the two switches (a device id may run on over further arguments up
// to its "]") and a bare settings path ending in ".conf".
bool ReadInstanceArguments(const std::vector<std::string>& arguments, ProgramArguments& program)
{
    bool inDeviceId = false;
    for (const std::string& argument : arguments) {
        if (inDeviceId || argument.rfind(kSwitchDeviceId, 0) == 0) {
            program.instanceArguments.push_back(argument);
            // The arguments "/device_id=[A" and "B]" are one id split at its blank: the first
            // leaves this true, the second ends it. Until a "]" comes, the arguments that follow
            // are kept unchecked as parts of the id.
            inDeviceId = argument.find(']') == std::string::npos;
        } else if (argument == kSwitchStartedAsService) {
            program.instanceArguments.push_back(argument);
        } else if (EndsWith(argument, ".conf") && argument[0] != '-' && !program.settingsNamed) {
            program.settingsFile = argument;
            program.settingsNamed = true;
        } else {
            program.wrongArgument = "unknown argument '" + argument + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

ProgramArguments ReadProgramArguments(const std::vector<std::string>& arguments)
{
    ProgramArguments program;
    for (const std::string& argument : arguments) {
        // Help ends the scan at once and wins over everything else, even a wrong argument or an
        // earlier --version.
        if (argument == "--help" || argument == "-h") {
            program.action = ProgramAction::Help;
            return program;
        }
        if (argument == "--version") program.action = ProgramAction::Version;
    }
    // Decided only after the whole scan, so that "--version --help" still gives the help.
    if (program.action == ProgramAction::Version) return program;
    std::vector<std::string> rest;
    // The settings options go first, so that "--settings=a.conf params show" still has "params" at
    // the front of the rest. Anywhere but at the front, "params" is read as an instance argument.
    bool read = TakeSettingsOptions(arguments, program, rest);
    if (read && !rest.empty() && rest[0] == "params") {
        program.action = ProgramAction::Params;
        program.paramsArguments.assign(rest.begin() + 1, rest.end());
    } else if (read) {
        read = ReadInstanceArguments(rest, program);
    }
    // Set last, so that it replaces whatever action stood before; wrongArgument already holds the
    // reason.
    if (!read) program.action = ProgramAction::WrongCommandLine;
    return program;
}

// The text repeats the switches, the default settings file and the two-character rule by hand, so
// a change to any of them must be made here too.
const char* ProgramUsage()
{
    return "usage: zorvik_server /started_as_service [/device_id=[ID]] [--settings=FILE]\n"
           "           the service instance: headless, stopped by SIGTERM, SIGINT or SIGHUP\n"
           "       zorvik_server [/device_id=[ID]] [--settings=FILE]\n"
           "           the desktop instance: a window listing the traffic (needs a display)\n"
           "       zorvik_server params show [--dump] | check [--settings=FILE]\n"
           "       zorvik_server params set NAME=VALUE ... [--settings=FILE]\n"
           "           the merchant's values (NAME: the number or the name, '_' for blanks),\n"
           "           set while no instance runs in the working folder\n"
           "       zorvik_server --help | --version\n"
           "\n"
           "/device_id=[ID]  started by the launcher (an id of two characters or more): the launcher's\n"
           "                 query channel is opened\n"
           "--settings=FILE  the settings file (also --settings FILE, or a path ending in .conf); without\n"
           "                 it ZorvikServer.conf in the working folder, if there is one. A named file\n"
           "                 that cannot be read ends the start.\n"
           "\n"
           "The program works in its working folder (the current folder; the systemd unit's is\n"
           "/var/lib/zorvik): ZorvikServer.conf (settings), ZorvikParams.dat (the merchant's values),\n"
           "keys/ (the key container), NORVANE_LOGS/ (one log file per day), LanesInfo.dat (lane\n"
           "descriptions), NORVANE_DOCUMENTS/ (the launcher's settings pictures) and the lock files.\n"
           "Failures of a start are also written to standard error, with what to do.\n"
           "\n"
           "Exit status: 0 after a stop or for --help and --version; 1 when start-up or the interfaces\n"
           "failed; 2 for a wrong command line or settings file; params: 1 refused, 3 not configured.\n";
}
