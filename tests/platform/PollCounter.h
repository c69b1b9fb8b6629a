// Counts the process's poll() calls while a PollCount lives, so that a test can tell a wait that
// sleeps from one that spins on zero-length polls. Linked into a test program, it stands in front
// of the system's poll() and passes every call on.
#pragma once

namespace test_support {

class PollCount {
public:
    PollCount();
    ~PollCount();
    PollCount(const PollCount&) = delete;
    PollCount& operator=(const PollCount&) = delete;

    // poll() calls begun by any thread since this count began.
    long Calls() const;

private:
    long m_start;
};

}  // namespace test_support
