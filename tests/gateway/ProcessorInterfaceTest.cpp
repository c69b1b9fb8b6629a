// The processor interface against the transaction queue filled by the test: aborts, dispatch
// states (answered, failed, 4024, 4027), start-up connection test and its texts, and a stop that
// gives up on a hanging worker without the worker ever touching freed state.
#include "gateway/ProcessorInterface.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/Globals.h"
#include "gateway/ProcessorSettings.h"
#include "gateway/SspiProvider.h"
#include "tests/gateway/ProcessorTestHelpers.h"
#include "tools/common/LoopbackPort.h"
#include "tools/common/FakeProcessor.h"
#include "tools/common/TestCertificates.h"

namespace {

testing::Environment* const g_workingFolder = testing::AddGlobalTestEnvironment(new gwtest::WorkingFolderEnvironment);

const char kApproval[] = "<Transaction_SaleResult><Authorized>true</Authorized><AuthorizationCode>A1</AuthorizationCode>"
                         "</Transaction_SaleResult>";

// Threads of this process that carry the given name.
int ThreadsNamed(const std::string& name)
{
    return static_cast<int>(gwtest::ThreadIdsNamed(name).size());
}

// A TLS client whose shutdown takes a while, as against a slow host; says when it has gone.
class SlowClosingClient : public CSslSoapClient {
public:
    SlowClosingClient(std::shared_ptr<const platform::TlsCredentials> credentials, std::atomic<bool>& gone)
        : CSslSoapClient(std::move(credentials)), m_gone(gone) {}
    ~SlowClosingClient() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Disconnect();
        m_gone = true;
    }

private:
    std::atomic<bool>& m_gone;
};

// A thread starter that finds no thread to spare.
std::thread RefuseThread(const std::function<void()>&)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Counts the view notifications; can hold a worker inside OnAuthRequestSent until released.
class RecordingEvents : public IProcessorEvents {
public:
    void OnAuthRequestSent() override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_sent;
        m_changed.notify_all();
        m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return !m_holdWorkers; });
    }
    void OnAuthResponseReceived() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_received;
    }
    void HoldWorkers(bool on)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_holdWorkers = on;
        m_changed.notify_all();
    }
    int Sent()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sent;
    }
    int Received()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_received;
    }

private:
    std::mutex m_lock;  // guards the members below
    std::condition_variable m_changed;
    bool m_holdWorkers = false;
    int m_sent = 0;
    int m_received = 0;
};

class ProcessorInterfaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_transactionQueue.RemoveAll();
        g_shutdownEvent.Reset();
        SetParams({{PARAM_NO_CONNECT_ON_STARTUP, "N"}, {PARAM_VERIFY_CERTIFICATE, "N"}});
        ASSERT_TRUE(g_sspiProvider.Initialize()) << g_sspiProvider.GetLastErrorText();
        m_fake = std::make_unique<FakeProcessor>();
        m_fake->SetScript([this](const FakeRequest&) { return Answer(); });
        ASSERT_TRUE(m_fake->Start());
        UseProcessor("127.0.0.1", m_fake->Port());
        m_options.events = m_events;
        m_options.timeouts = {2000, 2000, 2000};
        m_options.stopWorkerLimit = std::chrono::seconds(5);
    }
    void TearDown() override
    {
        m_interface.reset();
        m_fake.reset();
        g_transactionQueue.RemoveAll();
        g_strProcessorHost.Set(kDefaultProcessorHost);
        g_strProcessorPort.Set(kDefaultProcessorPort);
        g_shutdownEvent.Reset();
    }

    // The certificate check stays off unless a test says otherwise.
    void SetParams(std::map<int, std::string> values)
    {
        values.emplace(PARAM_VERIFY_CERTIFICATE, "N");
        gwtest::SetParams(m_folder.Path() / "params.dat", values);
    }
    static void UseProcessor(const std::string& host, int port)
    {
        g_strProcessorHost.Set(host);
        g_strProcessorPort.Set(std::to_string(port));
    }

    FakeAnswer Answer()
    {
        std::lock_guard<std::mutex> hold(m_answerLock);
        return m_answer;
    }
    void SetAnswer(FakeAnswer answer)
    {
        std::lock_guard<std::mutex> hold(m_answerLock);
        m_answer = std::move(answer);
    }

    CProcessorInterface& Interface()
    {
        if (!m_interface) m_interface = std::make_unique<CProcessorInterface>(m_options);
        return *m_interface;
    }

    // Starts the interface with one worker and keeps it busy with a held call of lane:0001.
    void OccupyTheOnlyWorker(std::uint32_t& busy)
    {
        m_options.maxCallsInFlight = 1;
        ASSERT_TRUE(Interface().Start());
        m_events->HoldWorkers(true);
        busy = Queue("lane:0001");
        ASSERT_TRUE(gwtest::WaitUntil([&] { return m_events->Sent() == 1; }));
    }

    // A queued sale of client id, as the connection thread leaves it.
    static std::uint32_t Queue(const std::string& clientId, int kind = RK_TRANSACTION, int state = QS_QUEUED)
    {
        CTransactionRecord record;
        record.m_nKind = kind;
        record.m_nQueueState = state;
        record.m_strClientId = clientId;
        record.m_nTranCode = 62;
        record.m_strAuthorize = "1250";
        record.m_strCardNumber = "6000000000000001";
        record.m_strInvoiceNo = "77";
        g_transactionQueue.Add(record);
        NotifyTransactionQueued();
        return record.m_nQueueId;
    }
    static CTransactionRecord Entry(std::uint32_t id)
    {
        CTransactionList found;
        g_transactionQueue.GetEntries({id}, found);
        return found.empty() ? CTransactionRecord() : found.front();
    }
    static bool WaitForState(std::uint32_t id, int state)
    {
        return gwtest::WaitUntil([&] { return Entry(id).m_nQueueState == state; });
    }
    static void RunOnePass(CProcessorInterface& processor)
    {
        CTransactionList snapshot;
        g_transactionQueue.Snapshot(snapshot);
        processor.CancelPending(snapshot);
        processor.DispatchPending(snapshot);
    }

    gwtest::TempFolder m_folder;
    std::unique_ptr<FakeProcessor> m_fake;
    std::mutex m_answerLock;  // guards m_answer
    FakeAnswer m_answer = FakeAnswer::Text(HttpAnswer("200 OK", kApproval));
    std::shared_ptr<RecordingEvents> m_events = std::make_shared<RecordingEvents>();
    ProcessorInterfaceOptions m_options;
    std::unique_ptr<CProcessorInterface> m_interface;
};

TEST_F(ProcessorInterfaceTest, AnsweredTransactionCarriesTheBodyAndIsLoggedTruncated)
{
    ASSERT_TRUE(Interface().Start());
    const std::uint32_t id = Queue("127.0.0.1:0001");
    ASSERT_TRUE(WaitForState(id, QS_ANSWERED));
    const CTransactionRecord done = Entry(id);
    EXPECT_EQ(done.m_strSoapAnswer, kApproval);
    EXPECT_EQ(done.m_strSoapMethod, "Transaction_Sale");
    EXPECT_NE(done.m_tDispatched, 0);
    EXPECT_EQ(m_events->Sent(), 1);
    ASSERT_TRUE(gwtest::WaitUntil([&] { return m_events->Received() == 1; }));
    const std::vector<FakeRequest> requests = m_fake->Requests();
    ASSERT_EQ(requests.size(), 1u);  // the start-up connection test sends nothing
    EXPECT_NE(requests.back().text.find("<Transaction_Sale xmlns="), std::string::npos);
    EXPECT_NE(gwtest::ReadLog().find("RESPONSE from QUENDAL ->[{Truncated}] for 127.0.0.1:0001"), std::string::npos);
    EXPECT_EQ(gwtest::ReadLog().find(kApproval), std::string::npos);
}

// While its call runs, the queue holds the transaction whole, with what the dispatch added: the
// processor request, the time it went out and the state.
TEST_F(ProcessorInterfaceTest, DispatchedTransactionIsStoredWithItsRequest)
{
    m_events->HoldWorkers(true);
    ASSERT_TRUE(Interface().Start());
    const std::uint32_t id = Queue("127.0.0.1:0003");
    ASSERT_TRUE(gwtest::WaitUntil([&] { return m_events->Sent() == 1; }));
    const CTransactionRecord sent = Entry(id);
    m_events->HoldWorkers(false);
    EXPECT_EQ(sent.m_nQueueState, QS_SENT);
    EXPECT_EQ(sent.m_strSoapMethod, "Transaction_Sale");
    EXPECT_NE(sent.m_strSoapParams.find("6000000000000001"), std::string::npos);
    EXPECT_NE(sent.m_tDispatched, 0);
    EXPECT_EQ(sent.m_strClientId, "127.0.0.1:0003");
    EXPECT_EQ(sent.m_strInvoiceNo, "77");
    ASSERT_TRUE(WaitForState(id, QS_ANSWERED));
}

struct FailureCase {
    const char* name;
    bool processorUp;
    FakeAnswer answer;
    std::string commError;  // its start
    int viewMessages;       // of each kind
};

class ProcessorFailureTest : public ProcessorInterfaceTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ProcessorFailureTest, FailedCallLeavesTheClientsTextAndNotices)
{
    const FailureCase& c = GetParam();
    SetParams({{PARAM_NO_CONNECT_ON_STARTUP, "Y"}});
    SetAnswer(c.answer);
    if (!c.processorUp) UseProcessor("127.0.0.1", UnusedLoopbackPort());
    ASSERT_TRUE(Interface().Start());
    const std::uint32_t id = Queue("127.0.0.1:0002");
    ASSERT_TRUE(WaitForState(id, QS_FAILED));
    const std::string text = Entry(id).m_strCommError;
    EXPECT_EQ(text.rfind(c.commError, 0), 0u) << text;
    ASSERT_TRUE(gwtest::WaitUntil([&] { return m_events->Received() == c.viewMessages; }));
    EXPECT_EQ(m_events->Sent(), c.viewMessages);
    EXPECT_NE(gwtest::ReadLog().find("RESPONSE from QUENDAL INTERFACE ->[" + text + "] for 127.0.0.1:0002"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ProcessorFailureTest,
    testing::Values(FailureCase{"SoapFault", true, FakeAnswer::Text(HttpAnswer("500 Internal Server Error", "<soap:Fault/>")),
                                "HTTP:500", 1},
                    FailureCase{"EmptyBody", true, FakeAnswer::Text(HttpAnswer("200 OK", "")), kTextEmptyBody, 1},
                    FailureCase{"Silence", true, FakeAnswer::Silence(),
                                "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)", 1},
                    FailureCase{"ProcessorDown", false, FakeAnswer::Silence(), "Socket Error Trying to Connect [3006]", 0}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ProcessorInterfaceTest, FailureTextWithPercentSignsIsLoggedUnchanged)
{
    SetParams({{PARAM_NO_CONNECT_ON_STARTUP, "Y"}});
    UseProcessor("%s%n%d.invalid", 443);
    ASSERT_TRUE(Interface().Start());
    const std::uint32_t id = Queue("lane:0004");
    ASSERT_TRUE(WaitForState(id, QS_FAILED));
    const std::string text = Entry(id).m_strCommError;
    EXPECT_NE(text.find("%s%n%d.invalid"), std::string::npos) << text;
    EXPECT_NE(gwtest::ReadLog().find("RESPONSE from QUENDAL INTERFACE ->[" + text + "] for lane:0004"), std::string::npos);
}

TEST_F(ProcessorInterfaceTest, StartAfterStopServesAgain)
{
    ASSERT_TRUE(Interface().Start());
    ASSERT_TRUE(Interface().Stop());
    ASSERT_TRUE(Interface().Start());
    EXPECT_FALSE(g_shutdownEvent.IsSet());
    const std::uint32_t id = Queue("lane:0001");
    EXPECT_TRUE(WaitForState(id, QS_ANSWERED));
}

TEST_F(ProcessorInterfaceTest, AbortCancelsOnlyItsClientsQueuedTransactions)
{
    const std::uint32_t sent = Queue("lane:0001", RK_TRANSACTION, QS_SENT);
    const std::uint32_t mine = Queue("lane:0001");
    const std::uint32_t other = Queue("lane:0002");
    const std::uint32_t abort = Queue("lane:0001", RK_ABORT);
    const std::uint32_t lonelyAbort = Queue("lane:0003", RK_ABORT);
    m_options.startWorkerThread = RefuseThread;  // nothing reaches the processor
    CProcessorInterface& processor = Interface();
    CTransactionList snapshot;
    g_transactionQueue.Snapshot(snapshot);
    processor.CancelPending(snapshot);

    EXPECT_EQ(Entry(mine).m_nQueueState, QS_ABORTED);
    EXPECT_EQ(Entry(sent).m_nQueueState, QS_SENT);
    EXPECT_EQ(Entry(other).m_nQueueState, QS_QUEUED);
    EXPECT_EQ(Entry(abort).m_nQueueState, QS_DELIVERED);
    EXPECT_EQ(Entry(lonelyAbort).m_nQueueState, QS_DELIVERED);

    // The consumed abort does not touch what its client queues next; the aborted one is not sent.
    const std::uint32_t later = Queue("lane:0001");
    RunOnePass(processor);
    EXPECT_EQ(Entry(mine).m_nQueueState, QS_ABORTED);
    EXPECT_EQ(Entry(later).m_nQueueState, QS_NOT_STARTED);
    EXPECT_EQ(Entry(later).m_nResultCode, kCodeWorkerNotStarted);
}

TEST_F(ProcessorInterfaceTest, WorkerThatCannotStartGivesItsIdBack)
{
    bool refuse = true;
    m_options.startWorkerThread = [&refuse](std::function<void()> loop) {
        return refuse ? RefuseThread(loop) : std::thread(std::move(loop));
    };
    CProcessorInterface& processor = Interface();
    const std::uint32_t first = Queue("lane:0001");
    RunOnePass(processor);
    EXPECT_EQ(Entry(first).m_nQueueState, QS_NOT_STARTED);
    EXPECT_EQ(Entry(first).m_nResultCode, kCodeWorkerNotStarted);

    refuse = false;
    const std::uint32_t second = Queue("lane:0001");
    RunOnePass(processor);
    ASSERT_TRUE(WaitForState(second, QS_ANSWERED));
    processor.Stop();  // returns at once: the id of the refused worker went back to the pool
}

TEST_F(ProcessorInterfaceTest, NoIdWhileShuttingDownGives4027)
{
    CProcessorInterface& processor = Interface();
    g_shutdownEvent.Set();
    const std::uint32_t id = Queue("lane:0001");
    RunOnePass(processor);
    EXPECT_EQ(Entry(id).m_nQueueState, QS_NOT_STARTED);
    EXPECT_EQ(Entry(id).m_nResultCode, kCodeShuttingDown);
    EXPECT_TRUE(m_fake->Requests().empty());
}

TEST_F(ProcessorInterfaceTest, StartupTestSkippedWithParameterFive)
{
    SetParams({{PARAM_NO_CONNECT_ON_STARTUP, "Y"}});
    UseProcessor("127.0.0.1", UnusedLoopbackPort());
    EXPECT_TRUE(Interface().Start());
    EXPECT_EQ(Interface().GetLastErrorText(), "");
}

TEST_F(ProcessorInterfaceTest, UnreachableHostFailsTheStartWithItsText)
{
    UseProcessor("127.0.0.1", UnusedLoopbackPort());
    EXPECT_FALSE(Interface().Start());
    const std::string text = Interface().GetLastErrorText();
    EXPECT_EQ(text.rfind("Failed to Connect to 127.0.0.1! ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Failed to Connect to 127.0.0.1! ").size());
    EXPECT_TRUE(g_shutdownEvent.IsSet());

    // A retry starts afresh: the shutdown event is cleared.
    UseProcessor("127.0.0.1", m_fake->Port());
    EXPECT_TRUE(Interface().Start());
    EXPECT_FALSE(g_shutdownEvent.IsSet());
    EXPECT_EQ(Interface().GetLastErrorText(), "");
}

TEST_F(ProcessorInterfaceTest, StartedByLauncherLogsTheFailureUnchangedAndRuns)
{
    m_options.startedByLauncher = true;
    UseProcessor("%s%d%n.invalid", UnusedLoopbackPort());
    ASSERT_TRUE(Interface().Start());
    EXPECT_EQ(Interface().GetLastErrorText(), "");
    EXPECT_NE(gwtest::ReadLog().find("Failed to Connect to %s%d%n.invalid! "), std::string::npos);
}

TEST_F(ProcessorInterfaceTest, StopWithoutStartReturnsAndLeavesShutdownSet)
{
    EXPECT_TRUE(Interface().Stop());
    EXPECT_TRUE(g_shutdownEvent.IsSet());
}

TEST_F(ProcessorInterfaceTest, TransactionQueuedWhileStoppingGets4027)
{
    SetAnswer(FakeAnswer::Silence());  // only the shutdown ends the busy worker's wait
    ASSERT_TRUE(Interface().Start());
    m_events->HoldWorkers(true);
    const std::uint32_t busy = Queue("lane:0001");
    ASSERT_TRUE(gwtest::WaitUntil([&] { return m_events->Sent() == 1; }));
    auto stopping = std::async(std::launch::async, [this] { return Interface().Stop(); });
    ASSERT_TRUE(gwtest::WaitUntil([] { return g_shutdownEvent.IsSet(); }));

    const std::uint32_t late = Queue("lane:0002");
    EXPECT_TRUE(WaitForState(late, QS_NOT_STARTED));
    EXPECT_EQ(Entry(late).m_nResultCode, kCodeShuttingDown);
    m_events->HoldWorkers(false);
    EXPECT_TRUE(stopping.get());
    // The stop did not cut the busy call short: its own time-out ended its wait for the answer.
    EXPECT_EQ(Entry(busy).m_nQueueState, QS_FAILED);
    EXPECT_EQ(Entry(busy).m_strCommError, kTextReadTimeout);
}

// A transaction that the dispatcher's last pass did not see (it was queued while the stop waited,
// and nothing woke the dispatcher before the stop ended it) is still answered: 4027.
TEST_F(ProcessorInterfaceTest, TransactionQueuedAfterTheLastPassIsAnswered4027ByTheStop)
{
    m_options.pollInterval = std::chrono::hours(1);  // the dispatcher passes only when woken
    m_options.stopWorkerLimit = std::chrono::seconds(3);
    ASSERT_TRUE(Interface().Start());
    m_events->HoldWorkers(true);  // a call that outlasts the stop's wait, so no worker wakes a pass
    const std::uint32_t busy = Queue("lane:0001");
    ASSERT_TRUE(gwtest::WaitUntil([&] { return m_events->Sent() == 1; }));
    auto stopping = std::async(std::launch::async, [this] { return Interface().Stop(); });
    ASSERT_TRUE(gwtest::WaitUntil([] { return g_shutdownEvent.IsSet(); }));
    CTransactionRecord late;  // queued without waking the dispatcher
    late.m_nKind = RK_TRANSACTION;
    late.m_nQueueState = QS_QUEUED;
    late.m_strClientId = "lane:0002";
    g_transactionQueue.Add(late);
    EXPECT_TRUE(stopping.get());
    EXPECT_EQ(Entry(late.m_nQueueId).m_nQueueState, QS_NOT_STARTED);
    EXPECT_EQ(Entry(late.m_nQueueId).m_nResultCode, kCodeShuttingDown);
    EXPECT_EQ(Entry(busy).m_nResultCode, kCodeShuttingDown);  // closed out before its request
    m_events->HoldWorkers(false);
}

TEST_F(ProcessorInterfaceTest, AnswerArrivingAfterTheStopBeganIsStoredAsAnswered)
{
    platform::Event arrived(platform::Event::ResetMode::Manual);
    m_fake->SetScript([&arrived](const FakeRequest&) {
        arrived.Set();
        g_shutdownEvent.Wait(std::chrono::seconds(10));  // the answer comes once the stop has begun
        return FakeAnswer::Text(HttpAnswer("200 OK", kApproval));
    });
    ASSERT_TRUE(Interface().Start());
    const std::uint32_t id = Queue("lane:0001");
    ASSERT_TRUE(arrived.Wait(std::chrono::seconds(10)));
    ASSERT_TRUE(Interface().Stop());
    const CTransactionRecord done = Entry(id);  // written before the stop returned
    EXPECT_EQ(done.m_nQueueState, QS_ANSWERED) << done.m_strCommError;
    EXPECT_EQ(done.m_strSoapAnswer, kApproval);
    EXPECT_EQ(m_fake->RequestCount(), 1u);
}

TEST_F(ProcessorInterfaceTest, NoCallStartsOnceGoingDown)
{
    SetParams({{PARAM_NO_CONNECT_ON_STARTUP, "Y"}});
    // The worker takes its transaction just before the stop begins and reaches its connect after.
    platform::Event taken(platform::Event::ResetMode::Manual);
    m_options.makeClient = [&taken](std::shared_ptr<const platform::TlsCredentials> credentials) {
        taken.Set();
        g_shutdownEvent.Wait(std::chrono::seconds(10));
        return std::make_unique<CSslSoapClient>(std::move(credentials));
    };
    ASSERT_TRUE(Interface().Start());
    const std::uint32_t id = Queue("lane:0001");
    ASSERT_TRUE(taken.Wait(std::chrono::seconds(10)));
    ASSERT_TRUE(Interface().Stop());
    const CTransactionRecord done = Entry(id);
    EXPECT_EQ(done.m_nQueueState, QS_NOT_STARTED) << done.m_strCommError;
    EXPECT_EQ(done.m_nResultCode, kCodeShuttingDown);
    EXPECT_EQ(m_fake->ConnectionCount(), 0u);
    EXPECT_EQ(m_events->Sent(), 0);
}

// A call still running when the stop's wait ends. The stop itself writes what the lane is told:
// 4027 while the request has not gone out (and then it never does), else a 4003 that says the
// result is unknown (the processor may have charged). The worker, cut loose, never writes after it.
struct LateCallCase {
    const char* name;
    bool heldBeforeTheRequest;  // else the processor holds its answer
    int state;
    int resultCode;           // of a QS_NOT_STARTED
    const char* commError;    // the text of a 4003
    std::size_t requests;     // that reached the processor
    int responseNotices;      // view messages after the send-and-receive step
};

class StopGivesUpOnHangingWorkerThatLaterFinishesSafely : public ProcessorInterfaceTest,
                                                          public testing::WithParamInterface<LateCallCase> {};

TEST_P(StopGivesUpOnHangingWorkerThatLaterFinishesSafely, LaneIsToldWhatTheStopKnows)
{
    const LateCallCase& c = GetParam();
    m_options.stopWorkerLimit = std::chrono::milliseconds(200);
    auto arrived = std::make_shared<platform::Event>(platform::Event::ResetMode::Manual);
    auto release = std::make_shared<platform::Event>(platform::Event::ResetMode::Manual);
    m_fake->SetScript([arrived, release](const FakeRequest&) {
        arrived->Set();
        release->Wait(std::chrono::seconds(10));
        return FakeAnswer::Text(HttpAnswer("200 OK", kApproval));
    });
    ASSERT_TRUE(Interface().Start());
    m_options.events.reset();  // from here only the interface and its worker share the events
    m_events->HoldWorkers(c.heldBeforeTheRequest);
    const std::uint32_t id = Queue("lane:0001");
    ASSERT_TRUE(gwtest::WaitUntil([&] { return m_events->Sent() == 1; }));
    if (!c.heldBeforeTheRequest) {
        ASSERT_TRUE(arrived->Wait(std::chrono::seconds(10)));
    }
    EXPECT_TRUE(Interface().Stop());
    m_interface.reset();  // the worker still holds the pool, the events and the credentials

    // The lane's result is in the queue when the stop returns, whatever the worker does later.
    auto expectToldTheLane = [&] {
        const CTransactionRecord told = Entry(id);
        EXPECT_EQ(told.m_nQueueState, c.state);
        EXPECT_EQ(told.m_strCommError, c.commError);
        if (c.state == QS_NOT_STARTED) {
            EXPECT_EQ(told.m_nResultCode, c.resultCode);
        }
    };
    expectToldTheLane();
    m_events->HoldWorkers(false);
    release->Set();
    ASSERT_TRUE(gwtest::WaitUntil([&] { return m_events.use_count() == 1; }));  // the worker has ended
    expectToldTheLane();
    EXPECT_EQ(m_events->Received(), c.responseNotices);
    m_fake->Stop();
    EXPECT_EQ(m_fake->RequestCount(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    LateCalls, StopGivesUpOnHangingWorkerThatLaterFinishesSafely,
    testing::Values(LateCallCase{"HeldBeforeItsRequest", true, QS_NOT_STARTED, kCodeShuttingDown, "", 0, 0},
                    LateCallCase{"WaitingForItsAnswer", false, QS_FAILED, 0, kTextCallCutOffByStop, 1, 1}),
    [](const testing::TestParamInfo<LateCallCase>& info) { return std::string(info.param.name); });

TEST_F(ProcessorInterfaceTest, PoolNeverRunsMoreCallsThanItsSize)
{
    constexpr int kSize = 3;
    constexpr int kTransactions = 15;
    m_options.maxCallsInFlight = kSize;
    gwtest::CallCounter calls;
    m_options.makeClient = calls.Factory();
    // The first answers wait until a whole pool's worth of calls is in flight, so that the pool is
    // seen full; what the test counts is the workers' clients, never the processor's lagging count.
    auto arrived = std::make_shared<std::atomic<int>>(0);
    m_fake->SetScript([arrived](const FakeRequest&) {
        ++*arrived;
        gwtest::WaitUntil([&] { return *arrived >= kSize; });
        return FakeAnswer::Text(HttpAnswer("200 OK", kApproval));
    });
    // A worker that an earlier test left to end by itself is gone first.
    ASSERT_TRUE(gwtest::WaitUntil([] { return ThreadsNamed(CProcessorWorkerPool::kThreadName) == 0; }));
    ASSERT_TRUE(Interface().Start());
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < kTransactions; ++i) ids.push_back(Queue("lane:" + std::to_string(i)));

    int peakSent = 0;
    int peakThreads = 0;
    const bool allAnswered = gwtest::WaitUntil([&] {
        CTransactionList snapshot;
        g_transactionQueue.Snapshot(snapshot);
        int sent = 0;
        int answered = 0;
        for (const CTransactionRecord& record : snapshot) {
            sent += record.m_nQueueState == QS_SENT;
            answered += record.m_nQueueState == QS_ANSWERED;
        }
        peakSent = std::max(peakSent, sent);
        peakThreads = std::max(peakThreads, ThreadsNamed(CProcessorWorkerPool::kThreadName));
        return answered == kTransactions;
    }, std::chrono::seconds(60));
    ASSERT_TRUE(allAnswered);
    EXPECT_EQ(calls.Peak(), kSize);  // full, and never beyond
    EXPECT_LE(peakSent, kSize);
    EXPECT_LE(peakThreads, kSize);
    EXPECT_GE(peakThreads, 1);
    EXPECT_EQ(m_fake->RequestCount(), static_cast<std::size_t>(kTransactions));

    // The workers are joined by the stop: none is left running. (A joined thread can still be
    // listed for a moment: the kernel wakes the joiner before it takes the thread off the list.)
    ASSERT_TRUE(Interface().Stop());
    EXPECT_TRUE(gwtest::WaitUntil([] { return ThreadsNamed(CProcessorWorkerPool::kThreadName) == 0; }));
    EXPECT_EQ(calls.Live(), 0);
}

TEST_F(ProcessorInterfaceTest, StopReturnsOnlyOnceTheWorkersClientIsGone)
{
    std::atomic<bool> clientGone{false};
    m_options.makeClient = [&clientGone](std::shared_ptr<const platform::TlsCredentials> credentials) {
        return std::make_unique<SlowClosingClient>(std::move(credentials), clientGone);
    };
    ASSERT_TRUE(Interface().Start());
    const std::uint32_t id = Queue("lane:0001");
    ASSERT_TRUE(gwtest::WaitUntil([&] { return Entry(id).m_nQueueState == QS_ANSWERED || clientGone; }));
    ASSERT_TRUE(Interface().Stop());
    EXPECT_TRUE(clientGone);
    EXPECT_EQ(Entry(id).m_nQueueState, QS_ANSWERED);
}

TEST_F(ProcessorInterfaceTest, TransactionsBeyondThePoolStayQueuedAndAbortable)
{
    std::uint32_t busy = 0;
    ASSERT_NO_FATAL_FAILURE(OccupyTheOnlyWorker(busy));
    const std::uint32_t waiting = Queue("lane:0002");
    const std::uint32_t alsoWaiting = Queue("lane:0002");
    for (int pass = 0; pass < 5; ++pass) {  // passes that find no free worker leave them alone
        NotifyTransactionQueued();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Entry(waiting).m_nQueueState, QS_QUEUED);
    EXPECT_EQ(Entry(alsoWaiting).m_nQueueState, QS_QUEUED);
    EXPECT_EQ(Entry(busy).m_nQueueState, QS_SENT);

    Queue("lane:0002", RK_ABORT);
    EXPECT_TRUE(WaitForState(waiting, QS_ABORTED));
    EXPECT_TRUE(WaitForState(alsoWaiting, QS_ABORTED));
    m_events->HoldWorkers(false);
    EXPECT_TRUE(WaitForState(busy, QS_ANSWERED));
    EXPECT_EQ(m_fake->RequestCount(), 1u);
}

// A pass copies out of the queue only what it can act on: with no free worker, the aborts alone.
// Copying every waiting transaction on every pass was most of the dispatcher's work under load.
TEST_F(ProcessorInterfaceTest, PassWithoutAFreeWorkerCopiesOnlyTheAbortsWaiting)
{
    std::uint32_t busy = 0;
    ASSERT_NO_FATAL_FAILURE(OccupyTheOnlyWorker(busy));
    std::vector<std::uint32_t> waiting;
    for (int i = 0; i < 20; ++i) waiting.push_back(Queue("lane:0002"));
    const std::uint64_t before = g_transactionQueue.GetCopiesOut();
    const std::uint32_t abort = Queue("lane:0003", RK_ABORT);
    std::uint64_t looks = 0;  // each look copies the one entry
    ASSERT_TRUE(gwtest::WaitUntil([&] { return ++looks, Entry(abort).m_nQueueState == QS_DELIVERED; }));
    EXPECT_EQ(g_transactionQueue.GetCopiesOut() - before - looks, 1u);

    m_events->HoldWorkers(false);
    EXPECT_TRUE(WaitForState(busy, QS_ANSWERED));
    for (std::uint32_t id : waiting) EXPECT_TRUE(WaitForState(id, QS_ANSWERED)) << id;
}

// The worker's kept connection. One worker and no start-up test, so that the fake processor's
// connections are numbered by the calls alone and every call goes over the same worker.
class KeptConnectionTest : public ProcessorInterfaceTest {
protected:
    void SetUp() override
    {
        ProcessorInterfaceTest::SetUp();
        SetParams({{PARAM_NO_CONNECT_ON_STARTUP, "Y"}});
        m_options.maxCallsInFlight = 1;
    }
    void TearDown() override
    {
        ProcessorInterfaceTest::TearDown();
        g_sspiProvider.SetCaFile("");
        ASSERT_TRUE(g_sspiProvider.Initialize()) << g_sspiProvider.GetLastErrorText();
    }
    // One transaction through the interface, to its end.
    static CTransactionRecord Call(const std::string& clientId)
    {
        const std::uint32_t id = Queue(clientId);
        EXPECT_TRUE(gwtest::WaitUntil([&] {
            const int state = Entry(id).m_nQueueState;
            return state == QS_ANSWERED || state == QS_FAILED;
        }));
        return Entry(id);
    }
    // The fake processor's connection number of each request it read, in order.
    static std::vector<std::size_t> ConnectionsOf(const FakeProcessor& fake)
    {
        std::vector<std::size_t> numbers;
        for (const FakeRequest& request : fake.Requests()) numbers.push_back(request.connection);
        return numbers;
    }
    // Answers the calls in turn by the given answers (the last one for any further call).
    void AnswerInTurn(std::vector<FakeAnswer> answers, FakeProcessor& fake)
    {
        auto next = std::make_shared<std::atomic<std::size_t>>(0);
        fake.SetScript([answers = std::move(answers), next](const FakeRequest&) {
            const std::size_t n = (*next)++;
            return answers[std::min(n, answers.size() - 1)];
        });
    }
};

std::string HttpAnswerWith(const std::string& statusLine, const std::string& headers, const std::string& body)
{
    return statusLine + "\r\nContent-Type: text/xml; charset=utf-8\r\n" + headers + "\r\n\r\n" + body;
}

std::string LengthOf(const std::string& body) { return "Content-Length: " + std::to_string(body.size()); }

struct ReuseCase {
    const char* name;
    std::chrono::milliseconds idleLimit;
    std::vector<FakeAnswer> answers;        // of the calls in turn
    std::vector<int> states;                // each call's end
    std::vector<std::size_t> connections;   // the fake's connection number of each call
};

void PrintTo(const ReuseCase& c, std::ostream* os) { *os << c.name; }

class ConnectionReuseTest : public KeptConnectionTest, public testing::WithParamInterface<ReuseCase> {};

TEST_P(ConnectionReuseTest, EachCallTakesTheConnectionItsPredecessorLeft)
{
    const ReuseCase& c = GetParam();
    m_options.processorIdleLimit = c.idleLimit;
    AnswerInTurn(c.answers, *m_fake);
    ASSERT_TRUE(Interface().Start());
    for (std::size_t i = 0; i < c.states.size(); ++i) {
        const CTransactionRecord done = Call("lane:000" + std::to_string(i));
        EXPECT_EQ(done.m_nQueueState, c.states[i]) << "call " << i << ": " << done.m_strCommError;
    }
    EXPECT_EQ(ConnectionsOf(*m_fake), c.connections);  // and no request was read twice
}

const FakeAnswer kOk = FakeAnswer::Text(HttpAnswer("200 OK", kApproval));

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectionReuseTest,
    testing::Values(
        ReuseCase{"CallsInARowShareOneConnection", std::chrono::seconds(5), {kOk},
                  {QS_ANSWERED, QS_ANSWERED, QS_ANSWERED}, {1, 1, 1}},
        ReuseCase{"ConnectionCloseEndsIt", std::chrono::seconds(5),
                  {FakeAnswer::Text(HttpAnswerWith("HTTP/1.1 200 OK", "Connection: close\r\n" + LengthOf(kApproval), kApproval)),
                   kOk},
                  {QS_ANSWERED, QS_ANSWERED, QS_ANSWERED}, {1, 2, 2}},
        ReuseCase{"Http10EndsIt", std::chrono::seconds(5),
                  {FakeAnswer::Text(HttpAnswerWith("HTTP/1.0 200 OK", LengthOf(kApproval), kApproval)), kOk},
                  {QS_ANSWERED, QS_ANSWERED, QS_ANSWERED}, {1, 2, 2}},
        ReuseCase{"Http10WithKeepAliveKeepsIt", std::chrono::seconds(5),
                  {FakeAnswer::Text(HttpAnswerWith("HTTP/1.0 200 OK", "Connection: Keep-Alive\r\n" + LengthOf(kApproval), kApproval)),
                   kOk},
                  {QS_ANSWERED, QS_ANSWERED}, {1, 1}},
        ReuseCase{"AnswerWithoutLengthEndsIt", std::chrono::seconds(5),
                  {FakeAnswer::Text(HttpAnswerWith("HTTP/1.1 200 OK", "X-Note: none", kApproval)), kOk},
                  {QS_ANSWERED, QS_ANSWERED, QS_ANSWERED}, {1, 2, 2}},
        ReuseCase{"BytesPastTheAnswerEndIt", std::chrono::seconds(5),
                  {FakeAnswer::Text(HttpAnswer("200 OK", kApproval) + "HTTP/1.1 200 OK\r\n"), kOk},
                  {QS_ANSWERED, QS_ANSWERED, QS_ANSWERED}, {1, 2, 2}},
        ReuseCase{"ErrorAnswerEndsIt", std::chrono::seconds(5),
                  {FakeAnswer::Text(HttpAnswer("500 Internal Server Error", "<soap:Fault/>")), kOk},
                  {QS_FAILED, QS_ANSWERED, QS_ANSWERED}, {1, 2, 2}},
        ReuseCase{"ChunkedAnswerKeepsIt", std::chrono::seconds(5),
                  {FakeAnswer::Text(HttpAnswerWith("HTTP/1.1 200 OK", "Transfer-Encoding: chunked",
                                                   "5\r\n<a/>x\r\n0\r\n\r\n")),
                   kOk},
                  {QS_ANSWERED, QS_ANSWERED}, {1, 1}},
        ReuseCase{"NoIdleTimeGivesEachCallItsOwn", std::chrono::milliseconds(0), {kOk},
                  {QS_ANSWERED, QS_ANSWERED, QS_ANSWERED}, {1, 2, 3}}),
    [](const testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });

// The processor ends a connection that stays idle: the next call finds it closed before writing
// anything, and goes over a new one without failing.
TEST_F(KeptConnectionTest, ConnectionTheProcessorClosedWhileIdleIsReplacedBeforeTheRequest)
{
    FakeProcessorOptions options;
    options.idleClose = std::chrono::milliseconds(100);
    FakeProcessor closing(options);
    closing.SetScript([](const FakeRequest&) { return kOk; });
    ASSERT_TRUE(closing.Start());
    UseProcessor("127.0.0.1", closing.Port());
    ASSERT_TRUE(Interface().Start());
    EXPECT_EQ(Call("lane:0001").m_nQueueState, QS_ANSWERED);
    // Counted once the close-notify and the end of the stream are sent; on loopback they are then
    // already in the worker's socket.
    ASSERT_TRUE(gwtest::WaitUntil([&] { return closing.IdleCloseCount() == 1; }));
    const CTransactionRecord second = Call("lane:0001");
    EXPECT_EQ(second.m_nQueueState, QS_ANSWERED) << second.m_strCommError;
    EXPECT_EQ(ConnectionsOf(closing), (std::vector<std::size_t>{1, 2}));
}

// A connection idle past the limit is ended by the worker itself, with a close-notify, and the
// next call makes a new one.
TEST_F(KeptConnectionTest, ConnectionIdlePastTheLimitIsClosedNotReused)
{
    m_options.processorIdleLimit = std::chrono::milliseconds(100);
    ASSERT_TRUE(Interface().Start());
    EXPECT_EQ(Call("lane:0001").m_nQueueState, QS_ANSWERED);
    ASSERT_TRUE(gwtest::WaitUntil([&] { return m_fake->ClientCloseNotifyCount() == 1; }));
    EXPECT_EQ(Call("lane:0001").m_nQueueState, QS_ANSWERED);
    EXPECT_EQ(ConnectionsOf(*m_fake), (std::vector<std::size_t>{1, 2}));
}

// The stop closes the idle connections, with a close-notify.
TEST_F(KeptConnectionTest, StopClosesTheKeptConnection)
{
    ASSERT_TRUE(Interface().Start());
    EXPECT_EQ(Call("lane:0001").m_nQueueState, QS_ANSWERED);
    ASSERT_TRUE(Interface().Stop());
    EXPECT_TRUE(gwtest::WaitUntil([&] { return m_fake->ClientCloseNotifyCount() == 1; }));
}

// A connection that ends right after the processor read the request: the request may have been
// carried out, so it is never written again, and the lane gets the same error on a kept
// connection as on a new one. The next call goes over a new connection.
struct DroppedRequestCase {
    const char* name;
    std::size_t callsBefore;  // answered over the same connection first
};

void PrintTo(const DroppedRequestCase& c, std::ostream* os) { *os << c.name; }

class DroppedRequestTest : public KeptConnectionTest, public testing::WithParamInterface<DroppedRequestCase> {};

TEST_P(DroppedRequestTest, RequestIsSentOnceAndItsCallFails)
{
    const DroppedRequestCase& c = GetParam();
    FakeAnswer dropAfterReading;
    dropAfterReading.steps.push_back(FakeAnswerStep{});
    dropAfterReading.steps.back().closeAfter = true;
    std::vector<FakeAnswer> answers(c.callsBefore, kOk);
    answers.push_back(dropAfterReading);
    answers.push_back(kOk);
    AnswerInTurn(answers, *m_fake);
    ASSERT_TRUE(Interface().Start());
    for (std::size_t i = 0; i < c.callsBefore; ++i) EXPECT_EQ(Call("lane:0001").m_nQueueState, QS_ANSWERED);

    const CTransactionRecord dropped = Call("lane:0002");
    EXPECT_EQ(dropped.m_nQueueState, QS_FAILED);
    EXPECT_EQ(dropped.m_strCommError, kTextReadTimeout);
    EXPECT_EQ(Call("lane:0003").m_nQueueState, QS_ANSWERED);

    std::vector<std::size_t> expected(c.callsBefore + 1, 1);  // the dropped one read exactly once
    expected.push_back(2);
    EXPECT_EQ(ConnectionsOf(*m_fake), expected);
}

INSTANTIATE_TEST_SUITE_P(Connections, DroppedRequestTest,
                         testing::Values(DroppedRequestCase{"OnANewConnection", 0},
                                         DroppedRequestCase{"OnAKeptConnection", 2}),
                         [](const testing::TestParamInfo<DroppedRequestCase>& info) { return std::string(info.param.name); });

// With parameter 6 "Y" every new connection has its certificate checked, a kept one was checked
// when it was made, and one made while the check was off is not kept once it is on.
TEST_F(KeptConnectionTest, EveryNewConnectionHasItsCertificateChecked)
{
    g_sspiProvider.SetCaFile(TestCertificates::Get().WriteCaFile(m_folder.Path()).string());
    ASSERT_TRUE(g_sspiProvider.Initialize()) << g_sspiProvider.GetLastErrorText();
    FakeProcessorOptions options;
    options.certificate = ServerCertificate::WrongName;
    FakeProcessor wrongName(options);
    wrongName.SetScript([](const FakeRequest&) { return kOk; });
    ASSERT_TRUE(wrongName.Start());
    const std::string refused = "VerifyCertificateChain Failed (F) - Error = -2146762481 more: SSL Certificate Common "
                                "Name Does Not Match.";
    ASSERT_TRUE(Interface().Start());

    SetParams({{PARAM_NO_CONNECT_ON_STARTUP, "Y"}, {PARAM_VERIFY_CERTIFICATE, "Y"}});
    EXPECT_EQ(Call("lane:0001").m_nQueueState, QS_ANSWERED);
    EXPECT_EQ(Call("lane:0001").m_nQueueState, QS_ANSWERED);
    EXPECT_EQ(m_fake->ConnectionCount(), 1u);  // checked once, when it was made
    UseProcessor("127.0.0.1", wrongName.Port());
    EXPECT_EQ(Call("lane:0002").m_strCommError, refused);

    SetParams({{PARAM_NO_CONNECT_ON_STARTUP, "Y"}, {PARAM_VERIFY_CERTIFICATE, "N"}});
    EXPECT_EQ(Call("lane:0003").m_nQueueState, QS_ANSWERED);  // unchecked, and kept
    SetParams({{PARAM_NO_CONNECT_ON_STARTUP, "Y"}, {PARAM_VERIFY_CERTIFICATE, "Y"}});
    EXPECT_EQ(Call("lane:0004").m_strCommError, refused);
    EXPECT_EQ(wrongName.RequestCount(), 1u);
    EXPECT_EQ(wrongName.ConnectionCount(), 3u);
}

}  // namespace
