// The launcher's query channel as the program runs it: the pipe thread serving the five queries
// on the socket "<process id>_NorvaneAppDirectory" in the launcher folder, open to the program's
// own user and to the members of the launcher group when one is set.
#pragma once

#include <sys/types.h>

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

struct LauncherChannelOptions {
    std::string folder;          // the socket folder
    std::string groupName;       // "" : the program's own user alone
    std::string pipeName;
    std::string documentsFolder; // absolute; made (mode 0750) when missing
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
    bool Fail(int code, const std::string& text);

    LauncherChannelOptions m_options;
    CLauncherCommands m_commands;
    int m_lastError = 0;
    CPipeServerThread m_pipeThread;  // last: destroyed first
};
