// Bounds a lane cannot push the session past: its share of the queue, the idle limit that only a
// whole request refreshes, and a stop that a lane which never reads cannot hold up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/Globals.h"
#include "tests/server/ServerTestSupport.h"

namespace server_test {
namespace {

const char* const kLaneQueueFull = "Too Many Transactions Pending for This Lane - Wait for Replies and Retry.";

class SessionBoundsTest : public ServerTest {
protected:
    // A lane that has queued this many sales (traced SALE0, SALE1, ...) and read their notices.
    std::unique_ptr<PosClient> LaneWithSales(int sales)
    {
        auto lane = LoggedInClient();
        for (int i = 0; i < sales; ++i) {
            EXPECT_TRUE(lane->SendEncryptedRequest("SALE" + std::to_string(i), PrePaidSaleBody()));
            PosReply notice;
            EXPECT_TRUE(lane->ReadReply(notice));
            EXPECT_EQ(notice.code, 0);
        }
        return lane;
    }
};

// Up to the limit each sale is queued; the next is refused with 4028 and nothing more enters the
// queue, while another lane still queues its sale.
TEST_F(SessionBoundsTest, LaneBeyondItsQueueLimitGets4028AndOthersStillQueue)
{
    TcpIpServerOptions options = TestOptions();
    options.laneQueueLimit = 3;
    StartServer(options);
    auto flooding = LaneWithSales(3);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(flooding->SendEncryptedRequest("SALE3", PrePaidSaleBody()));
    PosReply refused;
    ASSERT_TRUE(flooding->ReadReply(refused));
    EXPECT_EQ(refused.code, 4028);
    EXPECT_EQ(refused.text, kLaneQueueFull);
    EXPECT_EQ(refused.trace, "SALE3");
    EXPECT_EQ(g_transactionQueue.GetCount(), 3);

    auto other = LoggedInClient();
    ASSERT_TRUE(other->SendEncryptedRequest("OTHER", PrePaidSaleBody()));
    EXPECT_TRUE(NextReplyIs(*other, 0, "Success", "Queued:045:003"));
    EXPECT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 4; }));
}

// Aborts do not count against the lane's limit: a lane at its limit can still cancel its backlog.
// Its abort is taken without a reply and its waiting sales come back as 1010; only abort requests
// beyond a bound of their own are dropped, and that is logged.
TEST_F(SessionBoundsTest, AbortOverTheLaneLimitIsTakenAndCancels)
{
    TcpIpServerOptions options = TestOptions();
    options.laneQueueLimit = 2;
    options.laneAbortLimit = 3;
    StartServer(options);
    auto lane = LaneWithSales(2);
    ASSERT_FALSE(HasFailure());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(lane->SendClearRequest("ABORT" + std::to_string(i), 'A', "x"));
    ASSERT_TRUE(lane->SendClearRequest("NEXT", '0', "x"));
    PosReply reply;
    ASSERT_TRUE(lane->ReadReply(reply));
    EXPECT_EQ(reply.trace, "NEXT") << "an abort was answered (" << reply.code << ")";
    EXPECT_EQ(g_transactionQueue.GetCount(), 5);
    EXPECT_NE(LogsOfThisTest().find("has 3 abort requests queued; abort request dropped"), std::string::npos);

    // The dispatcher's part: the waiting sales are aborted, the abort requests are done.
    CTransactionList entries;
    g_transactionQueue.Snapshot(entries);
    for (CTransactionRecord& entry : entries) {
        entry.m_nQueueState = entry.m_nKind == RK_ABORT ? QS_DELIVERED : QS_ABORTED;
        g_transactionQueue.Update(entry.m_nQueueId, entry);
    }
    for (const char* trace : {"SALE0", "SALE1"}) {
        ASSERT_TRUE(lane->ReadReply(reply));
        EXPECT_EQ(reply.code, 1010);
        EXPECT_EQ(reply.trace, trace);
    }
    EXPECT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 0; }));
    // Purged, the aborts no longer count: a new abort is taken again.
    ASSERT_TRUE(lane->SendClearRequest("ABORT", 'A', "x"));
    EXPECT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 1; }));
}

// A byte now and then never completes a request: the idle limit still ends the session.
TEST_F(SessionBoundsTest, TricklingBytesDoNotDodgeTheIdleLimit)
{
    StartServer();
    auto client = LoggedInClient();
    ASSERT_TRUE(WaitUntil([&] {
        m_clock.Advance(std::chrono::seconds(600));
        client->SendRaw("x");
        return m_server->GetConnectionCount() == 0;
    }));
    EXPECT_TRUE(NextReplyIs(*client, 2004, "Error", "****Disconnecting****"));
}

// A lane that sends 30000 empty requests and never reads its replies fills the socket; the stop
// still ends its session within the going-down bounds (the closing replies wait a second each),
// and nothing but 2003 and 2004 is sent once going down.
TEST_F(SessionBoundsTest, LaneThatStopsReadingCannotHoldUpTheStop)
{
    StartServer();
    auto client = LoggedInClient();
    ASSERT_TRUE(client->SendRaw(std::string(30000, '\x03')));
    const std::string blockedSend = "] sent to ";
    // The server is stuck in a send once its replies stop appearing in the log.
    std::size_t replies = 0;
    ASSERT_TRUE(WaitUntil([&] {
        const std::string logs = ReadLogs();
        std::size_t count = 0;
        for (auto at = logs.find(blockedSend); at != std::string::npos; at = logs.find(blockedSend, at + 1)) ++count;
        const bool settled = count == replies && count > 100;
        replies = count;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return settled;
    }));
    const auto start = std::chrono::steady_clock::now();
    m_server->Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5)) << "the stop waited for the lane";
    EXPECT_EQ(m_server->GetConnectionCount(), 0);
}

}  // namespace
}  // namespace server_test
