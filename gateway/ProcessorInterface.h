// Carries queued transactions to the processor: one dispatcher thread looks at the transaction
// queue every 50 ms (or at once when woken), applies abort requests and hands each transaction to
// a free worker of a fixed pool; each worker makes the TLS call on the connection it keeps and
// writes the record back.
// Going down, no new call starts; the calls in flight keep their own limits within the stop's wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/TransactionQueue.h"
#include "core/TransactionRecord.h"
#include "gateway/ProcessorCall.h"
#include "gateway/ProcessorConnection.h"
#include "gateway/ProcessorWorkerPool.h"
#include "gateway/SslSoapClient.h"
#include "platform/Event.h"

// What the traffic view hears from the workers; called on worker threads, so it must only post.
class IProcessorEvents {
public:
    virtual ~IProcessorEvents() = default;
    virtual void OnAuthRequestSent() = 0;       // the request is built, about to be sent
    virtual void OnAuthResponseReceived() = 0;  // the send-and-receive step has ended, either way
};

// Makes the TLS client of one processor connection; tests put a client of their own in its place.
using SslClientFactory =
    std::function<std::unique_ptr<CSslSoapClient>(std::shared_ptr<const platform::TlsCredentials>)>;

// How long Stop waits for the workers of the calls it cut off to come home; a call's waits end
// within moments of the cut, so only a worker stuck elsewhere is left to end on its own.
inline constexpr std::chrono::milliseconds kCutOffGrace{1000};

// Processor calls in flight at most: the size of the worker pool.
inline constexpr std::size_t kDefaultMaxProcessorCalls = 32;

struct ProcessorInterfaceOptions {
    bool startedAsService = false;   // prompts stay quiet
    bool startedByLauncher = false;  // a failed start-up connection test is logged, not fatal
    // The shell's message dialog (text, log it, stay quiet); without one the text is only logged.
    std::function<void(const std::string& text, bool log, bool quiet)> reportMessage;
    std::shared_ptr<IProcessorEvents> events;  // may be null
    CSslClientTimeouts timeouts;               // of every TLS client made here
    std::chrono::milliseconds pollInterval{50};
    // How long Stop waits for the calls in flight; then those still running are closed out.
    std::chrono::milliseconds stopWorkerLimit{20000};
    // Processor calls in flight at most; queued transactions beyond it wait, still queued.
    std::size_t maxCallsInFlight = kDefaultMaxProcessorCalls;
    // How long a worker keeps its processor connection open for the next call; 0: a connection per call.
    std::chrono::milliseconds processorIdleLimit{std::chrono::seconds(kDefaultProcessorIdleSeconds)};
    WorkerThreadStarter startWorkerThread;  // empty: std::thread
    SslClientFactory makeClient;            // empty: a plain CSslSoapClient
};

// The block handed to one worker. Everything the worker touches after the dispatcher let it go
// is owned with it, so that a worker outliving Stop and the interface never reaches freed state.
struct CAuthThreadParams {
    CTransactionRecord m_record;
    std::uint32_t m_nPoolId = 0;
    std::shared_ptr<CTransactionIdPool> m_pPool;
    std::shared_ptr<IProcessorEvents> m_pEvents;
    std::shared_ptr<const platform::TlsCredentials> m_pCredentials;
    CSslClientTimeouts m_timeouts;
    SslClientFactory m_makeClient;  // empty: a plain CSslSoapClient
    std::chrono::milliseconds m_idleLimit{0};    // of the worker's connection after this call
    std::shared_ptr<CProcessorCall> m_pCall;     // who writes the result: the worker or the stop
    std::shared_ptr<platform::Event> m_pCutOff;  // ends the call's waits once the stop gives up on it
};

class CProcessorInterface {
public:
    explicit CProcessorInterface(ProcessorInterfaceOptions options = {});
    virtual ~CProcessorInterface();  // Stop
    CProcessorInterface(const CProcessorInterface&) = delete;
    CProcessorInterface& operator=(const CProcessorInterface&) = delete;

    bool Start();  // true once the dispatcher runs its loop
    // Always true. No new call starts once it began; the calls in flight get up to stopWorkerLimit,
    // and every result they bring is in the queue when it returns. A call still running then is
    // closed out: its lane is told 4027 when its request had not gone out (it never does), else
    // 4003 with kTextCallCutOffByStop; its worker is cut loose and writes nothing more.
    bool Stop();
    std::string GetLastErrorText() const;

    // One pass's steps over a snapshot of the queue (states changed in place and in the queue).
    void CancelPending(CTransactionList& snapshot);
    void DispatchPending(CTransactionList& snapshot);

private:
    void Run();
    void RunOnePass(CTransactionList& snapshot);  // the queued records: aborts, then dispatch
    bool StartupConnectionTest(const std::string& host, int port);
    // The worker id reserved for the record (state sent), 0 when it is not started (state not
    // started, with its code), nothing when every worker is busy: the record and the rest of the
    // pass stay queued.
    std::optional<std::uint32_t> ReserveWorker(CTransactionRecord& record);
    void StartWorker(CTransactionRecord& record, std::uint32_t poolId);  // the record moves to the worker
    void SetLastErrorText(const std::string& text);
    void TrackCall(const std::shared_ptr<CProcessorCall>& call);
    void WaitForCallsInFlight();
    void CloseOutCalls();  // once the wait is over and the dispatcher has ended

    ProcessorInterfaceOptions m_options;
    mutable std::mutex m_lock;  // guards m_strLastError
    std::string m_strLastError;
    platform::Event m_evStarted{platform::Event::ResetMode::Manual};
    platform::Event m_evFailed{platform::Event::ResetMode::Auto};
    platform::Event m_evStop{platform::Event::ResetMode::Auto};
    std::thread m_dispatcher;
    std::shared_ptr<CTransactionIdPool> m_idPool;
    std::unique_ptr<CProcessorWorkerPool> m_workers;  // closed by Stop, made afresh by Start
    std::mutex m_callsLock;  // guards m_calls
    std::vector<std::weak_ptr<CProcessorCall>> m_calls;  // dispatched since the start; expired once done
    std::shared_ptr<platform::Event> m_evCutOff;  // set when Stop gives up on the calls; new at each start
};

// One transaction on a worker thread, over the worker's connection; ownership of the block passes
// to it. Once going down it starts no call. A connection the call leaves unusable is gone before
// the pool id goes back, so that a stop never returns under a TLS shutdown.
void ProcessorWorkerProc(std::unique_ptr<CAuthThreadParams> params, CProcessorConnection& connection);

// Wakes the dispatcher at once; the connection thread calls it after adding a transaction.
void NotifyTransactionQueued();

// Texts of this unit.
inline constexpr const char* kTextDispatcherNotStarted =
    "The Quendal Processing thread could NOT be started.\r\nThis error is FATAL!";
inline constexpr int kCodeWorkerNotStarted = 4024;
inline constexpr int kCodeShuttingDown = 4027;
// The 4003 text of a call whose request went out and whose answer the stop could not wait for:
// the processor may have charged, so the lane checks the card's balance or voids.
inline constexpr const char* kTextCallCutOffByStop =
    "Server Shut Down Before the Host Answered - Result Unknown, Check Balance or Void.";
