// The one meeting point of connection threads, dispatcher and workers: copies of transaction
// records under queue ids 1..999999 (then 1 again), and the pool of running worker ids.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/TransactionRecord.h"

namespace platform { class Event; }

// The states whose records hold a reply for their lane: aborted, failed, not started, answered.
bool HasReplyToDeliver(int queueState);

class CTransactionQueue {
public:
    virtual ~CTransactionQueue() = default;
    void Add(CTransactionRecord& record);  // gives the next id, also to the caller's record
    void Snapshot(CTransactionList& out);
    // Copies of the records still waiting for the dispatcher (state queued), in arrival order: all
    // that a dispatch pass can act on, without copying what is already on its way. Every abort and
    // every transaction of a client with an abort waiting come; of the other transactions only the
    // first `transactions`, as many as the pass can start.
    static constexpr std::size_t kAllQueued = static_cast<std::size_t>(-1);
    void GetQueued(CTransactionList& out, std::size_t transactions = kAllQueued);
    void GetEntries(const std::vector<std::uint32_t>& ids, CTransactionList& out);
    // Takes the client's records among `ids` that are done with out of the queue, in stored order,
    // without copying them: those with a reply to deliver, and those delivered (an abort the
    // dispatcher consumed).
    void TakeResults(const std::string& clientId, const std::vector<std::uint32_t>& ids, CTransactionList& out);
    bool Update(std::uint32_t queueId, const CTransactionRecord& record);
    // The same, but the record's texts are handed over, not copied: the caller's record is left
    // empty but for its numbers.
    bool Update(std::uint32_t queueId, CTransactionRecord&& record);
    // For a step that changed a few fields of its copy: `change` writes them into the stored record
    // under the queue's lock. It only sets fields (it takes no lock and logs nothing). Ids and
    // result watchers follow the stored record as with a whole update.
    bool UpdateInPlace(std::uint32_t queueId, const std::function<void(CTransactionRecord&)>& change);
    // The same for several records under one taking of the lock; `change` is given each record's
    // index in `queueIds`. Gives how many of them were found.
    std::size_t UpdateInPlace(std::span<const std::uint32_t> queueIds,
                              const std::function<void(std::size_t, CTransactionRecord&)>& change);
    bool Remove(std::uint32_t queueId);
    void RemoveAll();
    int GetCount() const;  // lock-free read of an atomic count
    // How many records the readers (Snapshot, GetQueued, GetEntries) have had copied out so far:
    // what the queue's traffic costs, for the benchmarks and tests.
    std::uint64_t GetCopiesOut() const { return m_copiesOut.load(); }

    // A connection's event, set whenever a record of its client id is updated into a state that
    // has a reply to deliver (aborted, failed, not started, answered); null stops the watch.
    void WatchResults(const std::string& clientId, platform::Event* event);

private:
    friend struct TransactionQueueTestAccess;  // lets tests start near the id wrap

    using Arrival = std::uint64_t;  // the order of Add calls; never wraps
    using Entries = std::map<Arrival, CTransactionRecord>;
    // The first record with that id (ids repeat after a wrap), or m_entries.end(); m_lock held.
    Entries::iterator FindEntry(std::uint32_t queueId);
    void Unindex(std::uint32_t queueId, Arrival arrival);  // from m_byId; m_lock held
    std::set<Arrival> ArrivalsOf(const std::vector<std::uint32_t>& ids) const;  // m_lock held
    // Unlinks the entry; the caller lets the node go after releasing the lock.
    Entries::node_type Extract(Entries::iterator entry);  // m_lock held
    void NoteState(Arrival arrival, int queueState);       // m_lock held
    void TellWatcher(const std::string& clientId);          // shares m_watchLock

    std::mutex m_lock;  // guards the members below up to m_lastId
    Entries m_entries;
    std::unordered_map<std::uint32_t, std::set<Arrival>> m_byId;
    std::set<Arrival> m_queued;  // entries in state queued
    Arrival m_lastArrival = 0;
    std::uint32_t m_lastId = 0;
    std::atomic<int> m_count{0};  // written under m_lock, read without it
    std::atomic<std::uint64_t> m_copiesOut{0};  // written under m_lock, read without it
    // Apart from m_lock, so that a connection is woken without holding up the queue, and shared by
    // those who wake: only a watch that begins or ends waits for them. The event of a watch that
    // has ended is never set.
    std::shared_mutex m_watchLock;
    std::map<std::string, platform::Event*> m_resultWatchers;  // by client id; guarded by m_watchLock
};

class CTransactionIdPool {
public:
    explicit CTransactionIdPool(platform::Event& shutdownEvent);  // g_shutdownEvent in the program
    virtual ~CTransactionIdPool() = default;
    std::uint32_t Acquire();  // 0 while the shutdown event is set
    bool Release(std::uint32_t id);
    int GetCount();
    void Clear();

private:
    friend struct TransactionQueueTestAccess;

    std::uint32_t m_lastId = 0;
    std::mutex m_lock;  // guards m_lastId and m_ids
    std::list<std::uint32_t> m_ids;  // in order of Acquire
    platform::Event& m_shutdownEvent;
};
