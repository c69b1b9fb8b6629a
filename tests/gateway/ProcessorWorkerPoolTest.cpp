// The worker pool without the network: slots up to its size, threads started only when needed and
// reused, a freed slot signalled, a thread that cannot start, a close that joins idle workers, and
// workers that run behind the other threads.
#include "gateway/ProcessorWorkerPool.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ThreadPriority.h"
#include "tests/gateway/ProcessorTestHelpers.h"

namespace {

using Slot = CProcessorWorkerPool::SlotResult;

// Jobs that wait until the test lets them go.
class Gate {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_open; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool WaitForWaiting(int count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_waiting >= count; });
    }

private:
    std::mutex m_lock;  // guards the members below
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

TEST(ProcessorWorkerPoolTest, SlotsUpToItsSizeThenAllBusyUntilOneIsFreed)
{
    CProcessorWorkerPool pool(2);
    Gate gate;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pool.ReserveSlot(), Slot::Reserved);
        pool.Run([&gate](CProcessorConnection&) { gate.Wait(); });
    }
    ASSERT_TRUE(gate.WaitForWaiting(2));
    EXPECT_EQ(pool.ReserveSlot(), Slot::AllBusy);
    EXPECT_EQ(pool.ThreadCount(), 2u);
    EXPECT_EQ(pool.BusyCount(), 2u);

    gate.Open();
    ASSERT_TRUE(pool.FreedEvent().Wait(std::chrono::seconds(10)));
    // A freed worker takes the next job: no thread is added.
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) {
        while (pool.ReserveSlot() != Slot::Reserved) pool.FreedEvent().Wait(std::chrono::seconds(1));
        pool.Run([&ran](CProcessorConnection&) { ++ran; });
    }
    // Close does not wait for busy workers (the processor interface's stop does, within its limit).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.BusyCount() > 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    pool.Close();
    EXPECT_EQ(ran, 20);
    EXPECT_EQ(pool.ThreadCount(), 2u);
    EXPECT_EQ(pool.ReserveSlot(), Slot::NoThread);  // closed
}

TEST(ProcessorWorkerPoolTest, ThreadThatCannotStartGivesNoSlot)
{
    int attempts = 0;
    CProcessorWorkerPool pool(4, [&attempts](std::function<void()>) -> std::thread {
        ++attempts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_EQ(pool.ReserveSlot(), Slot::NoThread);
    EXPECT_EQ(pool.ReserveSlot(), Slot::NoThread);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(pool.ThreadCount(), 0u);
    EXPECT_EQ(pool.BusyCount(), 0u);
}

TEST(ProcessorWorkerPoolTest, CloseLeavesAStuckWorkerRunningOnSharedState)
{
    Gate gate;
    std::atomic<bool> finished{false};
    {
        CProcessorWorkerPool pool(1);
        ASSERT_EQ(pool.ReserveSlot(), Slot::Reserved);
        pool.Run([&](CProcessorConnection&) {
            gate.Wait();
            finished = true;
        });
        ASSERT_TRUE(gate.WaitForWaiting(1));
        pool.Close();  // returns although the job still runs
        EXPECT_FALSE(finished);
    }
    gate.Open();  // the job ends after its pool is gone
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_TRUE(finished);
}

// A worker steps back behind the thread that started it, read from outside through its name; the
// starter and a thread it starts later (as the accept thread starts a lane's session) do not.
TEST(ProcessorWorkerPoolTest, WorkersRunAtALowerPriorityThanTheRest)
{
    const int starter = platform::ThreadNiceValue();
    const int lowered = std::min(starter + CProcessorWorkerPool::kNiceSteps, 19);
    ASSERT_LT(starter, lowered) << "the test thread already runs at the lowest priority";
    CProcessorWorkerPool pool(1);
    Gate gate;
    ASSERT_EQ(pool.ReserveSlot(), Slot::Reserved);
    pool.Run([&gate](CProcessorConnection&) { gate.Wait(); });
    ASSERT_TRUE(gate.WaitForWaiting(1));

    const std::vector<pid_t> workers = gwtest::ThreadIdsNamed(CProcessorWorkerPool::kThreadName);
    ASSERT_EQ(workers.size(), 1u);
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(workers[0])), lowered);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(sched_getscheduler(workers[0]), SCHED_OTHER);
    EXPECT_EQ(platform::ThreadNiceValue(), starter);
    int later = lowered;
    std::thread([&later] { later = platform::ThreadNiceValue(); }).join();
    EXPECT_EQ(later, starter);
    gate.Open();
}

}  // namespace
