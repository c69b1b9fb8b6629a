// The poll() that a test program links in front of the system's: it counts while a PollCount
// lives and hands every call to the next poll() in the lookup order.
#include "tests/platform/PollCounter.h"

#include <dlfcn.h>
#include <poll.h>

#include <atomic>

namespace {

std::atomic<int> g_counters{0};
std::atomic<long> g_calls{0};

using PollFunction = int (*)(pollfd*, nfds_t, int);

PollFunction NextPoll()
{
    static const PollFunction next = reinterpret_cast<PollFunction>(dlsym(RTLD_NEXT, "poll"));
    return next;
}

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    if (g_counters.load() > 0) ++g_calls;
    return NextPoll()(fds, count, timeout);
}

namespace test_support {

PollCount::PollCount() : m_start(g_calls.load()) { ++g_counters; }

PollCount::~PollCount() { --g_counters; }

long PollCount::Calls() const { return g_calls.load() - m_start; }

}  // namespace test_support
