// The failed-login table: delays that double per failure, forgetting, and the bounded table.
#include "server/LoginThrottle.h"

#include <algorithm>

CLoginThrottle::CLoginThrottle(Options options, Clock clock) : m_options(options), m_clock(std::move(clock)) {}

std::chrono::milliseconds CLoginThrottle::DelayAfter(int failures) const
{
    if (failures <= 0) return std::chrono::milliseconds(0);
    std::chrono::milliseconds delay = m_options.firstDelay;
    for (int i = 1; i < failures && delay < m_options.maxDelay; ++i) delay *= 2;
    return std::min(delay, m_options.maxDelay);
}

std::chrono::steady_clock::time_point CLoginThrottle::AllowedAt(const std::string& address)
{
    const auto now = m_clock();
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_failures.find(address);
    if (it == m_failures.end()) return now;
    if (now - it->second.last > m_options.forgetAfter) {
        m_failures.erase(it);
        return now;
    }
    return std::max(now, it->second.last + DelayAfter(it->second.count));
}

int CLoginThrottle::RecordFailure(const std::string& address)
{
    const auto now = m_clock();
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_failures.find(address);
    if (it != m_failures.end() && now - it->second.last > m_options.forgetAfter) it->second.count = 0;
    if (it == m_failures.end()) {
        MakeRoom(now);
        it = m_failures.emplace(address, Failures{}).first;
    }
    it->second.last = now;
    return ++it->second.count;
}

void CLoginThrottle::RecordSuccess(const std::string& address)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failures.erase(address);
}

std::size_t CLoginThrottle::TrackedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failures.size();
}

// Forgets the quiet addresses; when that is not enough, the one whose last failure is oldest.
void CLoginThrottle::MakeRoom(std::chrono::steady_clock::time_point now)
{
    if (m_failures.size() < m_options.maxAddresses) return;
    std::erase_if(m_failures, [&](const auto& entry) { return now - entry.second.last > m_options.forgetAfter; });
    while (!m_failures.empty() && m_failures.size() >= m_options.maxAddresses) {
        auto oldest = std::min_element(m_failures.begin(), m_failures.end(),
                                       [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
        m_failures.erase(oldest);
    }
}
