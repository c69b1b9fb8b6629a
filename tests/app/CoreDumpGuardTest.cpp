// The start-up step against core dumps, run in a child process (it changes the process for good):
// by default the child ends non-dumpable with a core limit of 0, soft and hard; with dumps allowed
// both stay as they were.
#include "app/CoreDumpGuard.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr rlim_t kDebugLimit = 1 << 20;

// Runs the step in a child whose core limit was first set to kDebugLimit, soft and hard (or to the
// hard limit the test runs under, when that is lower); the child's exit code tells what it found:
// 0 when the dumpable flag and both limits are as expected.
int RunStepInChild(bool allowCoreDumps)
{
    const pid_t child = fork();
    if (child == 0) {
        rlimit debug{};
        if (getrlimit(RLIMIT_CORE, &debug) != 0) _exit(10);
        debug.rlim_cur = debug.rlim_max = std::min(debug.rlim_max, kDebugLimit);
        if (prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0 || setrlimit(RLIMIT_CORE, &debug) != 0) _exit(10);
        if (!GuardAgainstCoreDumps(allowCoreDumps).empty()) _exit(11);
        rlimit now{};
        if (getrlimit(RLIMIT_CORE, &now) != 0) _exit(12);
        const int expectedDumpable = allowCoreDumps ? 1 : 0;
        const rlim_t expectedLimit = allowCoreDumps ? debug.rlim_max : 0;
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != expectedDumpable) _exit(13);
        if (now.rlim_cur != expectedLimit || now.rlim_max != expectedLimit) _exit(14);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(CoreDumpGuardTest, ByDefaultTheProcessIsNotDumpableAndItsCoreLimitIsZero)
{
    EXPECT_EQ(RunStepInChild(false), 0) << "10: set-up, 11: step failed, 13: dumpable flag, 14: core limit";
}

TEST(CoreDumpGuardTest, AllowedDumpsKeepTheFlagAndTheLimit)
{
    EXPECT_EQ(RunStepInChild(true), 0) << "10: set-up, 11: step failed, 13: dumpable flag, 14: core limit";
}

}  // namespace
