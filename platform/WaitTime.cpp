// Deadlines and poll() time-outs rounded up, shared by every timed wait of the program.
#include "platform/WaitTime.h"

#include <algorithm>
#include <climits>

namespace platform {

int PollTimeoutFor(SteadyClock::duration left)
{
    if (left <= SteadyClock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

int PollTimeoutUntil(SteadyClock::time_point deadline, SteadyClock::time_point now)
{
    if (deadline == kNoDeadline) return -1;
    return deadline <= now ? 0 : PollTimeoutFor(deadline - now);
}

SteadyClock::time_point DeadlineAfter(std::chrono::milliseconds timeout, SteadyClock::time_point now)
{
    if (timeout < std::chrono::milliseconds::zero()) return kNoDeadline;
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(kNoDeadline - now);
    return timeout >= room ? kNoDeadline : now + timeout;
}

}  // namespace platform
