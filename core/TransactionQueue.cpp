// The transaction queue (copies of records under wrapping queue ids) and the pool of running
// worker ids; each holds its own lock, the queue only for its own bookkeeping: copies into it are
// made, and what leaves it is wiped, outside the lock.
#include "core/TransactionQueue.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "platform/Event.h"

namespace {

constexpr std::uint32_t kMaxId = 999999;

// Ids run 1..999999, then 1 again; 0 never names anything.
std::uint32_t NextId(std::uint32_t& lastId)
{
    lastId = lastId >= kMaxId ? 1 : lastId + 1;
    return lastId;
}

}  // namespace

bool HasReplyToDeliver(int queueState)
{
    return queueState == QS_ABORTED || queueState == QS_FAILED || queueState == QS_NOT_STARTED ||
           queueState == QS_ANSWERED;
}

void CTransactionQueue::WatchResults(const std::string& clientId, platform::Event* event)
{
    std::unique_lock<std::shared_mutex> guard(m_watchLock);
    if (event == nullptr) {
        m_resultWatchers.erase(clientId);
    } else {
        m_resultWatchers[clientId] = event;
    }
}

void CTransactionQueue::Add(CTransactionRecord& record)
{
    // The copy is made before the lock is taken: every other thread of the server meets here.
    Entries staging;
    Entries::node_type entry = staging.extract(staging.emplace(0, record).first);
    std::lock_guard<std::mutex> guard(m_lock);
    record.m_nQueueId = NextId(m_lastId);
    entry.mapped().m_nQueueId = record.m_nQueueId;
    const Arrival arrival = entry.key() = ++m_lastArrival;
    m_entries.insert(std::move(entry));
    m_byId[record.m_nQueueId].insert(arrival);
    NoteState(arrival, record.m_nQueueState);
    ++m_count;
}

void CTransactionQueue::NoteState(Arrival arrival, int queueState)
{
    if (queueState == QS_QUEUED) {
        m_queued.insert(arrival);
    } else {
        m_queued.erase(arrival);
    }
}

void CTransactionQueue::Snapshot(CTransactionList& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    out.clear();
    for (const auto& [arrival, entry] : m_entries) out.push_back(entry);
    m_copiesOut += out.size();
}

void CTransactionQueue::GetQueued(CTransactionList& out, std::size_t transactions)
{
    std::lock_guard<std::mutex> guard(m_lock);
    out.clear();
    std::vector<const CTransactionRecord*> waiting;
    std::set<std::string_view> aborting;  // the clients of the aborts waiting
    for (Arrival arrival : m_queued) {
        const CTransactionRecord& entry = m_entries.at(arrival);
        waiting.push_back(&entry);
        if (entry.m_nKind == RK_ABORT) aborting.insert(entry.m_strClientId);
    }
    for (const CTransactionRecord* entry : waiting) {
        const bool ofAnAbort = entry->m_nKind == RK_ABORT || aborting.count(entry->m_strClientId) != 0;
        if (!ofAnAbort && transactions == 0) continue;
        if (!ofAnAbort) --transactions;
        out.push_back(*entry);
    }
    m_copiesOut += out.size();
}

// The records with any of the ids, in stored order, at most as many as ids were asked for.
void CTransactionQueue::GetEntries(const std::vector<std::uint32_t>& ids, CTransactionList& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    out.clear();
    for (Arrival arrival : ArrivalsOf(ids)) {
        if (out.size() >= ids.size()) break;
        out.push_back(m_entries.at(arrival));
    }
    m_copiesOut += out.size();
}

void CTransactionQueue::TakeResults(const std::string& clientId, const std::vector<std::uint32_t>& ids,
                                    CTransactionList& out)
{
    out.clear();
    std::vector<Entries::node_type> taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Arrival arrival : ArrivalsOf(ids)) {
            const auto entry = m_entries.find(arrival);
            const CTransactionRecord& record = entry->second;
            // Ids repeat after a wrap: a record of another lane under the same id is not this one's.
            if (record.m_strClientId != clientId) continue;
            if (!HasReplyToDeliver(record.m_nQueueState) && record.m_nQueueState != QS_DELIVERED) continue;
            taken.push_back(Extract(entry));
            --m_count;
        }
    }
    for (Entries::node_type& node : taken) out.push_back(std::move(node.mapped()));
}

std::set<CTransactionQueue::Arrival> CTransactionQueue::ArrivalsOf(const std::vector<std::uint32_t>& ids) const
{
    std::set<Arrival> found;
    for (std::uint32_t id : ids) {
        const auto byId = m_byId.find(id);
        if (byId != m_byId.end()) found.insert(byId->second.begin(), byId->second.end());
    }
    return found;
}

CTransactionQueue::Entries::iterator CTransactionQueue::FindEntry(std::uint32_t queueId)
{
    const auto byId = m_byId.find(queueId);
    return byId == m_byId.end() ? m_entries.end() : m_entries.find(*byId->second.begin());
}

void CTransactionQueue::Unindex(std::uint32_t queueId, Arrival arrival)
{
    const auto byId = m_byId.find(queueId);
    byId->second.erase(arrival);
    if (byId->second.empty()) m_byId.erase(byId);
}

CTransactionQueue::Entries::node_type CTransactionQueue::Extract(Entries::iterator entry)
{
    Unindex(entry->second.m_nQueueId, entry->first);
    m_queued.erase(entry->first);
    return m_entries.extract(entry);
}

bool CTransactionQueue::Update(std::uint32_t queueId, const CTransactionRecord& record)
{
    return UpdateInPlace(queueId, [&record](CTransactionRecord& stored) { stored = record; });
}

bool CTransactionQueue::Update(std::uint32_t queueId, CTransactionRecord&& record)
{
    // The texts replaced are wiped and freed once the lock is released.
    CTransactionRecord replaced;
    return UpdateInPlace(queueId, [&record, &replaced](CTransactionRecord& stored) {
        replaced = std::move(stored);
        stored = std::move(record);
    });
}

bool CTransactionQueue::UpdateInPlace(std::uint32_t queueId, const std::function<void(CTransactionRecord&)>& change)
{
    return UpdateInPlace(std::span(&queueId, 1), [&change](std::size_t, CTransactionRecord& stored) { change(stored); }) == 1;
}

std::size_t CTransactionQueue::UpdateInPlace(std::span<const std::uint32_t> queueIds,
                                             const std::function<void(std::size_t, CTransactionRecord&)>& change)
{
    std::size_t found = 0;
    std::vector<std::string> replyFor;  // the clients whose connections are told, after the lock is released
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (std::size_t index = 0; index < queueIds.size(); ++index) {
            const std::uint32_t queueId = queueIds[index];
            const auto entry = FindEntry(queueId);
            if (entry == m_entries.end()) continue;
            ++found;
            CTransactionRecord& stored = entry->second;
            change(index, stored);
            if (stored.m_nQueueId != queueId) {  // the entry is found by its new id from now on
                Unindex(queueId, entry->first);
                m_byId[stored.m_nQueueId].insert(entry->first);
            }
            NoteState(entry->first, stored.m_nQueueState);
            if (HasReplyToDeliver(stored.m_nQueueState)) replyFor.emplace_back(stored.m_strClientId);
        }
    }
    for (const std::string& clientId : replyFor) TellWatcher(clientId);
    return found;
}

void CTransactionQueue::TellWatcher(const std::string& clientId)
{
    std::shared_lock<std::shared_mutex> guard(m_watchLock);
    const auto watcher = m_resultWatchers.find(clientId);
    if (watcher != m_resultWatchers.end()) watcher->second->Set();
}

bool CTransactionQueue::Remove(std::uint32_t queueId)
{
    Entries::node_type removed;  // wiped and freed once the lock is released
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = FindEntry(queueId);
    if (found == m_entries.end()) return false;
    removed = Extract(found);
    --m_count;
    return true;
}

void CTransactionQueue::RemoveAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
    m_byId.clear();
    m_queued.clear();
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
