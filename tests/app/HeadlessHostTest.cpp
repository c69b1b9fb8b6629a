// The service loop: tasks from other threads in order, repeating timers, SIGTERM, SIGINT and SIGHUP
// into the close path, a vetoed close that keeps the loop running, and the exit status of Quit.
#include "app/HeadlessHost.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(HeadlessHost, RunsPostedTasksInOrderAndTimersUntilQuit)
{
    CHeadlessHost host;
    std::vector<int> order;
    int ticks = 0;
    std::thread poster([&host, &order] {
        for (int n = 1; n <= 3; ++n) host.PostTask([&order, n] { order.push_back(n); });
    });
    poster.join();
    const int timer = host.StartTimer(1ms, [&] {
        if (++ticks == 3) host.Quit(7);
    });
    EXPECT_GT(timer, 0);
    EXPECT_EQ(host.Run(), 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ticks, 3);
    host.PostTask([] { FAIL() << "a task after the loop ended runs nowhere"; });
}

struct SignalCase {
    const char* name;
    int signal;
};

class HeadlessSignalTest : public testing::TestWithParam<SignalCase> {};

// The signal goes to this thread alone, which blocks it, so the signalfd reads it.
TEST_P(HeadlessSignalTest, StopSignalEntersTheClosePath)
{
    CHeadlessHost::BlockStopSignals();
    CHeadlessHost host;
    int closes = 0;
    host.SetCloseHandler([&closes] { return ++closes == 2; });  // the first close is vetoed
    host.PostTask([sig = GetParam().signal] { pthread_kill(pthread_self(), sig); });
    const int timer = host.StartTimer(5ms, [sig = GetParam().signal, &closes] {
        if (closes == 1) pthread_kill(pthread_self(), sig);
    });
    (void)timer;
    EXPECT_EQ(host.Run(), 0);
    EXPECT_EQ(closes, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessSignalTest, testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Int", SIGINT},
                                                                   SignalCase{"Hup", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

TEST(HeadlessHost, StoppedTimerNoLongerTicks)
{
    CHeadlessHost host;
    int ticks = 0;
    int timer = 0;
    timer = host.StartTimer(1ms, [&] {
        ++ticks;
        host.StopTimer(timer);
        host.StartTimer(5ms, [&host] { host.Quit(0); });
    });
    EXPECT_EQ(host.Run(), 0);
    EXPECT_EQ(ticks, 1);
}

}  // namespace
