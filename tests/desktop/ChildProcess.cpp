// The child is reaped on every path, so no zombie outlives the test.
#include "tests/desktop/ChildProcess.h"

#include <csignal>
#include <sys/wait.h>
#include <thread>

bool StopChildProcess(pid_t pid, std::chrono::milliseconds limit, int* status)
{
    int ended = 0;
    kill(pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool byItself = false;
    while (!(byItself = waitpid(pid, &ended, WNOHANG) == pid) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!byItself) {
        kill(pid, SIGKILL);
        waitpid(pid, &ended, 0);
    }
    if (status) *status = ended;
    return byItself;
}
