// The session after a verified login, over loopback: requests cut at ETX and answered at once,
// results delivered by queue state from a queue the test fills as the dispatcher would, the idle
// limit and the drain through the fake clock, the ends with 2003 and 2004, a lane that vanishes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Globals.h"
#include "tests/server/ServerTestSupport.h"

namespace server_test {
namespace {

const std::string FS = "\x1C", STX = "\x02", ETX = "\x03";
const char* const kDisconnecting = "****Disconnecting****";

class ClientSessionTest : public ServerTest {
protected:
    // Plays the dispatcher: changes this test's queued entries (all of them) with `change`.
    static void ChangeEntries(const std::function<void(CTransactionRecord&)>& change)
    {
        CTransactionList entries;
        g_transactionQueue.Snapshot(entries);
        for (CTransactionRecord& entry : entries) {
            change(entry);
            g_transactionQueue.Update(entry.m_nQueueId, entry);
        }
    }

    // Logs in, queues one encrypted sale and reads its queued notice.
    std::unique_ptr<PosClient> ClientWithQueuedSale(const std::string& prefix)
    {
        auto client = LoggedInClient();
        const int before = g_transactionQueue.GetCount();
        EXPECT_TRUE(client->SendEncryptedRequest(prefix, PrePaidSaleBody()));
        PosReply notice;
        EXPECT_TRUE(client->ReadReply(notice));
        EXPECT_EQ(notice.text.substr(0, 8), "Queued:0");
        EXPECT_TRUE(WaitUntil([&] { return g_transactionQueue.GetCount() == before + 1; }));
        return client;
    }
};

struct FramingCase {
    const char* name;
    std::vector<std::string> sends;
    std::vector<std::pair<int, std::string>> replies;  // code and trace, in order
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

std::vector<FramingCase> FramingCases()
{
    const std::string full(32767, 'a');
    return {
        {"TwoRequestsInOneReceive", {"P1" + FS + "0" + STX + "x" + ETX + "P2" + FS + "E" + STX + "y" + ETX},
         {{4005, "P1"}, {4004, "P2"}}},
        {"SplitRequest", {"P3" + FS, "1" + STX, "zz" + ETX}, {{4006, "P3"}}},
        {"EmptyRequest", {ETX}, {{4010, ""}}},
        // A request without FS echoes only its first 40 characters as trace.
        {"Exactly32767Bytes", {full + ETX}, {{4010, full.substr(0, 40)}}},
        {"ByteAfter32767IsLost", {full + "Z" + "rest" + ETX}, {{4010, full.substr(0, 40)}, {4010, "rest"}}},
    };
}

class SessionFramingTest : public ClientSessionTest, public testing::WithParamInterface<FramingCase> {};

TEST_P(SessionFramingTest, RequestsAreAnsweredInOrder)
{
    StartServer();
    auto client = LoggedInClient();
    for (const std::string& send : GetParam().sends) {
        ASSERT_TRUE(client->SendRaw(send));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (const auto& [code, trace] : GetParam().replies) {
        PosReply reply;
        ASSERT_TRUE(client->ReadReply(reply));
        EXPECT_EQ(reply.frameType, '0');
        EXPECT_EQ(reply.code, code);
        EXPECT_EQ(reply.status, "Error");
        EXPECT_EQ(reply.trace, trace);
    }
    EXPECT_EQ(g_transactionQueue.GetCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Framing, SessionFramingTest, testing::ValuesIn(FramingCases()),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

struct DeliveryCase {
    const char* name;
    std::function<void(CTransactionRecord&)> finish;  // what the processor side left in the entry
    char frameType;
    int code;
    std::string status;
    std::string text;
};

void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

std::vector<DeliveryCase> DeliveryCases()
{
    return {
        {"Aborted", [](CTransactionRecord& r) { r.m_nQueueState = QS_ABORTED; }, '0', 1010, "Error", "User Abort."},
        {"CallFailed",
         [](CTransactionRecord& r) {
             r.m_nQueueState = QS_FAILED;
             r.m_strCommError = "Server disconnected";
         },
         '0', 4003, "Error", "Server disconnected"},
        {"NotStarted",
         [](CTransactionRecord& r) {
             r.m_nQueueState = QS_NOT_STARTED;
             r.m_nResultCode = 4027;
         },
         '0', 4027, "Error", "GIFTVexo is Being Requested to ShutDown Restart Giftvexo!"},
        {"Answered",
         [](CTransactionRecord& r) {
             r.m_nQueueState = QS_ANSWERED;
             r.m_strSoapAnswer = "<Authorized>True</Authorized><AuthorizationCode>A55</AuthorizationCode>";
         },
         '2', 0, "Approved", ""},
    };
}

class SessionDeliveryTest : public ClientSessionTest, public testing::WithParamInterface<DeliveryCase> {};

// With a receive wait of an hour, the result arrives only because storing it wakes the session.
TEST_P(SessionDeliveryTest, ResultIsDeliveredOnceThenPurged)
{
    const DeliveryCase& c = GetParam();
    TcpIpServerOptions options = TestOptions();
    options.receiveWait = std::chrono::hours(1);
    StartServer(options);
    auto client = ClientWithQueuedSale("LANE07");
    // Still with the processor: nothing is delivered and the entry stays.
    ChangeEntries([](CTransactionRecord& r) { r.m_nQueueState = QS_SENT; });
    ChangeEntries(c.finish);
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.frameType, c.frameType);
    EXPECT_EQ(reply.code, c.code);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.trace, "LANE07");
    EXPECT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 0; }));
    // Offered once: the next frame answers the next request.
    ASSERT_TRUE(client->SendClearRequest("NEXT", '0', "x"));
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.trace, "NEXT");
}

INSTANTIATE_TEST_SUITE_P(States, SessionDeliveryTest, testing::ValuesIn(DeliveryCases()),
                         [](const testing::TestParamInfo<DeliveryCase>& info) { return info.param.name; });

// Each pass takes only the entries it has something to do with: the lane's transactions still with
// the processor stay in the queue uncopied, however many passes run, and the answered one is taken
// out for its delivery, not copied.
TEST_F(ClientSessionTest, PassesTakeOutOnlyTheEntryWithAResult)
{
    TcpIpServerOptions options = TestOptions();
    options.receiveWait = std::chrono::milliseconds(5);
    StartServer(options);
    auto client = LoggedInClient();
    for (const char* trace : {"S1", "S2", "S3"}) {
        ASSERT_TRUE(client->SendEncryptedRequest(trace, PrePaidSaleBody()));
        PosReply notice;
        ASSERT_TRUE(client->ReadReply(notice));
    }
    ASSERT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 3; }));
    CTransactionList entries;
    g_transactionQueue.Snapshot(entries);
    std::vector<std::uint32_t> ids;
    for (const CTransactionRecord& entry : entries) ids.push_back(entry.m_nQueueId);
    const std::uint64_t before = g_transactionQueue.GetCopiesOut();
    for (std::uint32_t id : ids) {
        ASSERT_TRUE(g_transactionQueue.UpdateInPlace(id, [](CTransactionRecord& r) { r.m_nQueueState = QS_SENT; }));
    }
    ASSERT_TRUE(g_transactionQueue.UpdateInPlace(ids[1], [](CTransactionRecord& r) {
        r.m_nQueueState = QS_FAILED;
        r.m_strCommError = "Server disconnected";
    }));
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.trace, "S2");
    EXPECT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 2; }));
    EXPECT_EQ(g_transactionQueue.GetCopiesOut() - before, 0u);
}

TEST_F(ClientSessionTest, AbortRequestGetsNoReplyAndWaitingSalesGet1010)
{
    StartServer();
    auto client = ClientWithQueuedSale("SALE1");
    ASSERT_TRUE(client->SendEncryptedRequest("SALE2", PrePaidSaleBody()));
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.text, "Queued:045:001");
    ASSERT_TRUE(client->SendClearRequest("ABORT", 'A', "x"));
    ASSERT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 3; }));
    // The dispatcher's part: the waiting sales are aborted, the abort request itself is done.
    ChangeEntries([](CTransactionRecord& r) { r.m_nQueueState = r.m_nKind == RK_ABORT ? QS_DELIVERED : QS_ABORTED; });
    for (const char* trace : {"SALE1", "SALE2"}) {
        ASSERT_TRUE(client->ReadReply(reply));
        EXPECT_EQ(reply.code, 1010);
        EXPECT_EQ(reply.text, "User Abort.");
        EXPECT_EQ(reply.trace, trace);
    }
    EXPECT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 0; }));
}

TEST_F(ClientSessionTest, IdleLimitEndsTheSessionWith2004)
{
    StartServer();
    auto client = LoggedInClient();
    ASSERT_TRUE(WaitUntil([&] {
        m_clock.Advance(std::chrono::seconds(3601));
        return m_server->GetConnectionCount() == 0;
    }));
    EXPECT_TRUE(NextReplyIs(*client, 2004, "Error", kDisconnecting));
    EXPECT_TRUE(client->WaitForClose());
}

// With a receive wait of an hour, the stop is seen only because it wakes the waiting receive.
TEST_F(ClientSessionTest, StopSends2003Then2004AndLeavesOutstandingEntries)
{
    TcpIpServerOptions options = TestOptions();
    options.receiveWait = std::chrono::hours(1);
    StartServer(options);
    auto client = ClientWithQueuedSale("LANE");
    m_server->Stop();
    EXPECT_TRUE(NextReplyIs(*client, 2003, "Error", "System going off line - please try again later..."));
    EXPECT_TRUE(NextReplyIs(*client, 2004, "Error", kDisconnecting));
    EXPECT_TRUE(client->WaitForClose());
    EXPECT_EQ(g_transactionQueue.GetCount(), 1);
}

// The processor answers the first sale just as the stop begins (woken by the second sale): the
// answer is ready when the session sees the stop, and reaches the lane before 2003.
TEST_F(ClientSessionTest, ResultStoredAsTheStopBeginsIsDeliveredBefore2003)
{
    TcpIpServerOptions options = TestOptions();
    options.receiveWait = std::chrono::hours(1);
    int queued = 0;
    options.onQueued = [&] {
        if (++queued < 2) return;
        ChangeEntries([](CTransactionRecord& r) {
            if (r.m_strTraceData != "FIRST") return;
            r.m_nQueueState = QS_ANSWERED;
            r.m_strSoapAnswer = "<Authorized>True</Authorized><AuthorizationCode>A55</AuthorizationCode>";
        });
        m_server->SetGoingDown();
    };
    StartServer(options);
    auto client = LoggedInClient();
    ASSERT_TRUE(client->KeepOneSessionKey());  // the answer comes encrypted under the first sale's key
    ASSERT_TRUE(client->SendEncryptedRequest("FIRST", PrePaidSaleBody()));
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    ASSERT_TRUE(client->SendEncryptedRequest("SECOND", PrePaidSaleBody()));
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.trace, "SECOND");
    EXPECT_EQ(reply.text, "Queued:045:001");
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.frameType, '2');
    EXPECT_EQ(reply.status, "Approved");
    EXPECT_EQ(reply.trace, "FIRST");
    EXPECT_TRUE(NextReplyIs(*client, 2003, "Error", "System going off line - please try again later..."));
    EXPECT_TRUE(NextReplyIs(*client, 2004, "Error", kDisconnecting));
    EXPECT_TRUE(client->WaitForClose());
    m_server->Stop();
    EXPECT_EQ(g_transactionQueue.GetCount(), 1) << "the unanswered sale stays in the queue";
}

// The stop begins while a receive is being served (as the first request is queued): each request
// read after it is still logged and answered, with its error reply or with 2003 under its own
// trace, and nothing more is queued.
TEST_F(ClientSessionTest, RequestsReadAfterTheStopBeganAreEachAnswered)
{
    TcpIpServerOptions options = TestOptions();
    options.receiveWait = std::chrono::hours(1);
    options.onQueued = [this] { m_server->SetGoingDown(); };
    StartServer(options);
    auto client = LoggedInClient();
    // Three requests in one send, so that the session reads them in one receive.
    const std::string sale = client->EncryptedRequest("SALE", PrePaidSaleBody());
    ASSERT_LT(sale.size(), 900u);
    ASSERT_TRUE(client->SendRaw(sale + "BAD" + FS + "0" + STX + "x" + ETX + "ABORT" + FS + "A" + STX + "x" + ETX));
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.trace, "SALE");
    EXPECT_EQ(reply.text, "Queued:045:000");
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.trace, "BAD");
    EXPECT_EQ(reply.code, 4005);
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.trace, "ABORT");
    EXPECT_EQ(reply.code, 2003);
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.trace, "");
    EXPECT_EQ(reply.code, 2003);
    EXPECT_TRUE(NextReplyIs(*client, 2004, "Error", kDisconnecting));
    m_server->Stop();
    EXPECT_EQ(g_transactionQueue.GetCount(), 1) << "only the sale read before the stop was queued";
    const std::string logs = LogsOfThisTest();
    EXPECT_NE(logs.find("Request ->[BAD" + FS + "0" + STX), std::string::npos);
    EXPECT_NE(logs.find("Request ->[ABORT" + FS + "A" + STX), std::string::npos);
}

// True while the kernel holds an established connection to this local port on 127.0.0.1 (the
// server's side of a lane's connection leaves the table once a reset has reached it).
bool HasEstablishedConnectionTo(int port)
{
    std::ifstream table("/proc/net/tcp");
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state;
        fields >> slot >> localAddress >> remoteAddress >> state;
        if (localAddress == local && state == "01") return true;
    }
    return false;
}

// A transaction whose queued notice cannot be sent (the lane has gone) is not queued: a lane that
// never heard "Queued" must not have its sale paid behind its back. The session is held inside the
// first sale's queuing until the lane has sent its second sale and vanished with a reset.
TEST_F(ClientSessionTest, TransactionWhoseNoticeCannotBeSentIsNotQueued)
{
    std::atomic<bool> laneGone{false};
    std::atomic<int> queued{0};
    TcpIpServerOptions options = TestOptions();
    options.onQueued = [&] {
        if (++queued == 1) WaitUntil([&] { return laneGone.load(); }, std::chrono::seconds(20));
    };
    StartServer(options);
    auto client = LoggedInClient();
    ASSERT_TRUE(client->SendEncryptedRequest("FIRST", PrePaidSaleBody()));
    PosReply notice;
    ASSERT_TRUE(client->ReadReply(notice));
    ASSERT_TRUE(client->SendEncryptedRequest("SECOND", PrePaidSaleBody()));
    client->Abort();
    ASSERT_TRUE(WaitUntil([&] { return !HasEstablishedConnectionTo(m_server->GetBoundPort()); }));
    laneGone = true;
    EXPECT_TRUE(WaitUntil([&] { return LogsOfThisTest().find("Request \"SECOND\" from 127.0.0.1:") != std::string::npos; }));
    EXPECT_EQ(g_transactionQueue.GetCount(), 1) << "the sale the lane never heard of was queued";
    EXPECT_EQ(queued.load(), 1);
}

// A stop ends the drain of a lane that left: the stop returns while the drain's limit is far off,
// and the entries still without a result stay in the queue.
TEST_F(ClientSessionTest, StopEndsTheDrainAndLeavesItsEntries)
{
    StartServer();
    auto client = ClientWithQueuedSale("LEFT");
    client->Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the session sees the close and drains
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        m_server->Stop();
        stopped = true;
    });
    const bool stoppedInTime = WaitUntil([&] { return stopped.load(); });
    if (!stoppedInTime) m_clock.Advance(std::chrono::seconds(301));  // ends the drain so the test ends
    stopper.join();
    EXPECT_TRUE(stoppedInTime);
    EXPECT_EQ(g_transactionQueue.GetCount(), 1);
}

// The vanished lane's result is still taken (the send fails and is logged); the others go on.
TEST_F(ClientSessionTest, VanishedLaneLeavesTheServerServingTheOthers)
{
    StartServer();
    auto gone = ClientWithQueuedSale("GONE");
    auto stays = LoggedInClient();
    gone->Abort();
    ChangeEntries([](CTransactionRecord& r) {
        r.m_nQueueState = QS_ANSWERED;
        r.m_strSoapAnswer = "<Authorized>False</Authorized><ErrorMsg>Declined</ErrorMsg>";
    });
    EXPECT_TRUE(WaitUntil([&] { return g_transactionQueue.GetCount() == 0 && m_server->GetConnectionCount() == 1; }));
    ASSERT_TRUE(stays->SendEncryptedRequest("STAYS", PrePaidSaleBody()));
    PosReply reply;
    ASSERT_TRUE(stays->ReadReply(reply));
    EXPECT_EQ(reply.text, "Queued:045:000");
    EXPECT_EQ(reply.trace, "STAYS");
    EXPECT_NE(ReadLogs().find("Socket Error Sending to Client!!"), std::string::npos);
}

// A session that ends by an exception (here from the dispatcher's wake-up) no longer has its
// results watched: a result stored after the connection object is gone must not reach its event.
TEST_F(ClientSessionTest, SessionEndedByAnExceptionStopsWatchingItsResults)
{
    TcpIpServerOptions options = TestOptions();
    options.onQueued = [] { throw std::runtime_error("dispatcher not reachable"); };
    StartServer(options);
    auto client = LoggedInClient();
    ASSERT_TRUE(client->SendEncryptedRequest("LOST", PrePaidSaleBody()));
    PosReply notice;
    ASSERT_TRUE(client->ReadReply(notice));
    // The socket closes only after the connection object has been released.
    ASSERT_TRUE(client->WaitForClose());
    ChangeEntries([](CTransactionRecord& r) { r.m_nQueueState = QS_ANSWERED; });
    auto next = LoggedInClient();
    ASSERT_TRUE(next->SendClearRequest("NEXT", '0', "x"));
    PosReply reply;
    ASSERT_TRUE(next->ReadReply(reply));
    EXPECT_EQ(reply.trace, "NEXT");
}

TEST_F(ClientSessionTest, RequestLogLineMasksCardData)
{
    StartServer();
    auto client = LoggedInClient();
    const std::string body = PrePaidSaleBody() + FS + "CVVData=987" + FS + "PINBlock=A1B2C3D4E5F60718";
    ASSERT_TRUE(client->SendEncryptedRequest("MASK", body));
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    const std::string logs = ReadLogs();
    EXPECT_NE(logs.find("AcctNo=XXXXXXXXXXXX1234" + FS + "ExpDate=XXXX"), std::string::npos);
    EXPECT_NE(logs.find("CVVData=XXX" + FS + "PINBlock=XXXXXXXXXXXXXXXX] from 127.0.0.1:"), std::string::npos);
    EXPECT_EQ(logs.find("6050110000001234"), std::string::npos);
    EXPECT_EQ(logs.find("A1B2C3D4E5F60718"), std::string::npos);
}

// A lane whose connection is gone gives its place back at once: with one place, its reconnect is
// served while the old session still drains, and that session still takes the result as it comes
// (the send fails and is logged).
TEST_F(ClientSessionTest, ClosedLanesPlaceIsFreeForItsReconnectWhileItsSessionDrains)
{
    StartServer();
    m_server->SetMaxConnections(1);
    auto gone = ClientWithQueuedSale("RECONNECTS");
    gone->Abort();
    ASSERT_TRUE(WaitUntil([&] { return m_server->GetSessionCount() == 0 && m_server->GetConnectionCount() == 1; }))
        << "the closed lane kept its place";
    auto back = LoggedInClient();
    EXPECT_EQ(m_server->GetSessionCount(), 1);
    ChangeEntries([](CTransactionRecord& r) {
        r.m_nQueueState = QS_ANSWERED;
        r.m_strSoapAnswer = "<Authorized>True</Authorized><AuthorizationCode>A55</AuthorizationCode>";
    });
    EXPECT_TRUE(WaitUntil([&] { return g_transactionQueue.GetCount() == 0 && m_server->GetConnectionCount() == 1; }));
    EXPECT_NE(LogsOfThisTest().find("(\"RECONNECTS\") not delivered to 127.0.0.1:"), std::string::npos);
    ASSERT_TRUE(back->SendClearRequest("BACK", '0', "x"));
    PosReply reply;
    ASSERT_TRUE(back->ReadReply(reply));
    EXPECT_EQ(reply.trace, "BACK");
}

// Draining sessions have a bound of their own, so that a lane that connects, queues and leaves again
// and again cannot pile up threads: beyond it a session drains in its place, and says so.
TEST_F(ClientSessionTest, SessionBeyondTheDrainingBoundDrainsInItsPlace)
{
    TcpIpServerOptions options = TestOptions();
    options.maxDrainingSessions = 1;
    StartServer(options);
    auto first = ClientWithQueuedSale("FIRST");
    auto second = ClientWithQueuedSale("SECOND");
    first->Close();
    second->Close();
    ASSERT_TRUE(WaitUntil([&] { return LogsOfThisTest().find("waits for its results in its place") != std::string::npos; }));
    EXPECT_EQ(m_server->GetDrainingCount(), 1);
    EXPECT_EQ(m_server->GetSessionCount(), 1);
    EXPECT_EQ(m_server->GetConnectionCount(), 2);
}

TEST_F(ClientSessionTest, DrainRemovesUnansweredEntriesAfterItsLimit)
{
    StartServer();
    auto client = ClientWithQueuedSale("LATE");
    client->Close();
    EXPECT_TRUE(WaitUntil([&] {
        m_clock.Advance(std::chrono::seconds(301));
        return g_transactionQueue.GetCount() == 0 && m_server->GetConnectionCount() == 0;
    }));
}

}  // namespace
}  // namespace server_test
