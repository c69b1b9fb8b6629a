// Finding the two switches in the command-line text.
#include "app/CommandLine.h"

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
    flags.startedAsService = commandLine.find(kSwitchStartedAsService) != std::string::npos;
    const auto at = commandLine.find(kSwitchDeviceId);
    if (at == std::string::npos) return flags;
    flags.deviceIdGiven = true;
    const auto open = commandLine.find('[', at);
    const auto close = commandLine.find(']', at);
    // The "]" at least three places after the "[": an id of two characters or more.
    if (open != std::string::npos && close != std::string::npos && close >= open + 3) {
        flags.deviceId = commandLine.substr(open + 1, close - open - 1);
    }
    flags.startedByLauncher = !flags.deviceId.empty();
    return flags;
}
