// The whole road on loopback, wired here as the application shell will wire it: the test lane
// logs in to the point-of-sale server, sends encrypted requests, gets the queued notices, and
// decrypts the documents built from the fake processor's answers over a checked TLS connection.
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/CryptoService.h"
#include "core/Globals.h"
#include "gateway/ProcessorInterface.h"
#include "gateway/ProcessorSettings.h"
#include "gateway/SspiProvider.h"
#include "server/TcpIpServer.h"
#include "tests/core/RequestRoadFixtures.h"
#include "tests/gateway/ProcessorTestHelpers.h"
#include "tools/common/FakeProcessor.h"
#include "tools/common/PosClient.h"
#include "tools/common/TestCertificates.h"

namespace {

// Sends lane requests through the server's queue and the processor interface to a scripted fake
// processor, and checks the replies that come back. SetUp brings up crypto, TLS, the fake and the
// server; each test starts the processor interface itself, once its script, parameters and options
// are in place. The parts share global queue, settings and services, so TearDown takes them down
// in order and puts the globals back. The environment is registered during static initialization,
// so that GoogleTest sets it up before the first test.
testing::Environment* const g_workingFolder = testing::AddGlobalTestEnvironment(new gwtest::WorkingFolderEnvironment);

using road_test::Body;
using road_test::Items;
using road_test::With;

// The three answers agree as one card's history: 25.00 loaded, 12.34 used, 12.66 left. They are
// fixed texts; the fake keeps no balance.
const char kActivation[] = "<Transaction_ActivateCardResult><Authorized>true</Authorized>"
                           "<AuthorizationCode>ACT1</AuthorizationCode><Balance>25.00</Balance>"
                           "</Transaction_ActivateCardResult>";
const char kSale[] = "<Transaction_SaleResult><Authorized>true</Authorized><AuthorizationCode>SAL2</AuthorizationCode>"
                     "<CardAmountUsed>12.34</CardAmountUsed><Balance>12.66</Balance></Transaction_SaleResult>";
const char kBalance[] = "<Transaction_CardBalanceResult><Authorized>true</Authorized>"
                        "<AuthorizationCode>BAL3</AuthorizationCode><Balance>12.66</Balance>"
                        "</Transaction_CardBalanceResult>";

// The processor's answer by the SOAP method the request names.
FakeAnswer ProcessorAnswer(const FakeRequest& request)
{
    for (const char* answer : {kActivation, kSale, kBalance}) {
        // The method name is the answer's first element without "<" and "Result": in
        // "<Transaction_SaleResult>" the word "Result" starts at 17, so substr(1, 16) gives
        // "Transaction_Sale".
        const std::string method = std::string(answer).substr(1, std::string(answer).find("Result") - 1);
        // The space after the name keeps a longer method name from matching; it also means that
        // the element must carry an attribute to be recognised.
        if (request.body.find("<" + method + " ") != std::string::npos) return FakeAnswer::Text(HttpAnswer("200 OK", answer));
    }
    // A request for another method gets an HTTP error, so a wrongly built request cannot pass as
    // approved.
    return FakeAnswer::Text(HttpAnswer("500 Internal Server Error", "<soap:Fault/>"));
}

// Both start from the prepaid sale and change its TranCode and Purchase items, so that
// ProcessorAnswer sees a different method for each.
Items Activation() { return With(With(road_test::PrePaidSale(), "TranCode", "Issue"), "Purchase", "25.00"); }
Items Balance() { return With(With(road_test::PrePaidSale(), "TranCode", "Balance"), "Purchase", nullptr); }

class EndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The queue is global: an entry left by an earlier test would be dispatched here and would
        // upset the counts.
        g_transactionQueue.RemoveAll();
        CryptoSettings crypto = CryptoSettings::Defaults();
        crypto.keyFolder = m_folder.Path() / "keys";
        crypto.keyBits = 1024;
        g_cryptoService.Configure(crypto);
        ASSERT_TRUE(g_cryptoService.StartCrypto());
        gwtest::SetParams(m_folder.Path() / "params.dat",
                          {{PARAM_NO_CONNECT_ON_STARTUP, "N"}, {PARAM_VERIFY_CERTIFICATE, "Y"}, {PARAM_USE_PASSWORD, "N"}});
        // Certificate checking is on, so the test CA must be known to the provider, and the host
        // set below must be the name in the fake's certificate.
        g_sspiProvider.SetCaFile(TestCertificates::Get().WriteCaFile(m_folder.Path()).string());
        ASSERT_TRUE(g_sspiProvider.Initialize()) << g_sspiProvider.GetLastErrorText();

        m_fake.SetScript(ProcessorAnswer);
        ASSERT_TRUE(m_fake.Start());
        g_strProcessorHost.Set(kGoodCertificateName);
        // The port is read after Start, when the fake is listening. Host and port must both be set
        // before a test starts the processor interface.
        g_strProcessorPort.Set(std::to_string(m_fake.Port()));

        TcpIpServerOptions server;
        server.listenAddress = "127.0.0.1";
        // Port 0 lets the system pick a free port; NewLane asks the server which one it got.
        server.port = 0;
        server.loginWait = std::chrono::seconds(5);
        server.drainLimit = std::chrono::seconds(2);
        server.receiveWait = std::chrono::milliseconds(20);
        m_server = std::make_unique<CTcpIpServer>(server);
        ASSERT_EQ(m_server->Start(), 0);
    }
    // GoogleTest also runs this after a failed SetUp, so the server may not exist yet. The client
    // goes first; the server is stopped next, but its object is kept until the processor interface
    // is gone. The host, the port and the shutdown event are global and would otherwise carry over
    // into the next test.
    void TearDown() override
    {
        m_client.reset();
        if (m_server) m_server->Stop();
        m_processor.reset();
        m_server.reset();
        m_fake.Stop();
        g_sspiProvider.Release();
        g_cryptoService.StopCrypto();
        g_transactionQueue.RemoveAll();
        g_strProcessorHost.Set(kDefaultProcessorHost);
        g_strProcessorPort.Set(kDefaultProcessorPort);
        g_shutdownEvent.Reset();
    }

    static ProcessorInterfaceOptions ShortWaits()
    {
        ProcessorInterfaceOptions options;
        // Even one after another, the three timeouts set here come to 9 seconds, less than the 10
        // seconds a lane waits for a reply by default. A failure is therefore reported before the
        // lane gives up.
        options.timeouts = {3000, 3000, 3000};
        return options;
    }

    // Kept out of SetUp because tests first change what the interface starts with, such as the
    // fake's script, the startup parameters or the call limit.
    void StartProcessor(const ProcessorInterfaceOptions& options = ShortWaits())
    {
        m_processor = std::make_unique<CProcessorInterface>(options);
        ASSERT_TRUE(m_processor->Start()) << m_processor->GetLastErrorText();
    }

    // The login key comes from the same defaults that SetUp gives the crypto service, which
    // changes only the key folder and size; other values would make the login fail. The checks are
    // EXPECT because GoogleTest's ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<PosClient> NewLane(std::chrono::milliseconds readTimeout = std::chrono::seconds(10)) const
    {
        PosClientOptions options;
        options.port = m_server->GetBoundPort();
        const CryptoSettings crypto = CryptoSettings::Defaults();
        options.loginKeyText = crypto.loginKeyText;
        options.loginKeyMask = crypto.loginKeyMask;
        options.readTimeout = readTimeout;
        auto lane = std::make_unique<PosClient>(options);
        EXPECT_TRUE(lane->Connect());
        EXPECT_TRUE(lane->Login());
        return lane;
    }

    PosClient& LoggedInLane()
    {
        // A further call destroys the previous client, so a reference returned earlier is no
        // longer valid.
        m_client = NewLane();
        return *m_client;
    }

    // One encrypted request: its queued notice, then the document built from the answer.
    static PosReply Transact(PosClient& lane, const std::string& trace, const Items& items)
    {
        PosReply reply;
        EXPECT_TRUE(lane.SendEncryptedRequest(trace, Body(items)));
        EXPECT_TRUE(lane.ReadReply(reply));
        EXPECT_EQ(reply.text.rfind("Queued:", 0), 0u) << reply.document;
        EXPECT_EQ(reply.trace, trace);
        // Cleared so that a failed second read cannot leave the notice's fields to be taken for
        // the final reply.
        reply = PosReply();
        EXPECT_TRUE(lane.ReadReply(reply));
        return reply;
    }

    road_test::TempFolder m_folder;
    FakeProcessor m_fake;
    std::unique_ptr<CTcpIpServer> m_server;
    std::unique_ptr<CProcessorInterface> m_processor;
    std::unique_ptr<PosClient> m_client;
};

TEST_F(EndToEndTest, ActivationSaleAndBalanceAreApprovedFromTheProcessorsAnswers)
{
    StartProcessor();
    PosClient& lane = LoggedInLane();

    struct Step {
        std::string trace;
        Items items;
        std::string authCode;
        std::string balance;
    };
    for (const Step& step : {Step{"LANE01", Activation(), "ACT1", "25.00"}, Step{"LANE02", road_test::PrePaidSale(), "SAL2", "12.66"},
                             Step{"LANE03", Balance(), "BAL3", "12.66"}}) {
        const PosReply reply = Transact(lane, step.trace, step.items);
        EXPECT_EQ(reply.frameType, '2') << step.trace;
        EXPECT_EQ(reply.code, 0) << reply.document;
        EXPECT_EQ(reply.status, "Approved") << reply.document;
        EXPECT_EQ(reply.trace, step.trace);
        EXPECT_NE(reply.document.find("<AuthCode>" + step.authCode + "</AuthCode>"), std::string::npos) << reply.document;
        EXPECT_NE(reply.document.find("<Balance>" + step.balance + "</Balance>"), std::string::npos) << reply.document;
    }
    const std::vector<FakeRequest> requests = m_fake.Requests();
    // Transact waits for the final reply before the next step begins, so the fake's requests stand
    // in step order. The size is asserted first because the lines below index into them.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].text.find("SOAPAction: \"" + std::string(kDefaultServiceNamespaceUri) + "Transaction_ActivateCard\""),
              std::string::npos);
    EXPECT_NE(requests[1].text.find("Host: localhost\r\n"), std::string::npos);
}

TEST_F(EndToEndTest, ProcessorDownGives4003WithTheConnectText)
{
    // Without a connection at startup the interface can start while the fake is down, and it is
    // the sale that meets the failed connect. Host and port still name the stopped fake.
    gwtest::SetParams(m_folder.Path() / "params.dat", {{PARAM_NO_CONNECT_ON_STARTUP, "Y"}, {PARAM_USE_PASSWORD, "N"}});
    m_fake.Stop();
    StartProcessor();
    PosClient& lane = LoggedInLane();
    const PosReply reply = Transact(lane, "LANE09", road_test::PrePaidSale());
    EXPECT_EQ(reply.code, 4003) << reply.document;
    EXPECT_EQ(reply.text, "Socket Error Trying to Connect [3006]") << reply.document;
    EXPECT_EQ(reply.trace, "LANE09");
}

TEST_F(EndToEndTest, AbortCancelsTheLanesQueuedTransactions)
{
    // The dispatcher makes one pass at start and then only when woken: both requests are queued first.
    ProcessorInterfaceOptions options = ShortWaits();
    options.pollInterval = std::chrono::seconds(60);
    StartProcessor(options);
    PosClient& lane = LoggedInLane();
    ASSERT_TRUE(lane.SendEncryptedRequest("LANE05", Body(road_test::PrePaidSale())));
    PosReply notice;
    ASSERT_TRUE(lane.ReadReply(notice));
    ASSERT_TRUE(lane.SendClearRequest("LANE05", 'A', ""));
    // The abort is a queue entry as well, so sale and abort make 2. A completed send does not show
    // that the server has read the frame, and waking the dispatcher too early could let the sale
    // go out.
    ASSERT_TRUE(gwtest::WaitUntil([] { return g_transactionQueue.GetCount() == 2; }));
    NotifyTransactionQueued();

    PosReply reply;
    ASSERT_TRUE(lane.ReadReply(reply));
    EXPECT_EQ(reply.code, 1010) << reply.document;
    EXPECT_EQ(reply.text, "User Abort.");
    EXPECT_EQ(reply.trace, "LANE05");
    EXPECT_EQ(m_fake.RequestCount(), 0u);  // never sent to the processor
}

// What the fake processor does with a transaction, chosen by its invoice number.
enum class Fault { Approve, Decline, SoapFault, Silence, SessionEndsMidway, kCount };

// The remainder picks the fault: invoice 7 gives 7 % 5 = 2, SoapFault. Invoices must not be
// negative, since a negative remainder names no fault.
Fault FaultOf(long invoice) { return static_cast<Fault>(invoice % static_cast<long>(Fault::kCount)); }

FakeAnswer FaultyAnswer(const FakeRequest& request)
{
    const std::size_t start = request.body.find("<Identifier>");
    // The invoice number travels in the Identifier element; 12 is the length of "<Identifier>",
    // and atol stops at the next tag. Without the element the invoice counts as 0, which is
    // Approve.
    const long invoice = start == std::string::npos ? 0 : std::atol(request.body.c_str() + start + 12);
    const std::string approval = "<Result><Authorized>true</Authorized><AuthorizationCode>OK7</AuthorizationCode>"
                                 "<Balance>5.00</Balance></Result>";
    switch (FaultOf(invoice)) {
    case Fault::Approve: return FakeAnswer::Text(HttpAnswer("200 OK", approval));
    case Fault::Decline:
        return FakeAnswer::Text(HttpAnswer("200 OK", "<Result><Authorized>false</Authorized><ErrorMsg>No funds</ErrorMsg></Result>"));
    case Fault::SoapFault: return FakeAnswer::Text(HttpAnswer("500 Internal Server Error", "<soap:Fault/>"));
    case Fault::Silence: return FakeAnswer::Silence();
    default: break;
    }
    FakeAnswer cut;
    const std::string whole = HttpAnswer("200 OK", approval);
    // The last case, SessionEndsMidway: the answer stops 10 bytes short and the session is then
    // closed with a notice, so the interface sees an orderly end before the answer is complete.
    cut.steps.push_back({whole.substr(0, whole.size() - 10)});
    cut.steps.back().closeNotify = true;
    return cut;
}

// Each request's one final reply, as the fault of its invoice number decides it.
void ExpectOutcome(Fault fault, const PosReply& reply)
{
    switch (fault) {
    case Fault::Approve: EXPECT_EQ(reply.status, "Approved") << reply.document; break;
    case Fault::Decline: EXPECT_EQ(reply.status, "Declined") << reply.document; break;
    case Fault::SoapFault: EXPECT_EQ(reply.text, "HTTP:500"); break;
    case Fault::Silence: EXPECT_EQ(reply.text, "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)"); break;
    default: EXPECT_EQ(reply.text, "Host Signaled End of Session. (ReceiveAndDecrypt)"); break;
    }
    // A decline is a valid answer from the processor and keeps code 0; 4003 is for the three
    // faults that leave no usable answer.
    const bool failed = fault == Fault::SoapFault || fault == Fault::Silence || fault == Fault::SessionEndsMidway;
    EXPECT_EQ(reply.code, failed ? 4003 : 0) << reply.document;
}

TEST_F(EndToEndTest, SeededLaneTrafficWithProcessorFaultsLosesAndRepeatsNothing)
{
    const unsigned seed = 20261218;
    SCOPED_TRACE("seed " + std::to_string(seed));
    m_fake.SetScript(FaultyAnswer);
    ProcessorInterfaceOptions options = ShortWaits();
    options.timeouts.responseMs = 1000;  // silence ends sooner
    StartProcessor(options);

    const int lanes = 6;
    const int transactionsPerLane = 8;
    // Atomic because all lane threads count into the same array.
    std::atomic<int> seen[static_cast<int>(Fault::kCount)] = {};
    std::vector<std::thread> threads;
    for (int laneNumber = 0; laneNumber < lanes; ++laneNumber) {
        threads.emplace_back([this, laneNumber, seed, &seen] {
            // Each lane has its own generator, seeded by its number, so its invoices and request
            // kinds do not depend on how the threads interleave. The standard fixes this
            // generator's output, which makes the draws repeatable.
            std::mt19937 random(seed + static_cast<unsigned>(laneNumber));
            const std::vector<Items> kinds = {Activation(), road_test::PrePaidSale(), Balance()};
            std::unique_ptr<PosClient> lane = NewLane();
            for (int n = 0; n < transactionsPerLane; ++n) {
                const long invoice = static_cast<long>(random() % 1000000);
                const Items items = With(kinds[random() % kinds.size()], "InvoiceNo", std::to_string(invoice).c_str());
                // Unique across lanes, for example "L2-5" for lane 2's sixth transaction, so an
                // answer delivered to the wrong lane is noticed too.
                const std::string trace = "L" + std::to_string(laneNumber) + "-" + std::to_string(n);
                const PosReply reply = Transact(*lane, trace, items);
                EXPECT_EQ(reply.trace, trace);  // a repeated or lost answer would show here
                ExpectOutcome(FaultOf(invoice), reply);
                ++seen[static_cast<int>(FaultOf(invoice))];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::atomic<int>& count : seen) EXPECT_GT(count.load(), 0);  // the seed reaches every fault
    // 6 lanes with 8 transactions make 48 requests, the failed ones included: a retry would give
    // more, a lost request fewer.
    EXPECT_EQ(m_fake.RequestCount(), static_cast<std::size_t>(lanes * transactionsPerLane));
    EXPECT_TRUE(gwtest::WaitUntil([] { return g_transactionQueue.GetCount() == 0; }));  // every entry delivered and purged
}

// One session that floods the server must not starve the others: its frames are bounded by the
// caps (its own queued requests, processor calls in flight), every frame still gets its one final
// reply, and another lane's sale, sent in the middle of the flood, is approved.
TEST_F(EndToEndTest, FloodFromOneLaneLeavesAnotherLanesSaleApproved)
{
    constexpr int kFrames = 6000;
    constexpr std::size_t kCalls = 8;
    ProcessorInterfaceOptions options = ShortWaits();
    options.maxCallsInFlight = kCalls;
    gwtest::CallCounter calls;
    // The clients come from the counter's factory, so that it can tell the peak of simultaneous
    // calls at the end.
    options.makeClient = calls.Factory();
    StartProcessor(options);
    // SetUp leaves this option at its default, so a fresh options object gives the limit the
    // server works with.
    const std::size_t laneLimit = TcpIpServerOptions().laneQueueLimit;
    // The short read timeout brings the reader thread back to its check of done within about a
    // second.
    std::unique_ptr<PosClient> flood = NewLane(std::chrono::seconds(1));
    ASSERT_TRUE(flood->KeepOneSessionKey());
    PosClient& other = LoggedInLane();

    // The flooding lane reads whatever comes back, so that only the server's caps hold it.
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};  // results of queued frames
    std::atomic<int> refused{0};   // frames refused at once with the lane's queue full
    std::atomic<int> peakQueued{0};
    std::thread reader([&] {
        PosReply reply;
        while (!done) {
            // Only this thread writes the peak, so reading, comparing and storing need not be one
            // atomic step.
            peakQueued = std::max(peakQueued.load(), g_transactionQueue.GetCount());
            // Read timeouts and queued notices are passed over: only a frame's final reply is
            // counted.
            if (!flood->ReadReply(reply) || reply.text.rfind("Queued:", 0) == 0) continue;
            if (reply.code == kLaneQueueFullCode) {
                EXPECT_EQ(reply.text, "Too Many Transactions Pending for This Lane - Wait for Replies and Retry.");
                ++refused;
            } else {
                EXPECT_EQ(reply.status, "Approved") << reply.document;
                ++answered;
            }
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        // If a send fails, fewer than kFrames replies can come, and the wait for the full count
        // below reports it.
        if (!flood->SendEncryptedRequest("FLOOD" + std::to_string(i), Body(road_test::PrePaidSale()))) break;
    }
    // Sent from this thread on a connection of its own, while the reader goes on taking the
    // flood's replies.
    const PosReply reply = Transact(other, "OTHER1", road_test::PrePaidSale());
    EXPECT_EQ(reply.code, 0) << reply.document;
    EXPECT_EQ(reply.status, "Approved") << reply.document;
    EXPECT_EQ(reply.trace, "OTHER1");

    // Every frame must end as answered or refused; a lost reply keeps the sum below 6000 until the
    // wait runs out.
    EXPECT_TRUE(gwtest::WaitUntil([&] { return answered + refused == kFrames; }, std::chrono::seconds(60)))
        << answered << " answered, " << refused << " refused";
    done = true;
    // The reader uses this function's local variables, so it must have ended before they go.
    reader.join();
    // Shows that the flood did reach the lane's cap; otherwise the limits checked below would not
    // have been put to the test.
    EXPECT_GT(refused.load(), 0);
    // Refused frames never reach the processor: with 5900 refused and 100 answered it would have
    // seen 101 requests, the last one being the other lane's sale.
    EXPECT_EQ(m_fake.RequestCount(), static_cast<std::size_t>(answered.load()) + 1);
    EXPECT_LE(static_cast<std::size_t>(peakQueued.load()), laneLimit + 1);  // the flood's cap and the other sale
    EXPECT_LE(static_cast<std::size_t>(calls.Peak()), kCalls);
}

}  // namespace
