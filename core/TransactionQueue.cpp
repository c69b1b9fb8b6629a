// The transaction queue (copies of records under wrapping queue ids) and the pool of running
// worker ids; both hold their own lock for the whole of each operation.
#include "core/TransactionQueue.h"

#include <algorithm>

#include "platform/Event.h"

namespace {

constexpr std::uint32_t kMaxId = 999999;

// Ids run 1..999999, then 1 again; 0 never names anything.
std::uint32_t NextId(std::uint32_t& lastId)
{
    lastId = lastId >= kMaxId ? 1 : lastId + 1;
    return lastId;
}

bool HasReplyToDeliver(int queueState)
{
    return queueState == QS_ABORTED || queueState == QS_FAILED || queueState == QS_NOT_STARTED ||
           queueState == QS_ANSWERED;
}

}  // namespace

void CTransactionQueue::WatchResults(const std::string& clientId, platform::Event* event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (event == nullptr) {
        m_resultWatchers.erase(clientId);
    } else {
        m_resultWatchers[clientId] = event;
    }
}

void CTransactionQueue::Add(CTransactionRecord& record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    record.m_nQueueId = NextId(m_lastId);
    m_entries.push_back(record);
    ++m_count;
}

void CTransactionQueue::Snapshot(CTransactionList& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    out.clear();
    out.insert(out.end(), m_entries.begin(), m_entries.end());
}

void CTransactionQueue::GetEntries(const std::vector<std::uint32_t>& ids, CTransactionList& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    out.clear();
    for (const CTransactionRecord& entry : m_entries) {
        if (out.size() >= ids.size()) return;
        if (std::find(ids.begin(), ids.end(), entry.m_nQueueId) != ids.end()) out.push_back(entry);
    }
}

CTransactionList::iterator CTransactionQueue::FindEntry(std::uint32_t queueId)
{
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&](const CTransactionRecord& entry) { return entry.m_nQueueId == queueId; });
}

bool CTransactionQueue::Update(std::uint32_t queueId, const CTransactionRecord& record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = FindEntry(queueId);
    if (found == m_entries.end()) return false;
    *found = record;
    if (HasReplyToDeliver(record.m_nQueueState)) {
        const auto watcher = m_resultWatchers.find(record.m_strClientId);
        if (watcher != m_resultWatchers.end()) watcher->second->Set();
    }
    return true;
}

bool CTransactionQueue::Remove(std::uint32_t queueId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = FindEntry(queueId);
    if (found == m_entries.end()) return false;
    m_entries.erase(found);
    --m_count;
    return true;
}

void CTransactionQueue::RemoveAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
    m_count = 0;
}

int CTransactionQueue::GetCount() const { return m_count.load(); }

CTransactionIdPool::CTransactionIdPool(platform::Event& shutdownEvent) : m_shutdownEvent(shutdownEvent) {}

std::uint32_t CTransactionIdPool::Acquire()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutdownEvent.IsSet()) return 0;
    std::uint32_t id = NextId(m_lastId);
    m_ids.push_back(id);
    return id;
}

bool CTransactionIdPool::Release(std::uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = std::find(m_ids.begin(), m_ids.end(), id);
    if (found == m_ids.end()) return false;
    m_ids.erase(found);
    return true;
}

int CTransactionIdPool::GetCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_ids.size());
}

void CTransactionIdPool::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_ids.clear();
}
