// Running the built programs as processes in a working folder: one started in the background and
// stopped with a signal, or one run to its end; the logs the server wrote there, the libraries a
// process maps, and the build installed below a temporary root.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/CryptoService.h"
#include "tests/core/CoreTestFiles.h"
#include "tools/common/PosClient.h"

namespace e2e_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// All of the day's log files of a working folder, as one text.
inline std::string ReadLogs(const fs::path& folder)
{
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder / "NORVANE_LOGS", ec)) all += core_test::ReadFile(entry.path());
    return all;
}

// A lane of the program on this port, with the login-key material of the default settings.
inline PosClientOptions LaneOptions(int port)
{
    const CryptoSettings crypto = CryptoSettings::Defaults();
    PosClientOptions options;
    options.port = port;
    options.loginKeyText = crypto.loginKeyText;
    options.loginKeyMask = crypto.loginKeyMask;
    return options;
}

inline std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct ProgramRun {
    fs::path folder;                                       // the working folder
    std::vector<std::string> argv;                         // argv[0] is the program's path
    std::vector<std::pair<std::string, std::string>> env;  // added to the environment
    fs::path output;                                       // stdout and stderr; empty: inherited
    fs::path errorOutput = {};                             // stderr apart from stdout, when given
};

class ProgramProcess {
public:
    explicit ProgramProcess(ProgramRun run) : m_run(std::move(run)) {}
    // A test that failed half-way takes everything the program started with it (its own group).
    ~ProgramProcess()
    {
        if (m_group > 0) kill(-m_group, SIGKILL);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Start()
    {
        m_pid = fork();
        if (m_pid == 0) Exec();
        if (m_pid > 0) {
            setpgid(m_pid, m_pid);  // also in the child: whichever runs first
            m_group = m_pid;
        }
        return m_pid > 0;
    }

    // Exit status after the signal (SIGTERM unless told), or -1 when the process did not end within the bound.
    int Terminate(std::chrono::seconds bound = 60s, int signal = SIGTERM)
    {
        Signal(signal);
        return WaitForExit(bound);
    }

    void Signal(int signal)
    {
        if (m_pid > 0) kill(m_pid, signal);
    }

    int WaitForExit(std::chrono::seconds bound = 60s)
    {
        for (auto deadline = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < deadline;) {
            if (Exited()) return m_status;
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    bool Exited()
    {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) != m_pid) return m_pid <= 0;
        m_pid = 0;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    int ExitStatus() const { return m_status; }
    pid_t Pid() const { return m_pid; }

    // The port the server logged once it listens; 0 when it did not within the bound.
    int WaitForListeningPort()
    {
        const std::string marker = "Listening on 127.0.0.1:";
        for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
            const std::string logs = ReadLogs(m_run.folder);
            if (const auto at = logs.find(marker); at != std::string::npos) return std::atoi(logs.c_str() + at + marker.size());
            if (Exited()) return 0;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

private:
    [[noreturn]] void Exec()
    {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // and goes when the test process dies
        if (chdir(m_run.folder.c_str()) != 0) _exit(127);
        for (const auto& [name, value] : m_run.env) setenv(name.c_str(), value.c_str(), 1);
        if (!m_run.output.empty()) {
            const int fd = open(m_run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(127);
        }
        if (!m_run.errorOutput.empty()) {
            const int fd = open(m_run.errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
        }
        std::vector<char*> argv;
        for (std::string& argument : m_run.argv) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    ProgramRun m_run;
    pid_t m_pid = -1;
    pid_t m_group = -1;
    int m_status = -1;
};

// Runs the program to its end (within a bound); its exit status, -1 when it did not end.
inline int RunProgram(ProgramRun run)
{
    ProgramProcess process(std::move(run));
    if (!process.Start()) return -1;
    return process.WaitForExit();
}

// "cmake --install" of this build below `root` (DESTDIR), for `prefix` ("" for the configured one),
// its output in `output`; the exit status.
inline int InstallBuild(const fs::path& root, const std::string& prefix, const fs::path& output)
{
    std::vector<std::string> argv = {ZORVIK_CMAKE_COMMAND, "--install", ZORVIK_BINARY_DIR};
    if (!prefix.empty()) argv.insert(argv.end(), {"--prefix", prefix});
    return RunProgram({root, argv, {{"DESTDIR", root.string()}}, output});
}

// The installed program and its module folder below `root`, for `prefix`.
inline fs::path InstalledProgram(const fs::path& root, const std::string& prefix)
{
    return root.string() + prefix + "/bin/zorvik_server";
}
inline fs::path InstalledModuleFolder(const fs::path& root, const std::string& prefix)
{
    return root.string() + prefix + "/" + ZORVIK_MODULE_INSTALL_DIR;
}

// The libraries that the process maps whose paths hold one of `parts`, each once.
inline std::vector<std::string> MappedLibraries(pid_t pid, const std::vector<std::string>& parts)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        const auto at = line.find('/');
        if (at == std::string::npos) continue;
        const std::string path = line.substr(at);
        for (const std::string& part : parts) {
            if (path.find(part) != std::string::npos && std::find(found.begin(), found.end(), path) == found.end())
                found.push_back(path);
        }
    }
    return found;
}

// What the desktop window and the settings picture draw with: no service at rest maps any of it.
inline const std::vector<std::string> kDrawingLibraries = {
    "libwx_", "libgtk", "libgdk", "libX11", "libglib-", "libgobject-", "libgio-",
    "libpango", "libcairo", "libfontconfig", "libfreetype", "libharfbuzz"};

}  // namespace e2e_test
