// Carries queued transactions to the processor: one dispatcher thread looks at the transaction
// queue every 50 ms (or at once when woken), applies abort requests and hands each transaction to
// a free worker of a fixed pool; each worker makes its own TLS call and writes the record back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/TransactionQueue.h"
#include "core/TransactionRecord.h"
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

// Makes the TLS client of one call; tests put a client of their own in its place.
using SslClientFactory =
    std::function<std::unique_ptr<CSslSoapClient>(std::shared_ptr<const platform::TlsCredentials>)>;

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
    std::chrono::milliseconds stopWorkerLimit{20000};  // how long Stop waits for busy workers
    // Processor calls in flight at most; queued transactions beyond it wait, still queued.
    std::size_t maxCallsInFlight = kDefaultMaxProcessorCalls;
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
};

class CProcessorInterface {
public:
    explicit CProcessorInterface(ProcessorInterfaceOptions options = {});
    virtual ~CProcessorInterface();  // Stop
    CProcessorInterface(const CProcessorInterface&) = delete;
    CProcessorInterface& operator=(const CProcessorInterface&) = delete;

    bool Start();  // true once the dispatcher runs its loop
    bool Stop();   // always true
    std::string GetLastErrorText() const;

    // One pass's steps over a snapshot of the queue (states changed in place and in the queue).
    void CancelPending(CTransactionList& snapshot);
    void DispatchPending(CTransactionList& snapshot);

private:
    void Run();
    bool StartupConnectionTest(const std::string& host, int port);
    // False when every worker is busy: the record and the rest of the pass stay queued.
    bool DispatchOne(CTransactionRecord& record);
    void SetLastErrorText(const std::string& text);

    ProcessorInterfaceOptions m_options;
    mutable std::mutex m_lock;  // guards m_strLastError
    std::string m_strLastError;
    platform::Event m_evStarted{platform::Event::ResetMode::Manual};
    platform::Event m_evFailed{platform::Event::ResetMode::Auto};
    platform::Event m_evStop{platform::Event::ResetMode::Auto};
    std::thread m_dispatcher;
    std::shared_ptr<CTransactionIdPool> m_idPool;
    std::unique_ptr<CProcessorWorkerPool> m_workers;  // closed by Stop, made afresh by Start
};

// One transaction on a worker thread; ownership of the block passes to it. The TLS client is
// gone before the pool id goes back, so that a stop never returns under a TLS shutdown.
void ProcessorWorkerProc(std::unique_ptr<CAuthThreadParams> params);

// Wakes the dispatcher at once; the connection thread calls it after adding a transaction.
void NotifyTransactionQueued();

// Texts of this unit.
inline constexpr const char* kTextDispatcherNotStarted =
    "The Quendal Processing thread could NOT be started.\r\nThis error is FATAL!";
inline constexpr int kCodeWorkerNotStarted = 4024;
inline constexpr int kCodeShuttingDown = 4027;
