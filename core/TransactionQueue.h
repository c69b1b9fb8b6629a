// The one meeting point of connection threads, dispatcher and workers: copies of transaction
// records under queue ids 1..999999 (then 1 again), and the pool of running worker ids.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "core/TransactionRecord.h"

class CTransactionQueue {
public:
    virtual ~CTransactionQueue() = default;
    void Add(CTransactionRecord& record);  // gives the next id, also to the caller's record
    void Snapshot(CTransactionList& out);
    void GetEntries(const std::vector<std::uint32_t>& ids, CTransactionList& out);
    bool Update(std::uint32_t queueId, const CTransactionRecord& record);
    bool Remove(std::uint32_t queueId);
    void RemoveAll();
    int GetCount() const;  // lock-free read of an atomic count

private:
    friend struct TransactionQueueTestAccess;  // lets tests start near the id wrap

    std::mutex m_lock;  // guards m_entries and m_lastId
    CTransactionList m_entries;
    std::uint32_t m_lastId = 0;
    std::atomic<int> m_count{0};  // written under m_lock, read without it
};

namespace platform { class Event; }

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
