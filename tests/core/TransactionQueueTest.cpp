// The transaction queue and the worker id pool: id wrap, ids surviving RemoveAll, unknown ids,
// GetEntries stopping early, Snapshot emptying its out list, and the pool's shutdown refusal.
#include "core/TransactionQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/Event.h"

// Puts the id counters just before the wrap, which would otherwise take 999999 additions.
struct TransactionQueueTestAccess {
    static void SetLastId(CTransactionQueue& queue, std::uint32_t id) { queue.m_lastId = id; }
    static void SetLastId(CTransactionIdPool& pool, std::uint32_t id) { pool.m_lastId = id; }
};

namespace {

CTransactionRecord Named(const std::string& clientId)
{
    CTransactionRecord record;
    record.m_strClientId = clientId;
    return record;
}

std::vector<std::uint32_t> IdsOf(const CTransactionList& list)
{
    std::vector<std::uint32_t> ids;
    for (const auto& record : list) ids.push_back(record.m_nQueueId);
    return ids;
}

std::vector<std::string> ClientsOf(const CTransactionList& list)
{
    std::vector<std::string> clients;
    for (const auto& record : list) clients.push_back(record.m_strClientId);
    return clients;
}

class TransactionQueueTest : public ::testing::Test {
protected:
    // Adds records named "a", "b", ... and returns the ids the caller's copies received.
    std::vector<std::uint32_t> AddNamed(const std::vector<std::string>& names)
    {
        std::vector<std::uint32_t> ids;
        for (const auto& name : names) {
            CTransactionRecord record = Named(name);
            m_queue.Add(record);
            ids.push_back(record.m_nQueueId);
        }
        return ids;
    }
    CTransactionList Stored()
    {
        CTransactionList list;
        m_queue.Snapshot(list);
        return list;
    }

    CTransactionQueue m_queue;
};

TEST_F(TransactionQueueTest, AddNumbersFromOneAndWritesTheIdIntoTheCallersRecord)
{
    EXPECT_EQ(AddNamed({"a", "b", "c"}), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(IdsOf(Stored()), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(ClientsOf(Stored()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(m_queue.GetCount(), 3);
}

TEST_F(TransactionQueueTest, IdsWrapFrom999999ToOne)
{
    TransactionQueueTestAccess::SetLastId(m_queue, 999998);
    EXPECT_EQ(AddNamed({"a", "b", "c"}), (std::vector<std::uint32_t>{999999, 1, 2}));
}

TEST_F(TransactionQueueTest, RemoveAllEmptiesButIdsContinue)
{
    AddNamed({"a", "b", "c"});
    m_queue.RemoveAll();
    EXPECT_EQ(m_queue.GetCount(), 0);
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(AddNamed({"d"}), (std::vector<std::uint32_t>{4}));
}

TEST_F(TransactionQueueTest, UnknownIdsChangeNothing)
{
    AddNamed({"a", "b"});
    for (std::uint32_t unknown : {0u, 3u, 999999u}) {
        EXPECT_FALSE(m_queue.Update(unknown, Named("changed"))) << unknown;
        EXPECT_FALSE(m_queue.Remove(unknown)) << unknown;
    }
    EXPECT_EQ(ClientsOf(Stored()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(m_queue.GetCount(), 2);
}

TEST_F(TransactionQueueTest, UpdateAndRemoveActOnTheFirstRecordWithTheId)
{
    AddNamed({"a"});
    TransactionQueueTestAccess::SetLastId(m_queue, 0);
    AddNamed({"b", "c"});  // ids 1 and 2 again: "a" and "b" share id 1
    CTransactionRecord changed = Named("a2");
    changed.m_nQueueId = 1;
    ASSERT_TRUE(m_queue.Update(1, changed));
    EXPECT_EQ(ClientsOf(Stored()), (std::vector<std::string>{"a2", "b", "c"}));
    ASSERT_TRUE(m_queue.Remove(1));
    EXPECT_EQ(ClientsOf(Stored()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(m_queue.GetCount(), 2);
}

struct EntriesCase {
    std::vector<std::uint32_t> ids;
    std::vector<std::string> clients;
};

TEST_F(TransactionQueueTest, GetEntriesCopiesInStoredOrderAndStopsWhenFull)
{
    AddNamed({"a"});
    TransactionQueueTestAccess::SetLastId(m_queue, 0);
    AddNamed({"b", "c", "d"});  // ids: a=1, b=1, c=2, d=3
    const std::vector<EntriesCase> cases = {
        {{}, {}},
        {{3, 2}, {"c", "d"}},
        {{1}, {"a"}},            // stops after the first match
        {{1, 7}, {"a", "b"}},    // 7 is not stored, so both id-1 records fit
        {{8, 9}, {}},
    };
    for (const auto& c : cases) {
        CTransactionList out{Named("stale")};
        m_queue.GetEntries(c.ids, out);
        EXPECT_EQ(ClientsOf(out), c.clients);
    }
}

TEST_F(TransactionQueueTest, SnapshotEmptiesTheOutListFirst)
{
    AddNamed({"a"});
    CTransactionList out{Named("x"), Named("y")};
    m_queue.Snapshot(out);
    EXPECT_EQ(ClientsOf(out), (std::vector<std::string>{"a"}));
}

// The dispatcher's view: only records in state queued, in arrival order, following every update,
// removal and change of id.
TEST_F(TransactionQueueTest, GetQueuedFollowsTheStatesOfTheRecords)
{
    const std::vector<std::uint32_t> ids = AddNamed({"a", "b", "c", "d"});
    CTransactionList out;
    m_queue.GetQueued(out);
    EXPECT_TRUE(out.empty());  // added in state new
    for (std::uint32_t id : ids) {
        CTransactionRecord record = Named("q" + std::to_string(id));
        record.m_nQueueId = id;
        record.m_nQueueState = QS_QUEUED;
        ASSERT_TRUE(m_queue.Update(id, record));
    }
    CTransactionRecord sent = Named("sent");
    sent.m_nQueueId = ids[1];
    sent.m_nQueueState = QS_SENT;
    ASSERT_TRUE(m_queue.Update(ids[1], sent));
    ASSERT_TRUE(m_queue.Remove(ids[2]));
    CTransactionRecord renumbered = Named("renumbered");
    renumbered.m_nQueueId = 77;
    renumbered.m_nQueueState = QS_QUEUED;
    ASSERT_TRUE(m_queue.Update(ids[3], renumbered));
    m_queue.GetQueued(out);
    EXPECT_EQ(ClientsOf(out), (std::vector<std::string>{"q1", "renumbered"}));
    EXPECT_FALSE(m_queue.Update(ids[3], renumbered));  // found by its new id only
    EXPECT_TRUE(m_queue.Remove(77));
    m_queue.RemoveAll();
    m_queue.GetQueued(out);
    EXPECT_TRUE(out.empty());
}

TEST_F(TransactionQueueTest, ConcurrentAddsGiveUniqueIdsAndAnExactCount)
{
    constexpr int kThreads = 4, kEach = 300;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        int last = 0;
        while (!done) {
            int now = m_queue.GetCount();
            EXPECT_GE(now, last);  // only adds run, so the count never falls
            last = now;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) writers.emplace_back([&] { for (int i = 0; i < kEach; ++i) AddNamed({"w"}); });
    for (auto& writer : writers) writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(m_queue.GetCount(), kThreads * kEach);
    auto ids = IdsOf(Stored());
    std::set<std::uint32_t> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(*unique.rbegin(), static_cast<std::uint32_t>(kThreads * kEach));
}

class TransactionIdPoolTest : public ::testing::Test {
protected:
    platform::Event m_shutdown{platform::Event::ResetMode::Manual};
    CTransactionIdPool m_pool{m_shutdown};
};

TEST_F(TransactionIdPoolTest, AcquireAndRelease)
{
    EXPECT_EQ(m_pool.Acquire(), 1u);
    EXPECT_EQ(m_pool.Acquire(), 2u);
    EXPECT_EQ(m_pool.Acquire(), 3u);
    EXPECT_TRUE(m_pool.Release(2));
    EXPECT_FALSE(m_pool.Release(2));
    EXPECT_FALSE(m_pool.Release(42));
    EXPECT_FALSE(m_pool.Release(0));
    EXPECT_EQ(m_pool.GetCount(), 2);
}

TEST_F(TransactionIdPoolTest, RefusesWhileShutdownIsSetAndContinuesAfterwards)
{
    EXPECT_EQ(m_pool.Acquire(), 1u);
    m_shutdown.Set();
    EXPECT_EQ(m_pool.Acquire(), 0u);
    EXPECT_EQ(m_pool.Acquire(), 0u);
    EXPECT_EQ(m_pool.GetCount(), 1);
    m_shutdown.Reset();
    EXPECT_EQ(m_pool.Acquire(), 2u);
}

TEST_F(TransactionIdPoolTest, IdsWrapAndClearKeepsTheLastId)
{
    TransactionQueueTestAccess::SetLastId(m_pool, 999999);
    EXPECT_EQ(m_pool.Acquire(), 1u);
    EXPECT_EQ(m_pool.Acquire(), 2u);
    m_pool.Clear();
    EXPECT_EQ(m_pool.GetCount(), 0);
    EXPECT_FALSE(m_pool.Release(1));
    EXPECT_EQ(m_pool.Acquire(), 3u);
}

// A watching connection is woken only by its own records reaching a state with a reply to deliver.
TEST(TransactionQueueWatchTest, WakesTheOwnClientOnDeliverableStatesOnly)
{
    struct Case {
        const char* client;
        int state;
        bool wakes;
    };
    const Case cases[] = {
        {"lane:0001", QS_SENT, false},      {"lane:0001", QS_DELIVERED, false}, {"lane:0002", QS_ANSWERED, false},
        {"lane:0001", QS_ABORTED, true},    {"lane:0001", QS_FAILED, true},     {"lane:0001", QS_NOT_STARTED, true},
        {"lane:0001", QS_ANSWERED, true},
    };
    for (const Case& c : cases) {
        CTransactionQueue queue;
        platform::Event news(platform::Event::ResetMode::Auto);
        queue.WatchResults("lane:0001", &news);
        CTransactionRecord record = Named(c.client);
        queue.Add(record);
        EXPECT_FALSE(news.IsSet()) << "adding wakes nobody";
        record.m_nQueueState = c.state;
        ASSERT_TRUE(queue.Update(record.m_nQueueId, record));
        EXPECT_EQ(news.IsSet(), c.wakes) << c.client << " state " << c.state;
    }
}

TEST(TransactionQueueWatchTest, EndedWatchIsNotWoken)
{
    CTransactionQueue queue;
    platform::Event news(platform::Event::ResetMode::Auto);
    queue.WatchResults("lane:0001", &news);
    queue.WatchResults("lane:0001", nullptr);
    CTransactionRecord record = Named("lane:0001");
    queue.Add(record);
    record.m_nQueueState = QS_ANSWERED;
    ASSERT_TRUE(queue.Update(record.m_nQueueId, record));
    EXPECT_FALSE(news.IsSet());
}

}  // namespace
