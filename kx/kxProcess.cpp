// kxProcess on posix_spawn: argv from the Windows command-line rules, descriptors above 2 closed in
// the child, signals reset to their defaults, exit codes cached once reaped, and a background reaper
// for children let go of while still running, so that none is left a zombie.
#include "kx/kxProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <thread>

#include "kx/kxException.h"

extern char** environ;

namespace {

// Waits for the children that their kxProcess let go of while they still ran.
class ChildReaper {
public:
    static ChildReaper& Instance()
    {
        static ChildReaper* reaper = new ChildReaper;  // lives to the end: objects may close at exit
        return *reaper;
    }

    void Adopt(pid_t pid)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_children.push_back(pid);
        if (!m_started) {
            std::thread(&ChildReaper::Run, this).detach();
            m_started = true;
        }
        m_wake.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            std::erase_if(m_children, [](pid_t pid) {
                const pid_t result = waitpid(pid, nullptr, WNOHANG);
                return result == pid || (result < 0 && errno == ECHILD);
            });
            if (m_children.empty())
                m_wake.wait(lock, [this] { return !m_children.empty(); });
            else
                m_wake.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    std::mutex m_lock;  // guards m_children and m_started
    std::condition_variable m_wake;
    std::vector<pid_t> m_children;
    bool m_started = false;
};

// Owns the spawn settings for one call.
class SpawnSettings {
public:
    SpawnSettings()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
        // Nothing of ours beyond 0, 1 and 2 reaches the child, whatever flags a descriptor carries.
        posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings()
    {
        posix_spawnattr_destroy(&m_attributes);
        posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// Appends n backslashes.
void Backslashes(std::string& arg, std::size_t n) { arg.append(n, '\\'); }

}  // namespace

kxProcess::~kxProcess() { Close(); }

std::vector<std::string> kxProcess::SplitCommandLine(const kxString& arguments)
{
    const std::string& s = arguments.Str();
    const std::size_t n = s.size();
    std::vector<std::string> args;
    std::size_t i = 0;
    for (;;) {
        while (i < n && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        if (i >= n)
            return args;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
            if (s[i] == '\\') {
                // Backslashes are literal unless a double quote follows: then each pair gives one,
                // and an odd one left over makes the quote literal.
                const std::size_t first = i;
                while (i < n && s[i] == '\\')
                    ++i;
                const std::size_t count = i - first;
                if (i < n && s[i] == '"') {
                    Backslashes(arg, count / 2);
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    Backslashes(arg, count);
                }
            } else if (s[i] == '"') {
                if (quoted && i + 1 < n && s[i + 1] == '"') {  // "" inside quotes: one literal quote
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += s[i++];
            }
        }
        args.push_back(std::move(arg));
    }
}

bool kxProcess::Start(const kxString& programPath, const kxString& arguments, bool wait)
{
    Close();
    if (programPath.IsEmpty())
        return false;
    std::vector<std::string> args = SplitCommandLine(arguments);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programPath.c_str()));
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const SpawnSettings settings;
    pid_t pid = 0;
    const int result =
        posix_spawn(&pid, programPath.c_str(), settings.Actions(), settings.Attributes(), argv.data(), environ);
    if (result != 0)
        throw kxException("Failed to start application (%s) with command line (%s).", programPath.c_str(),
                          arguments.c_str());
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_processInfo = kxProcessInformation{pid, false, 0};
    }
    if (wait)
        WaitForProcess(pid);
    return true;
}

void kxProcess::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    RefreshLocked();
    if (m_processInfo.processId != 0 && !m_processInfo.ended)
        ChildReaper::Instance().Adopt(m_processInfo.processId);
    m_processInfo = kxProcessInformation{};
}

void kxProcess::RecordLocked(int status) const
{
    m_processInfo.ended = true;
    if (WIFEXITED(status))
        m_processInfo.exitCode = static_cast<unsigned>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        m_processInfo.exitCode = 128u + static_cast<unsigned>(WTERMSIG(status));
}

void kxProcess::RefreshLocked() const
{
    if (m_processInfo.processId == 0 || m_processInfo.ended)
        return;
    int status = 0;
    const pid_t result = waitpid(m_processInfo.processId, &status, WNOHANG);
    if (result == m_processInfo.processId)
        RecordLocked(status);
    else if (result < 0 && errno == ECHILD)
        m_processInfo.ended = true;  // reaped elsewhere (SIGCHLD ignored): the code is unknown
}

unsigned kxProcess::GetExitCode() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    RefreshLocked();
    return m_processInfo.ended ? m_processInfo.exitCode : 0;
}

bool kxProcess::HasEnded() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    RefreshLocked();
    return m_processInfo.ended;
}

pid_t kxProcess::GetProcessId() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_processInfo.processId;
}

bool kxProcess::WaitForProcess(pid_t process)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (process == 0 || process != m_processInfo.processId)
            return false;
        if (m_processInfo.ended)
            return true;
    }
    int status = 0;
    pid_t result;
    do {
        result = waitpid(process, &status, 0);  // the lock is not held while the child runs
    } while (result < 0 && errno == EINTR);
    const int waitError = result < 0 ? errno : 0;
    std::lock_guard<std::mutex> guard(m_lock);
    if (process != m_processInfo.processId)
        return result == process;
    if (result == process)
        RecordLocked(status);
    else if (waitError == ECHILD)
        RefreshLocked();
    return m_processInfo.ended;
}
