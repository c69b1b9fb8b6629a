// The time left of a wait as poll() takes it. Whole milliseconds are rounded up: a truncated time
// wakes the wait before its deadline and it then spins on zero-length polls until the deadline.
#pragma once

#include <chrono>

namespace platform {

using SteadyClock = std::chrono::steady_clock;

// A deadline that never comes: the wait has no limit.
inline constexpr SteadyClock::time_point kNoDeadline = SteadyClock::time_point::max();

// poll()'s time-out for `left`: rounded up to the next whole millisecond, 0 when nothing is left,
// INT_MAX at most.
int PollTimeoutFor(SteadyClock::duration left);

// The same for the time until `deadline`; -1 (no limit) for kNoDeadline.
int PollTimeoutUntil(SteadyClock::time_point deadline, SteadyClock::time_point now = SteadyClock::now());

// The end of a wait of `timeout` begun at `now`; a negative timeout (no limit) or one longer than
// the clock can hold gives kNoDeadline.
SteadyClock::time_point DeadlineAfter(std::chrono::milliseconds timeout, SteadyClock::time_point now = SteadyClock::now());

}  // namespace platform
