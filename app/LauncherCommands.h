// The launcher's five queries and their replies: the program's name, the main window's title, a
// picture of the settings as a bitmap file, the log folder and the traffic lines. Requests are
// "COMMAND", RS and the command, compared exactly; anything else gets an empty reply.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class CParamMap;
class CTrafficModel;

inline constexpr char kLauncherRS = '\x1e';
inline constexpr char kLauncherUS = '\x1f';
inline constexpr const char* kLauncherCommandPrefix = "COMMAND";
inline constexpr const char* kAppNameReply = "GIFTVexo 5.00 for Quendal";
inline constexpr const char* kLauncherErrorPrefix = "ERROR";

struct LauncherCommandContext {
    const CTrafficModel* model = nullptr;        // title and traffic lines; outlives the commands
    std::function<CParamMap()> readParams;       // a copy of the parameter set in force
    std::function<bool(const CParamMap&, std::string&)> takeSnapshot;  // path, or the error text
    std::string logFolder;                       // absolute: where the log files are written
};

class CLauncherCommands {
public:
    explicit CLauncherCommands(LauncherCommandContext context);

    // The pipe server's handler; userData is the CLauncherCommands. Runs on the pipe thread.
    static void OnLauncherCommand(void* userData, const char* request, char* reply, int replySize);

    // The reply text for one request, at most replySize - 1 characters.
    std::string Answer(const char* request, std::size_t replySize) const;

private:
    std::string TrafficLines(std::size_t limit) const;
    std::string SettingsForm() const;

    LauncherCommandContext m_context;
};
