// The one meeting point of connection threads, dispatcher and workers: copies of transaction
// records under queue ids 1..999999 (then 1 again), and the pool of running worker ids.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/TransactionRecord.h"

namespace platform { class Event; }

class CTransactionQueue {
public:
    virtual ~CTransactionQueue() = default;
    void Add(CTransactionRecord& record);  // gives the next id, also to the caller's record
    void Snapshot(CTransactionList& out);
    // Copies of the records still waiting for the dispatcher (state queued), in arrival order: all
    // that a dispatch pass needs, without copying what is already on its way.
    void GetQueued(CTransactionList& out);
    void GetEntries(const std::vector<std::uint32_t>& ids, CTransactionList& out);
    bool Update(std::uint32_t queueId, const CTransactionRecord& record);
    bool Remove(std::uint32_t queueId);
    void RemoveAll();
    int GetCount() const;  // lock-free read of an atomic count

    // A connection's event, set whenever a record of its client id is updated into a state that
    // has a reply to deliver (aborted, failed, not started, answered); null stops the watch.
    void WatchResults(const std::string& clientId, platform::Event* event);

private:
    friend struct TransactionQueueTestAccess;  // lets tests start near the id wrap

    using Arrival = std::uint64_t;  // the order of Add calls; never wraps
    // The first record with that id (ids repeat after a wrap), or m_entries.end(); m_lock held.
    std::map<Arrival, CTransactionRecord>::iterator FindEntry(std::uint32_t queueId);
    void Unindex(std::map<Arrival, CTransactionRecord>::iterator entry);  // from m_byId; m_lock held
    void Erase(std::map<Arrival, CTransactionRecord>::iterator entry);    // m_lock held
    void NoteState(Arrival arrival, int queueState);                       // m_lock held

    std::mutex m_lock;  // guards every member below but m_count
    std::map<Arrival, CTransactionRecord> m_entries;
    std::unordered_map<std::uint32_t, std::set<Arrival>> m_byId;
    std::set<Arrival> m_queued;  // entries in state queued
    Arrival m_lastArrival = 0;
    std::uint32_t m_lastId = 0;
    std::atomic<int> m_count{0};  // written under m_lock, read without it
    std::map<std::string, platform::Event*> m_resultWatchers;  // by client id; guarded by m_lock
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
