// The failure line: its one-line form and the table of what to do, keyed by the failure's text.
#include "app/FailureLine.h"

#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "app/ServerApp.h"
#include "app/ZorvikView.h"
#include "gateway/ProcessorInterface.h"

namespace {

// This program as the operator would type it, with the folder it works in.
std::string ParamsSetCommand()
{
    // The error_code forms do not throw, so building a failure message cannot itself fail on a
    // file system error. ec is not looked at: an unreadable link gives an empty path, and the bare
    // program name is used instead.
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    return "cd " + folder.string() + " && " + (program.empty() ? std::string("zorvik_server") : program.string()) +
           " params set TERMINAL_ID=... CLIENT_KEY=... (as the program's user, while no instance runs; "
           "params show lists the names)";
}

// A row owns none of its text, so only literals and other constants that last for the whole run
// may stand in it.
struct Advice {
    std::string_view textStart;  // the failure's text starts with it
    const char* what;
    bool withParamsCommand;      // followed by the command that sets the merchant's values
};

// Searched from the top, and the first row whose start matches wins, so a longer, more special
// start must stand above a shorter one that it begins with. Rows keyed by a shared constant follow
// a change of that text; rows keyed by a literal must be kept in step by hand.
const Advice kAdvice[] = {
    {kTextConfigurationNotSet, "set the merchant's values: ", true},
    {kTextConfigurationProblem, "set the merchant's values again: ", true},
    {kTextDeviceIdMissing, "the launcher's switch is /device_id=[ID], an id of two characters or more", false},
    {"Only one instance of Zorvik", "stop the other instance first (systemctl stop zorvik-server for the service)", false},
    {kFailureOtherInstance,
     "stop the other instance first (systemctl stop zorvik-server for the service), or give this one its own working "
     "folder or lock_folder",
     false},
    {"The settings file '",
     "give the path of an existing file, or no settings option for ZorvikServer.conf of the working folder", false},
    {"Cannot use the lock folder", "lock_folder must name a folder that the program's user can write", false},
    {kTextNoLogFolder, "make the working folder writable for the program's user", false},
    {"Failed ->", "the merchant parameter file (param_file) cannot be read or written: check its owner and mode", false},
    {kTextCryptoFailed,
     "the log (NORVANE_LOGS) names the failed step; key_folder must be writable for the program's user and OpenSSL's "
     "legacy provider must be installed",
     false},
    {kTextSspiFailed, "check the TLS settings: ca_file must name a readable PEM file of certificates", false},
    {kFailureProcessorStart,
     "check processor_host, processor_port and ca_file in the settings file and that the processor is reachable; with "
     "parameter 5 (DO NOT CONNECT TO HOST ON STARTUP) set to Y the server starts without this test",
     false},
    {"Failed to start TCP/IP Server",
     "another program may hold the port, or listen_address is not an address of this machine: check listen_address and "
     "port in the settings file",
     false},
    {"Failed to initialize Pipe Server", "the launcher's channel is off for this run: check launcher_folder", false},
    {kFailureDesktopModule,
     "install the module with the program (cmake --install), or start the service instance with /started_as_service",
     false},
    {kTextDispatcherNotStarted, "the system refused a thread: check the service's task limit", false},
};

// Line breaks become one blank (none where a blank already stands beside them).
std::string OneLine(const std::string& text)
{
    std::string line;
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            // For "a\r\nb" the first break adds the blank and the second finds it there, giving "a
            // b". Breaks before the first character are dropped.
            line += ' ';
        }
    }
    return line;
}

}  // namespace

std::string FailureLine(const std::string& text, const std::string& detail)
{
    std::string line = OneLine(text);
    // An empty detail leaves out the brackets as well.
    if (!detail.empty()) line += " (" + OneLine(detail) + ")";
    for (const Advice& advice : kAdvice) {
        // Compares the text as it was passed, not the line built from it, so the table's starts
        // must match the original wording. A search from position 0 finds the start at 0 or
        // nowhere, and the detail plays no part in the choice.
        if (text.rfind(advice.textStart, 0) != 0) continue;
        // "Failed -> x" with the detail "y" becomes "Failed -> x (y) -- the merchant parameter
        // file ...". The params command is built only for the rows that ask for it.
        return line + " -- " + advice.what + (advice.withParamsCommand ? ParamsSetCommand() : "");
    }
    // A text that no row knows still gets its line, just without advice.
    return line;
}

FailureOutput StandardErrorOutput()
{
    // The function captures nothing, so it can be copied, kept and called from several threads
    // without shared state.
    return [](const std::string& line) {
        const std::string text = "zorvik_server: " + line + "\n";
        // One write, so that lines of several threads never mix; the journal wants nothing more.
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    };
}
