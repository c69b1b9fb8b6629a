// Setting up, starting and stopping the launcher channel; every failure is logged with its reason.
#include "app/LauncherQueryChannel.h"

#include "app/SnapshotFolder.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// Sets up the pipe thread and runs it. Start checks the pipe name and group, probes the documents
// folder, resolves the socket folder, hands everything to the thread and only then starts it. From
// there requests reach m_commands through the static handler, so the thread must end before that
// member goes. Failures that refuse a start pass through Fail, which keeps the code for
// GetLastErrorCode.
std::string LauncherPipeName(pid_t processId)
{
    return std::to_string(processId) + kLauncherPipeSuffix;
}

namespace {

// The program's own folder inside a folder that every user may write to.
std::string OwnSubfolder(const std::string& shared)
{
    // The folder must not be empty, since back() reads its last character. For user id 1000 both
    // "/tmp" and "/tmp/" give "/tmp/NorvaneApps-1000".
    return shared + (shared.back() == '/' ? "" : "/") + "NorvaneApps-" + std::to_string(::geteuid());
}

// The group's id, or false when no such group is known.
bool LookUpGroup(const std::string& name, gid_t& group)
{
    std::vector<char> buffer(16384);
    struct group entry{};
    struct group* found = nullptr;
    // A lookup error and a missing entry both count as unknown. Only the id is copied out, because
    // the entry's strings live in the local buffer.
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    group = found->gr_gid;
    return true;
}

}  // namespace

std::string DefaultLauncherFolder()
{
    if (::geteuid() == 0) return "/run/NorvaneApps";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to the folder under /tmp.
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/NorvaneApps";
    return OwnSubfolder("/tmp");
}

LauncherSocketFolder ResolveLauncherFolder(const std::string& configured)
{
    if (configured.empty()) return {DefaultLauncherFolder(), true};
    struct stat info{};
    // Mode 1777 has the write bit for others and gets a subfolder; 0755 does not. A path that does
    // not exist yet fails lstat and is returned as configured, not owned.
    const bool shared = ::lstat(configured.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_IWOTH) != 0;
    if (shared) return {OwnSubfolder(configured), true};
    return {configured, false};
}

// m_commands copies from the member, not from the moved-from parameter; this relies on m_options
// being declared before it.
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

void CLauncherChannel::TellOnce(const std::string& text)
{
    if (m_told.insert(text).second) Tell(text);
}

bool CLauncherChannel::Fail(int code, const std::string& text)
{
    m_lastError = code;
    TellOnce(text);
    return false;
}

// A documents folder that cannot hold the pictures is told at the start; each picture asked
// for then gets its error reply.
void CLauncherChannel::CheckDocumentsFolder()
{
    const std::string& folder = m_options.documentsFolder;
    if (folder.empty()) return;
    // An existing path is no failure here and goes on to the Open check. Only the last level is
    // made, so the parent must exist.
    if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) {
        TellOnce("cannot make the documents folder '" + folder + "': " + std::strerror(errno));
        return;
    }
    CSnapshotFolder documents;
    std::string reason;
    if (!documents.Open(folder, reason)) TellOnce(reason);
}

bool CLauncherChannel::Start()
{
    if (m_options.pipeName.size() > kMaxLauncherPipeName)
        return Fail(ENAMETOOLONG, "the pipe name '" + m_options.pipeName + "' is longer than 127 characters.");
    gid_t group = kxPipeNoGroup;
    // A configured but unknown group refuses the start instead of running without the group.
    if (!m_options.groupName.empty() && !LookUpGroup(m_options.groupName, group))
        return Fail(EINVAL, "no group named '" + m_options.groupName + "' is known.");
    CheckDocumentsFolder();
    const LauncherSocketFolder folder = ResolveLauncherFolder(m_options.folder);
    m_pipeThread.SetFolder(folder.path, folder.owned);
    m_pipeThread.SetRequestWait(m_options.requestWaitMs);
    m_pipeThread.SetAllowedGroup(group);
    m_pipeThread.SetOpenToLocalUsers(true);
    // The handler casts this pointer back to CLauncherCommands, so exactly that type must be
    // passed.
    m_pipeThread.SetUserData(&m_commands);
    m_pipeThread.SetRequestHandler(&CLauncherCommands::OnLauncherCommand);
    // The sink holds its own copy of the log function, which may be empty and is therefore tested.
    m_pipeThread.SetLogSink([log = m_options.log](const kxString& line) {
        if (log) log(line.Str());
    });
    if (!m_pipeThread.Start(m_options.pipeName.c_str()))
        return Fail(m_pipeThread.GetLastError(), m_pipeThread.GetLastErrorText());
    m_lastError = 0;
    // Forgetting the told reasons lets the same failure be logged again if a later start meets it.
    m_told.clear();
    return true;
}

void CLauncherChannel::Stop()
{
    if (m_pipeThread.IsStarted()) m_pipeThread.Stop();
}
