// The processor interface: dispatcher loop, abort handling, dispatch to the worker pool within
// its cap, and a bounded stop that lets the calls in flight finish. Records cross threads only as
// copies through the transaction queue.
#include "gateway/ProcessorInterface.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Globals.h"
#include "core/Logger.h"
#include "core/ParamSettings.h"
#include "gateway/ProcessorSettings.h"
#include "gateway/SspiProvider.h"

namespace {

// Set after a transaction is queued; the dispatcher's wait ends at once instead of at its poll.
platform::Event g_transactionQueuedEvent(platform::Event::ResetMode::Auto);

// The new state, in the pass's copy and in the queue. Nothing else of a queued record changes
// before its dispatch, so only the state crosses.
void SetState(CTransactionRecord& record, int state)
{
    record.m_nQueueState = state;
    g_transactionQueue.UpdateInPlace(record.m_nQueueId,
                                     [state](CTransactionRecord& stored) { stored.m_nQueueState = state; });
}

void MarkNotStarted(CTransactionRecord& record, int resultCode)
{
    record.m_nResultCode = resultCode;
    record.m_nQueueState = QS_NOT_STARTED;
}

// What each dispatch changed in the pass's copy: the processor request mapped out, and the state
// with its time and code.
void PublishDispatches(const std::vector<CTransactionRecord*>& records)
{
    if (records.empty()) return;
    std::vector<std::uint32_t> ids;
    ids.reserve(records.size());
    for (const CTransactionRecord* record : records) ids.push_back(record->m_nQueueId);
    g_transactionQueue.UpdateInPlace(ids, [&records](std::size_t index, CTransactionRecord& stored) {
        const CTransactionRecord& record = *records[index];
        stored.CopyProcessorRequest(record);
        stored.m_tDispatched = record.m_tDispatched;
        stored.m_nResultCode = record.m_nResultCode;
        stored.m_nQueueState = record.m_nQueueState;
    });
}

void NoteFailure(const CSslSoapClient& client, CTransactionRecord& record)
{
    record.m_nQueueState = QS_FAILED;
    record.m_strCommError = client.GetLastErrorText();
    Log(GetLogger(), "RESPONSE from QUENDAL INTERFACE ->[%s] for %s", record.m_strCommError.c_str(),
        record.GetClientId().c_str());
}

// Connect unless the kept connection may carry the request, build, send and receive; the record
// takes the answer or the failure text. True when the connection may carry another request.
bool CallProcessor(CSslSoapClient& client, const std::string& host, int port, CTransactionRecord& record,
                   IProcessorEvents* events, CProcessorCall& call)
{
    // Going down, no new call starts; one already under way goes on.
    if (g_shutdownEvent.IsSet()) {
        MarkNotStarted(record, kCodeShuttingDown);
        return false;
    }
    if (!client.IsSessionUp() && !client.Connect(host, port)) {
        NoteFailure(client, record);  // no view message without a connection
        return false;
    }
    client.BuildSoapRequest(record);
    if (events) events->OnAuthRequestSent();
    if (!call.BeginSend()) return false;  // the stop has closed the call out: the request never goes out
    // Whatever happens from here, this request is never written again: a failure is the call's.
    const bool answered = client.SendRequest();
    if (events) events->OnAuthResponseReceived();
    if (!answered) {
        NoteFailure(client, record);
        return false;
    }
    record.m_strSoapAnswer = client.m_response.m_strBody;
    // The answer itself is never logged.
    Log(GetLogger(), "RESPONSE from QUENDAL ->[%s] for %s", "{Truncated}", record.GetClientId().c_str());
    record.m_nQueueState = QS_ANSWERED;
    return client.MayCarryRequest();
}

}  // namespace

void NotifyTransactionQueued()
{
    g_transactionQueuedEvent.Set();
}

void ProcessorWorkerProc(std::unique_ptr<CAuthThreadParams> params, CProcessorConnection& connection)
{
    CTransactionRecord record = std::move(params->m_record);
    const std::uint32_t poolId = params->m_nPoolId;
    const std::shared_ptr<CTransactionIdPool> pool = params->m_pPool;
    const std::shared_ptr<IProcessorEvents> events = params->m_pEvents;
    const std::shared_ptr<CProcessorCall> call = params->m_pCall;
    {
        const SslClientFactory makeClient = std::move(params->m_makeClient);
        const std::shared_ptr<const platform::TlsCredentials> credentials = std::move(params->m_pCredentials);
        const std::string host = g_strProcessorHost.Get();
        const int port = GetProcessorPortNumber();
        CSslSoapClient& client = connection.Take(
            host, port, [&] { return makeClient ? makeClient(credentials) : std::make_unique<CSslSoapClient>(credentials); },
            params->m_pCutOff);
        client.SetTimeouts(params->m_timeouts);
        const std::chrono::milliseconds idleLimit = params->m_idleLimit;
        params.reset();
        const bool reusable = CallProcessor(client, host, port, record, events.get(), *call);
        // A connection the call leaves unusable is closed here, before anything says the worker is done.
        connection.Finish(reusable, idleLimit);
    }
    if (!call->Finish(record) && record.m_nQueueState == QS_ANSWERED) {
        // Its lane was told the result is unknown; the line lets the shop match the two up.
        Log(GetLogger(), "Answer from QUENDAL for %s came after the stop gave up on the call; not delivered",
            record.GetClientId().c_str());
    }
    pool->Release(poolId);
}

CProcessorInterface::CProcessorInterface(ProcessorInterfaceOptions options)
    : m_options(std::move(options)),
      m_idPool(std::make_shared<CTransactionIdPool>(g_shutdownEvent)),
      m_workers(std::make_unique<CProcessorWorkerPool>(m_options.maxCallsInFlight, m_options.startWorkerThread)),
      m_evCutOff(std::make_shared<platform::Event>(platform::Event::ResetMode::Manual))
{
}

CProcessorInterface::~CProcessorInterface()
{
    Stop();
}

std::string CProcessorInterface::GetLastErrorText() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_strLastError;
}

void CProcessorInterface::SetLastErrorText(const std::string& text)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_strLastError = text;
}

bool CProcessorInterface::Start()
{
    if (m_dispatcher.joinable()) return true;  // already running
    // Each wakes any waiter and ends clear, so a shutdown left set by an earlier Stop is cleared.
    m_evFailed.Pulse();
    m_evStarted.Pulse();
    m_evStop.Pulse();
    g_shutdownEvent.Pulse();
    if (m_workers->IsClosed()) {
        m_workers = std::make_unique<CProcessorWorkerPool>(m_options.maxCallsInFlight, m_options.startWorkerThread);
    }
    // Calls that an earlier stop cut off keep their own event, set for good.
    if (m_evCutOff->IsSet()) m_evCutOff = std::make_shared<platform::Event>(platform::Event::ResetMode::Manual);
    try {
        m_dispatcher = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        if (m_options.reportMessage) {
            m_options.reportMessage(kTextDispatcherNotStarted, true, m_options.startedAsService);
        } else {
            Log(GetLogger(), "%s", kTextDispatcherNotStarted);
        }
        return false;
    }
    const int signalled = platform::Event::WaitAny({&m_evFailed, &m_evStarted, &m_evStop}, std::chrono::milliseconds(-1));
    if (signalled == 1) return true;
    m_evStop.Set();  // the dispatcher may still be running
    if (m_dispatcher.joinable()) m_dispatcher.join();
    Stop();
    return false;
}

bool CProcessorInterface::Stop()
{
    g_shutdownEvent.Set();  // no new ids from here on: no new call starts
    WaitForCallsInFlight();
    m_evStop.Set();
    if (m_dispatcher.joinable()) {
        m_dispatcher.join();  // no call is dispatched after this
        // What was queued after the dispatcher's last pass is answered too (4027, or 1010 when aborted).
        CTransactionList left;
        RunOnePass(left);
    }
    CloseOutCalls();
    // Workers still busy keep their own share of the pool; their ids are simply forgotten.
    if (m_idPool->GetCount() > 0) m_idPool->Clear();
    m_workers->Close();  // joins every worker that is done; none runs past this unless it is stuck
    m_evStarted.Reset();
    return true;
}

// The calls in flight go on within their own limits, for up to stopWorkerLimit.
void CProcessorInterface::WaitForCallsInFlight()
{
    if (m_workers->BusyCount() == 0 && m_idPool->GetCount() == 0) return;
    Log(GetLogger(), "Stopping: %zu processor call(s) in flight get up to %lld ms to finish", m_workers->BusyCount(),
        static_cast<long long>(m_options.stopWorkerLimit.count()));
    const auto began = std::chrono::steady_clock::now();
    const auto step = std::chrono::milliseconds(500);
    // A worker is done once its slot is free again: its id goes back a moment before.
    while (m_idPool->GetCount() > 0 || m_workers->BusyCount() > 0) {
        const auto passed = std::chrono::steady_clock::now() - began;
        if (passed >= m_options.stopWorkerLimit) break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, m_options.stopWorkerLimit - passed));
    }
}

// The lane of each call still running is told what is known without the answer; then the calls'
// waits end, so that their workers come home (they write nothing more).
void CProcessorInterface::CloseOutCalls()
{
    std::vector<std::weak_ptr<CProcessorCall>> calls;
    {
        std::lock_guard<std::mutex> hold(m_callsLock);
        calls.swap(m_calls);
    }
    const auto tell = [](CTransactionRecord& entry, bool requestSent) {
        if (!requestSent) {
            MarkNotStarted(entry, kCodeShuttingDown);
            Log(GetLogger(), "Processor call for %s not sent: the server is shutting down", entry.GetClientId().c_str());
            return;
        }
        entry.m_nQueueState = QS_FAILED;
        entry.m_strCommError = kTextCallCutOffByStop;
        Log(GetLogger(), "RESPONSE from QUENDAL INTERFACE ->[%s] for %s", kTextCallCutOffByStop, entry.GetClientId().c_str());
    };
    bool cut = false;
    for (const std::weak_ptr<CProcessorCall>& weak : calls) {
        if (const std::shared_ptr<CProcessorCall> call = weak.lock()) cut = call->CloseOut(tell) || cut;
    }
    if (!cut) return;
    m_evCutOff->Set();
    // A cut call ends within moments; the dispatcher has ended, so the freed event is ours alone.
    const auto limit = std::chrono::steady_clock::now() + kCutOffGrace;
    while (m_workers->BusyCount() > 0 && std::chrono::steady_clock::now() < limit) {
        m_workers->FreedEvent().WaitUntil(limit);
    }
}

bool CProcessorInterface::StartupConnectionTest(const std::string& host, int port)
{
    if (GetParamValue(PARAM_NO_CONNECT_ON_STARTUP) == "Y") return true;
    CSslSoapClient client(g_sspiProvider.GetCredentials());
    client.SetTimeouts(m_options.timeouts);
    const bool connected = client.Connect(host, port);
    client.Disconnect();
    if (connected) {
        SetLastErrorText("");
        return true;
    }
    const std::string text = "Failed to Connect to " + host + "! " + client.GetLastErrorText();
    if (!m_options.startedByLauncher) {
        SetLastErrorText(text);
        return false;
    }
    Log(GetLogger(), "%s", text.c_str());
    SetLastErrorText("");
    return true;
}

void CProcessorInterface::Run()
{
    if (!StartupConnectionTest(g_strProcessorHost.Get(), GetProcessorPortNumber())) {
        m_evFailed.Set();
        return;
    }
    m_evStarted.Set();
    CTransactionList snapshot;
    for (;;) {
        RunOnePass(snapshot);
        // A worker that becomes free wakes the pass too: the transactions it waited for go out at once.
        const int woken = platform::Event::WaitAny({&m_evStop, &g_transactionQueuedEvent, &m_workers->FreedEvent()},
                                                   m_options.pollInterval);
        if (woken == 0) break;
    }
}

void CProcessorInterface::RunOnePass(CTransactionList& snapshot)
{
    // Only what waits, and of that only as many transactions as there are free workers: the rest
    // stays untouched in the queue. Going down, each one is answered at once, so all come.
    const std::size_t busy = m_workers->BusyCount();
    const std::size_t startable = g_shutdownEvent.IsSet() ? CTransactionQueue::kAllQueued
                                  : m_workers->Size() - std::min(busy, m_workers->Size());
    g_transactionQueue.GetQueued(snapshot, startable);
    CancelPending(snapshot);
    DispatchPending(snapshot);
}

void CProcessorInterface::CancelPending(CTransactionList& snapshot)
{
    for (auto abort = snapshot.rbegin(); abort != snapshot.rend(); ++abort) {
        if (abort->m_nKind != RK_ABORT || abort->m_nQueueState != QS_QUEUED) continue;
        for (auto other = snapshot.rbegin(); other != snapshot.rend(); ++other) {
            if (other == abort || other->m_nKind == RK_ABORT || other->m_nQueueState != QS_QUEUED) continue;
            if (other->m_strClientId != abort->m_strClientId) continue;
            SetState(*other, QS_ABORTED);
        }
        SetState(*abort, QS_DELIVERED);  // its connection thread purges it
    }
}

// Every transaction passes this one thread: the queue's lock is taken once for the whole pass's
// dispatches, and each is in the queue before its worker starts.
void CProcessorInterface::DispatchPending(CTransactionList& snapshot)
{
    std::vector<CTransactionRecord*> decided;  // sent or not started
    std::vector<std::uint32_t> poolIds;        // of each decided record; 0: no worker
    for (CTransactionRecord& record : snapshot) {
        if (record.m_nKind != RK_TRANSACTION || record.m_nQueueState != QS_QUEUED) continue;
        const std::optional<std::uint32_t> poolId = ReserveWorker(record);
        if (!poolId) break;  // all workers busy: the rest waits for the next pass
        decided.push_back(&record);
        poolIds.push_back(*poolId);
    }
    PublishDispatches(decided);
    for (std::size_t index = 0; index < decided.size(); ++index) {
        if (poolIds[index] != 0) StartWorker(*decided[index], poolIds[index]);
    }
}

std::optional<std::uint32_t> CProcessorInterface::ReserveWorker(CTransactionRecord& record)
{
    record.BuildProcessorRequest();
    const std::uint32_t id = m_idPool->Acquire();
    if (id == 0) {
        MarkNotStarted(record, kCodeShuttingDown);
        return 0;
    }
    const CProcessorWorkerPool::SlotResult slot = m_workers->ReserveSlot();
    if (slot != CProcessorWorkerPool::SlotResult::Reserved) {
        m_idPool->Release(id);
        if (slot == CProcessorWorkerPool::SlotResult::AllBusy) return std::nullopt;  // the queue entry is untouched
        MarkNotStarted(record, kCodeWorkerNotStarted);
        return 0;
    }
    record.m_tDispatched = std::time(nullptr);
    record.m_nQueueState = QS_SENT;
    return id;
}

void CProcessorInterface::StartWorker(CTransactionRecord& record, std::uint32_t poolId)
{
    auto call = std::make_shared<CProcessorCall>(record.m_nQueueId);
    TrackCall(call);

    auto params = std::make_unique<CAuthThreadParams>();
    params->m_record = std::move(record);  // the pass is done with its copy
    params->m_nPoolId = poolId;
    params->m_pPool = m_idPool;
    params->m_pEvents = m_options.events;
    params->m_pCredentials = g_sspiProvider.GetCredentials();
    params->m_timeouts = m_options.timeouts;
    params->m_makeClient = m_options.makeClient;
    params->m_idleLimit = m_options.processorIdleLimit;
    params->m_pCall = std::move(call);
    params->m_pCutOff = m_evCutOff;
    // A job is copyable; the block moves into the worker when the job runs.
    auto shared = std::make_shared<std::unique_ptr<CAuthThreadParams>>(std::move(params));
    m_workers->Run([shared](CProcessorConnection& connection) { ProcessorWorkerProc(std::move(*shared), connection); });
}

void CProcessorInterface::TrackCall(const std::shared_ptr<CProcessorCall>& call)
{
    std::lock_guard<std::mutex> hold(m_callsLock);
    // Calls that are done are forgotten here, so the list holds about the calls in flight.
    std::erase_if(m_calls, [](const std::weak_ptr<CProcessorCall>& weak) { return weak.expired(); });
    m_calls.push_back(call);
}
