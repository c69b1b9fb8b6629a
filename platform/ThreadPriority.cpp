// Per-thread nice values through the thread id, which setpriority() takes for one thread.
#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

int ThreadNiceValue()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

bool LowerThreadPriority(int steps)
{
    const int current = ThreadNiceValue();
    if (errno != 0) return false;
    const int lowered = std::min(current + std::max(steps, 0), 19);
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), lowered) == 0;
}

}  // namespace platform
