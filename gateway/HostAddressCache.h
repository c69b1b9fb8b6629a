// The processor host's address, kept from one connection to the next: looked up again only after
// a failed connection to it or after a time to live, so a lookup (and its helper thread) is the
// exception rather than the cost of every transaction.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CHostAddressCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kDefaultTimeToLive{60};
    static constexpr std::size_t kMaxHosts = 16;  // a few processor hosts at most; more are not kept

    explicit CHostAddressCache(std::chrono::milliseconds timeToLive = kDefaultTimeToLive);

    bool Find(const std::string& host, in_addr& address);  // false when unknown or expired
    void Store(const std::string& host, const in_addr& address);
    void Forget(const std::string& host);  // after a failed connection to the address
    std::uint64_t GetLookupsNeeded() const;  // Find calls that found nothing usable

private:
    struct Entry {
        in_addr address{};
        Clock::time_point expires;
    };
    const std::chrono::milliseconds m_timeToLive;
    mutable std::mutex m_lock;  // guards m_entries and m_lookupsNeeded
    std::map<std::string, Entry> m_entries;
    std::uint64_t m_lookupsNeeded = 0;
};

// The cache of every processor connection of the program.
CHostAddressCache& GetHostAddressCache();
