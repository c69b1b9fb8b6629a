// Manual and auto-reset events: what a wait consumes, Pulse and Reset, WaitAny over two events,
// the time-out, and the descriptor that poll() watches.
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <poll.h>

#include "tests/platform/PollCounter.h"

namespace {

using platform::Event;
using namespace std::chrono_literals;

constexpr auto kShort = 20ms;  // a wait expected to time out
constexpr auto kBound = 10s;   // a wait expected to succeed

struct ModeCase {
    Event::ResetMode mode;
    bool setAfterWait;
};

TEST(EventTest, WaitConsumesOnlyAnAutoEvent)
{
    const std::vector<ModeCase> cases = {{Event::ResetMode::Manual, true}, {Event::ResetMode::Auto, false}};
    for (const auto& c : cases) {
        Event event(c.mode);
        EXPECT_FALSE(event.Wait(0ms));
        event.Set();
        event.Set();  // setting a set event changes nothing
        EXPECT_TRUE(event.Wait(kBound));
        EXPECT_EQ(event.Wait(0ms), c.setAfterWait);
    }
}

TEST(EventTest, ResetPulseAndInitialState)
{
    for (auto mode : {Event::ResetMode::Manual, Event::ResetMode::Auto}) {
        Event event(mode, true);
        EXPECT_TRUE(event.IsSet());
        event.Set();
        event.Reset();
        EXPECT_FALSE(event.IsSet());
        event.Pulse();
        EXPECT_FALSE(event.IsSet());
    }
}

// A manual event is asked whether it is set on every processor call; it answers from memory, and
// its answer always matches what poll() sees on its descriptor, also with threads setting and
// resetting it at once.
TEST(EventTest, ManualEventAnswersIsSetWithoutPollingAndAsItsDescriptorShows)
{
    Event event(Event::ResetMode::Manual);
    {
        test_support::PollCount polls;
        EXPECT_FALSE(event.IsSet());
        event.Set();
        EXPECT_TRUE(event.IsSet());
        EXPECT_EQ(polls.Calls(), 0);
    }
    std::vector<std::thread> togglers;
    for (int t = 0; t < 4; ++t) {
        togglers.emplace_back([&event, t] {
            for (int round = 0; round < 500; ++round) (round + t) % 2 == 0 ? event.Set() : event.Reset();
        });
    }
    for (std::thread& toggler : togglers) toggler.join();
    EXPECT_EQ(event.IsSet(), event.Wait(0ms));
    event.Reset();
    EXPECT_FALSE(event.Wait(0ms));
    event.Set();
    EXPECT_TRUE(event.Wait(0ms));
}

TEST(EventTest, WaitAnyGivesTheFirstSetEventOrTimesOut)
{
    Event first(Event::ResetMode::Manual), second(Event::ResetMode::Auto);
    EXPECT_EQ(Event::WaitAny({&first, &second}, kShort), -1);
    second.Set();
    EXPECT_EQ(Event::WaitAny({&first, &second}, kBound), 1);
    EXPECT_EQ(Event::WaitAny({&first, &second}, 0ms), -1);  // the auto event was consumed
    first.Set();
    second.Set();
    EXPECT_EQ(Event::WaitAny({&first, &second}, kBound), 0);
    EXPECT_TRUE(second.IsSet());  // not consumed by a wait that returned the first
}

TEST(EventTest, WaitAnyWakesWhenAnotherThreadSets)
{
    Event stop(Event::ResetMode::Manual), work(Event::ResetMode::Auto);
    std::thread setter([&] { work.Set(); });
    EXPECT_EQ(Event::WaitAny({&stop, &work}, kBound), 1);
    setter.join();
}

TEST(EventTest, OneAutoSignalWakesOneWaiter)
{
    Event event(Event::ResetMode::Auto);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) waiters.emplace_back([&] { if (event.Wait(300ms)) ++woken; });
    event.Set();
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(woken.load(), 1);
}

TEST(EventTest, DescriptorIsReadableExactlyWhileSet)
{
    Event event(Event::ResetMode::Manual);
    auto readable = [&] {
        pollfd fd{event.Descriptor(), POLLIN, 0};
        return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
    };
    EXPECT_FALSE(readable());
    event.Set();
    EXPECT_TRUE(readable());
    EXPECT_TRUE(event.TryConsume());
    EXPECT_TRUE(readable());  // a manual event stays set
    event.Reset();
    EXPECT_FALSE(readable());
}

}  // namespace
