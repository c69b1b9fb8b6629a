// A thread's own nice value: stepping back by a count, never past the last value, never forward,
// inherited by the threads it starts and never by the thread that started it.
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

struct StepCase {
    int steps;
    int expected;  // the nice value after, from a starting value of `start`
};

TEST(ThreadPriorityTest, StepsBackOnlyTheCallingThread)
{
    const int start = platform::ThreadNiceValue();
    ASSERT_LT(start, 16) << "the test thread already runs near the lowest priority";
    const std::vector<StepCase> cases = {{3, start + 3}, {0, start}, {-5, start}, {100, 19}};
    for (const auto& c : cases) {
        int after = start;
        int inherited = start;
        std::thread([&] {
            EXPECT_TRUE(platform::LowerThreadPriority(c.steps));
            after = platform::ThreadNiceValue();
            std::thread([&] { inherited = platform::ThreadNiceValue(); }).join();
        }).join();
        EXPECT_EQ(after, c.expected) << c.steps << " steps";
        EXPECT_EQ(inherited, c.expected) << c.steps << " steps, a thread started after";
        EXPECT_EQ(platform::ThreadNiceValue(), start) << c.steps << " steps, the starting thread";
    }
}

}  // namespace
