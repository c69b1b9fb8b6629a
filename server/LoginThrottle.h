// Failed logins by source address: each failure delays that address's next login, twice as long
// as the one before up to a ceiling, so that passwords cannot be tried at network speed. A verified
// login, or a quiet spell, forgets the address; the table itself has a fixed size.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class CLoginThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        std::chrono::milliseconds firstDelay{500};  // after the first failure
        std::chrono::milliseconds maxDelay{30000};  // the ceiling of the doubling
        std::chrono::seconds forgetAfter{900};      // an address quiet this long starts afresh
        std::size_t maxAddresses = 4096;            // addresses remembered at once
    };

    CLoginThrottle(Options options, Clock clock);

    // When the next login from this address may go on: now, or later after recent failures.
    std::chrono::steady_clock::time_point AllowedAt(const std::string& address);
    // Counts one failed login; the number of failures in a row from the address.
    int RecordFailure(const std::string& address);
    void RecordSuccess(const std::string& address);
    // The delay that follows `failures` failures in a row.
    std::chrono::milliseconds DelayAfter(int failures) const;
    std::size_t TrackedCount() const;

private:
    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point last{};
    };
    void MakeRoom(std::chrono::steady_clock::time_point now);  // m_lock held

    const Options m_options;
    const Clock m_clock;
    mutable std::mutex m_lock;  // guards m_failures
    std::map<std::string, Failures> m_failures;
};
