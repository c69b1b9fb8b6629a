// Setting up, starting and stopping the launcher channel; every failure is logged with its reason.
#include "app/LauncherQueryChannel.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string LauncherPipeName(pid_t processId)
{
    return std::to_string(processId) + kLauncherPipeSuffix;
}

std::string DefaultLauncherFolder()
{
    if (::geteuid() == 0) return "/run/NorvaneApps";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/NorvaneApps";
    return "/tmp/NorvaneApps-" + std::to_string(::geteuid());
}

namespace {

// The group's id, or false when no such group is known.
bool LookUpGroup(const std::string& name, gid_t& group)
{
    std::vector<char> buffer(16384);
    struct group entry{};
    struct group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    group = found->gr_gid;
    return true;
}

}  // namespace

CLauncherChannel::CLauncherChannel(LauncherChannelOptions options)
    : m_options(std::move(options)), m_commands(m_options.commands)
{
}

CLauncherChannel::~CLauncherChannel()
{
    Stop();
}

void CLauncherChannel::Tell(const std::string& text) const
{
    if (m_options.log) m_options.log("Launcher channel: " + text);
}

bool CLauncherChannel::Fail(int code, const std::string& text)
{
    m_lastError = code;
    Tell(text);
    return false;
}

bool CLauncherChannel::Start()
{
    if (m_options.pipeName.size() > kMaxLauncherPipeName)
        return Fail(ENAMETOOLONG, "the pipe name '" + m_options.pipeName + "' is longer than 127 characters.");
    gid_t group = kxPipeNoGroup;
    if (!m_options.groupName.empty() && !LookUpGroup(m_options.groupName, group))
        return Fail(EINVAL, "no group named '" + m_options.groupName + "' is known.");
    if (!m_options.documentsFolder.empty() && ::mkdir(m_options.documentsFolder.c_str(), 0750) != 0 && errno != EEXIST)
        Tell("cannot make the documents folder '" + m_options.documentsFolder + "': " + std::strerror(errno));
    m_pipeThread.SetFolder(m_options.folder);
    m_pipeThread.SetAllowedGroup(group);
    m_pipeThread.SetOpenToLocalUsers(true);
    m_pipeThread.SetUserData(&m_commands);
    m_pipeThread.SetRequestHandler(&CLauncherCommands::OnLauncherCommand);
    m_pipeThread.SetLogSink([log = m_options.log](const kxString& line) {
        if (log) log(line.Str());
    });
    if (!m_pipeThread.Start(m_options.pipeName.c_str()))
        return Fail(m_pipeThread.GetLastError(), m_pipeThread.GetLastErrorText());
    m_lastError = 0;
    return true;
}

void CLauncherChannel::Stop()
{
    if (m_pipeThread.IsStarted()) m_pipeThread.Stop();
}
