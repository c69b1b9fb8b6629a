// The launcher's query channel as the program runs it: the pipe thread serving the five queries
// on the socket "<process id>_NorvaneAppDirectory" in the launcher folder, open to the program's
// own user and to the members of the launcher group when one is set.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>

#include "app/LauncherChannel.h"
#include "app/LauncherCommands.h"
#include "app/PipeServerThread.h"
#include "app/ShellLog.h"

inline constexpr const char* kLauncherPipeSuffix = "_NorvaneAppDirectory";
inline constexpr std::size_t kMaxLauncherPipeName = 127;

// The rule the launcher applies too: the decimal process id followed by the suffix.
std::string LauncherPipeName(pid_t processId);
// The socket folder when the settings name none: "/run/NorvaneApps" for root, else
// "$XDG_RUNTIME_DIR/NorvaneApps", else "/tmp/NorvaneApps-<uid>".
std::string DefaultLauncherFolder();

// Where the socket goes for the folder the settings name, and whether that folder is the
// program's own (its mode is then set even when it exists). No folder: the default rule's, ours.
// A folder every user may write to (such as /tmp): our subfolder "NorvaneApps-<uid>" in it, since
// the mode of a shared folder is never ours to change. Any other folder: itself, its mode kept
// unless the program makes it.
struct LauncherSocketFolder {
    std::string path;
    bool owned = false;
};
LauncherSocketFolder ResolveLauncherFolder(const std::string& configured);

struct LauncherChannelOptions {
    std::string folder;          // the socket folder the settings name ("" for the default rule)
    std::uint32_t requestWaitMs = 0;  // see kxPipeServer::SetRequestWait; 0 keeps the server's
    std::string groupName;       // "" : the program's own user alone
    std::string pipeName;
    std::string documentsFolder; // absolute; made (mode 0750) when missing, checked at the start
    LauncherCommandContext commands;
    ShellLog log;
};

class CLauncherChannel : public ILauncherChannel {
public:
    explicit CLauncherChannel(LauncherChannelOptions options);
    ~CLauncherChannel() override;  // stops the thread before the commands go

    bool IsStarted() const override { return m_pipeThread.IsStarted(); }
    bool Start() override;
    int GetLastErrorCode() const override { return m_lastError; }
    void Stop() override;

private:
    void Tell(const std::string& text) const;
    void TellOnce(const std::string& text);
    bool Fail(int code, const std::string& text);
    void CheckDocumentsFolder();

    LauncherChannelOptions m_options;
    CLauncherCommands m_commands;
    int m_lastError = 0;
    std::set<std::string> m_told;  // reasons told since the last good start: a retry repeats none
    CPipeServerThread m_pipeThread;  // last: destroyed first
};
