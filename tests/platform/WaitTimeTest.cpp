// Timed waits round their time left up to whole milliseconds: the poll() time-outs and deadlines
// by table, and an event's timed wait that sleeps its time out in a poll or two instead of waking
// early and spinning on zero-length polls until the deadline.
#include "platform/WaitTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "tests/platform/PollCounter.h"

namespace {

using namespace std::chrono_literals;
using platform::Event;
using platform::kNoDeadline;
using platform::SteadyClock;

struct TimeoutCase {
    SteadyClock::duration left;
    int poll;
};

TEST(WaitTimeTest, PollTimeoutRoundsTheTimeLeftUp)
{
    const std::vector<TimeoutCase> cases = {
        {-5ms, 0},
        {0ns, 0},
        {1ns, 1},
        {100us, 1},
        {1ms, 1},
        {4200us, 5},
        {5ms, 5},
        {std::chrono::milliseconds(INT_MAX), INT_MAX},
        {std::chrono::hours(24 * 365), INT_MAX},
        {SteadyClock::duration::max(), INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::PollTimeoutFor(c.left), c.poll) << c.left.count() << " ns";
    }
}

TEST(WaitTimeTest, PollTimeoutUntilADeadline)
{
    const auto now = SteadyClock::now();
    EXPECT_EQ(platform::PollTimeoutUntil(kNoDeadline, now), -1);
    EXPECT_EQ(platform::PollTimeoutUntil(now - 1ms, now), 0);
    EXPECT_EQ(platform::PollTimeoutUntil(now, now), 0);
    EXPECT_EQ(platform::PollTimeoutUntil(now + 4200us, now), 5);
}

TEST(WaitTimeTest, DeadlineAfterATimeout)
{
    const auto now = SteadyClock::now();
    EXPECT_EQ(platform::DeadlineAfter(-1ms, now), kNoDeadline);
    EXPECT_EQ(platform::DeadlineAfter(0ms, now), now);
    EXPECT_EQ(platform::DeadlineAfter(5ms, now), now + 5ms);
    EXPECT_EQ(platform::DeadlineAfter(std::chrono::milliseconds::max(), now), kNoDeadline);
}

struct SleepCase {
    std::string name;
    SteadyClock::duration timeout;
    std::function<void(Event&, Event&)> wait;
};

// A wait sleeps in one poll() until its deadline; a few more calls leave room for an interrupted one.
TEST(WaitTimeTest, TimedWaitOnUnsetEventsSleepsInsteadOfSpinning)
{
    constexpr long kMostPolls = 3;
    const std::vector<SleepCase> cases = {
        {"Wait 5 ms", 5ms, [](Event& e, Event&) { EXPECT_FALSE(e.Wait(5ms)); }},
        {"WaitAny 3 ms", 3ms, [](Event& e, Event& f) { EXPECT_EQ(Event::WaitAny({&e, &f}, 3ms), -1); }},
        {"WaitUntil 4.2 ms", 4200us,
         [](Event& e, Event&) { EXPECT_FALSE(e.WaitUntil(SteadyClock::now() + 4200us)); }},
    };
    for (const auto& c : cases) {
        Event manual(Event::ResetMode::Manual), automatic(Event::ResetMode::Auto);
        const auto began = SteadyClock::now();
        test_support::PollCount polls;
        c.wait(manual, automatic);
        EXPECT_GE(SteadyClock::now() - began, c.timeout) << c.name << ": ended before its time";
        EXPECT_LE(polls.Calls(), kMostPolls) << c.name;
    }
}

}  // namespace
