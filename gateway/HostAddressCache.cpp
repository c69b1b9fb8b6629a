// The processor host's address, kept from one connection to the next.
#include "gateway/HostAddressCache.h"

CHostAddressCache::CHostAddressCache(std::chrono::milliseconds timeToLive) : m_timeToLive(timeToLive) {}

bool CHostAddressCache::Find(const std::string& host, in_addr& address) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_entries.find(host);
    if (found == m_entries.end() || Clock::now() >= found->second.expires) {
        ++m_lookupsNeeded;
        return false;
    }
    address = found->second.address;
    return true;
}

void CHostAddressCache::Store(const std::string& host, const in_addr& address) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_entries.size() >= kMaxHosts && m_entries.find(host) == m_entries.end()) {
        return;
    }
    m_entries[host] = Entry{address, Clock::now() + m_timeToLive};
}

void CHostAddressCache::Forget(const std::string& host) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.erase(host);
}

std::uint64_t CHostAddressCache::GetLookupsNeeded() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lookupsNeeded;
}

CHostAddressCache& GetHostAddressCache() {
    static CHostAddressCache cache;
    return cache;
}
