// The transaction queue and the worker id pool: id wrap, ids surviving RemoveAll, unknown ids,
// GetEntries stopping early, a session taking its finished records, Snapshot emptying its out
// list, the ways of updating records, and the pool's shutdown refusal.
#include "core/TransactionQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <thread>
#include <utility>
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

// A session takes out only its own records that are done with, without a copy: those with a reply
// to deliver and those delivered; what is still under way stays, and so does another lane's
// record that carries one of the ids after a wrap.
TEST_F(TransactionQueueTest, TakeResultsTakesOnlyTheClientsFinishedRecordsWithoutCopying)
{
    const std::vector<std::uint32_t> ids = AddNamed({"lane", "lane", "lane", "lane", "lane", "lane"});
    const int states[] = {QS_QUEUED, QS_SENT, QS_ANSWERED, QS_FAILED, QS_DELIVERED, QS_NOT_STARTED};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(m_queue.UpdateInPlace(ids[i], [&](CTransactionRecord& r) {
            r.m_nQueueState = states[i];
            r.m_strReply = std::string(100, static_cast<char>('a' + i));
        }));
    }
    TransactionQueueTestAccess::SetLastId(m_queue, ids[2] - 1);
    CTransactionRecord other = Named("other");
    other.m_nQueueState = QS_ANSWERED;
    m_queue.Add(other);
    ASSERT_EQ(other.m_nQueueId, ids[2]);
    const std::uint64_t before = m_queue.GetCopiesOut();
    CTransactionList out{Named("stale")};
    m_queue.TakeResults("lane", ids, out);
    EXPECT_EQ(IdsOf(out), (std::vector<std::uint32_t>{ids[2], ids[3], ids[4], ids[5]}));
    EXPECT_EQ(out.front().m_strReply, std::string(100, 'c')) << "taken whole";
    EXPECT_EQ(m_queue.GetCopiesOut() - before, 0u);
    EXPECT_EQ(m_queue.GetCount(), 3);
    EXPECT_EQ(ClientsOf(Stored()), (std::vector<std::string>{"lane", "lane", "other"}));
    m_queue.TakeResults("lane", ids, out);
    EXPECT_TRUE(out.empty()) << "taken once";
}

// A result written by any of the three updates: the watcher is woken, the reader sees the whole
// new record, and the entry is found under its new id.
struct UpdateCase {
    const char* name;
    std::function<bool(CTransactionQueue&, std::uint32_t, CTransactionRecord&)> update;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class TransactionQueueUpdateTest : public testing::TestWithParam<UpdateCase> {};

TEST_P(TransactionQueueUpdateTest, ResultIsSeenWholeAndWakesTheWatcher)
{
    CTransactionQueue queue;
    platform::Event news(platform::Event::ResetMode::Auto);
    queue.WatchResults("lane:0001", &news);
    CTransactionRecord record = Named("lane:0001");
    record.m_strTraceData = "TRACE-7";
    record.m_nQueueState = QS_SENT;
    queue.Add(record);
    const std::uint32_t oldId = record.m_nQueueId;
    record.m_nQueueState = QS_ANSWERED;
    record.m_strSoapAnswer = std::string(200, 'a');
    record.m_nResultCode = 1234;
    record.m_nQueueId = 77;
    ASSERT_TRUE(GetParam().update(queue, oldId, record));
    EXPECT_TRUE(news.IsSet());
    CTransactionList out;
    queue.GetEntries({77}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().m_nQueueState, QS_ANSWERED);
    EXPECT_EQ(out.front().m_strSoapAnswer, std::string(200, 'a'));
    EXPECT_EQ(out.front().m_nResultCode, 1234);
    EXPECT_EQ(out.front().m_strTraceData, "TRACE-7");
    EXPECT_EQ(out.front().m_strClientId, "lane:0001");
    queue.GetEntries({oldId}, out);
    EXPECT_TRUE(out.empty()) << "found by its new id only";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TransactionQueueUpdateTest,
    testing::Values(
        UpdateCase{"Copy", [](CTransactionQueue& q, std::uint32_t id, CTransactionRecord& r) { return q.Update(id, r); }},
        UpdateCase{"Move",
                   [](CTransactionQueue& q, std::uint32_t id, CTransactionRecord& r) { return q.Update(id, std::move(r)); }},
        UpdateCase{"InPlace",
                   [](CTransactionQueue& q, std::uint32_t id, CTransactionRecord& r) {
                       return q.UpdateInPlace(id, [&r](CTransactionRecord& stored) {
                           stored.m_nQueueState = r.m_nQueueState;
                           stored.m_strSoapAnswer = r.m_strSoapAnswer;
                           stored.m_nResultCode = r.m_nResultCode;
                           stored.m_nQueueId = r.m_nQueueId;
                       });
                   }}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

// A dispatch pass writes all its records under one taking of the lock: each change gets its own
// record's index, ids no longer queued are passed over, and each lane with a reply is woken.
TEST_F(TransactionQueueTest, UpdateOfSeveralRecordsChangesEachFoundOneAndWakesTheirLanes)
{
    platform::Event first(platform::Event::ResetMode::Manual);
    platform::Event second(platform::Event::ResetMode::Manual);
    m_queue.WatchResults("a", &first);
    m_queue.WatchResults("b", &second);
    const std::vector<std::uint32_t> added = AddNamed({"a", "b", "c"});
    ASSERT_TRUE(m_queue.Remove(added[2]));
    const std::vector<std::uint32_t> ids = {added[1], added[2], added[0]};
    const int states[] = {QS_NOT_STARTED, QS_ANSWERED, QS_SENT};
    std::vector<std::size_t> changed;
    const std::size_t found = m_queue.UpdateInPlace(ids, [&](std::size_t index, CTransactionRecord& stored) {
        changed.push_back(index);
        stored.m_nQueueState = states[index];
    });
    EXPECT_EQ(found, 2u);
    EXPECT_EQ(changed, (std::vector<std::size_t>{0, 2}));
    const CTransactionList stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.front().m_nQueueState, QS_SENT);
    EXPECT_EQ(stored.back().m_nQueueState, QS_NOT_STARTED);
    EXPECT_FALSE(first.IsSet()) << "sent has no reply yet";
    EXPECT_TRUE(second.IsSet());
}

// Handing a record over copies none of its texts: the caller's record keeps only its numbers.
TEST_F(TransactionQueueTest, UpdateByMoveLeavesTheCallersTextsEmptyAndItsNumbers)
{
    const std::vector<std::uint32_t> ids = AddNamed({"a"});
    CTransactionRecord record = Named("a");
    record.m_nQueueId = ids[0];
    record.m_nQueueState = QS_DELIVERED;
    record.m_nKind = RK_ABORT;
    record.m_strReply = std::string(300, 'r');
    ASSERT_TRUE(m_queue.Update(ids[0], std::move(record)));
    EXPECT_TRUE(record.m_strReply.empty());
    EXPECT_TRUE(record.m_strClientId.empty());
    EXPECT_EQ(record.m_nQueueId, ids[0]);
    EXPECT_EQ(record.m_nQueueState, QS_DELIVERED);
    EXPECT_EQ(record.m_nKind, RK_ABORT);
    EXPECT_EQ(Stored().front().m_strReply, std::string(300, 'r'));
}

// An update in place runs under the lock: a reader never sees one writer's answer with the other's code.
TEST_F(TransactionQueueTest, ReaderNeverSeesAHalfWrittenUpdate)
{
    const std::vector<std::uint32_t> ids = AddNamed({"a"});
    constexpr int kRounds = 2000;
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            const bool even = i % 2 == 0;
            m_queue.UpdateInPlace(ids[0], [even](CTransactionRecord& stored) {
                stored.m_strSoapAnswer = std::string(100, even ? 'e' : 'o');
                stored.m_nResultCode = even ? 2 : 1;
            });
        }
    });
    CTransactionList out;
    int halfWritten = 0;
    for (int i = 0; i < kRounds; ++i) {
        m_queue.GetEntries(ids, out);
        const CTransactionRecord& seen = out.front();
        if (seen.m_strSoapAnswer.empty()) continue;  // before the first write
        if (seen.m_strSoapAnswer != std::string(100, seen.m_nResultCode == 2 ? 'e' : 'o')) ++halfWritten;
    }
    writer.join();
    EXPECT_EQ(halfWritten, 0);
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

// A dispatch pass that can start only a few transactions gets those, in arrival order, and every
// abort with all the transactions of its client, which it cancels; nothing else is copied.
TEST_F(TransactionQueueTest, GetQueuedWithALimitCopiesWhatAPassCanActOn)
{
    struct Case {
        std::size_t transactions;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {"a", "a"}},
        {1, {"a", "b", "a"}},
        {2, {"a", "b", "c", "a"}},
        {CTransactionQueue::kAllQueued, {"a", "b", "c", "a", "d"}},
    };
    // a's sale, b's, c's, a's abort, d's.
    const std::vector<std::string> clients{"a", "b", "c", "a", "d"};
    const std::vector<std::uint32_t> ids = AddNamed(clients);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        CTransactionRecord record = Named(clients[i]);
        record.m_nQueueId = ids[i];
        record.m_nQueueState = QS_QUEUED;
        record.m_nKind = i == 3 ? RK_ABORT : RK_TRANSACTION;
        ASSERT_TRUE(m_queue.Update(ids[i], record));
    }
    for (const Case& c : cases) {
        CTransactionList out;
        const std::uint64_t before = m_queue.GetCopiesOut();
        m_queue.GetQueued(out, c.transactions);
        EXPECT_EQ(ClientsOf(out), c.expected) << "at most " << c.transactions;
        EXPECT_EQ(m_queue.GetCopiesOut() - before, c.expected.size());
    }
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

// Lanes are woken after the queue's lock is released: a connection that ends its watch and goes
// while results for it keep coming is never touched afterwards (the sanitizer build sees it).
TEST(TransactionQueueWatchTest, WatchEndingWhileResultsArriveLeavesItsEventAlone)
{
    CTransactionQueue queue;
    CTransactionRecord record = Named("lane:0001");
    queue.Add(record);
    std::atomic<bool> done{false};
    std::thread results([&] {
        CTransactionRecord answer = Named("lane:0001");
        answer.m_nQueueId = record.m_nQueueId;
        answer.m_nQueueState = QS_ANSWERED;
        while (!done) ASSERT_TRUE(queue.Update(record.m_nQueueId, answer));
    });
    for (int round = 0; round < 2000; ++round) {
        auto news = std::make_unique<platform::Event>(platform::Event::ResetMode::Auto);
        queue.WatchResults("lane:0001", news.get());
        queue.WatchResults("lane:0001", nullptr);
    }
    done = true;
    results.join();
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
