// One processor call as its worker and the interface's stop both see it. Exactly one of them
// writes the call's result into the transaction queue: the worker with what the processor said,
// or the stop, once it can wait no longer, with what the lane can be told without the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "core/TransactionRecord.h"

class CProcessorCall {
public:
    explicit CProcessorCall(std::uint32_t queueId) : m_nQueueId(queueId) {}
    CProcessorCall(const CProcessorCall&) = delete;
    CProcessorCall& operator=(const CProcessorCall&) = delete;

    // The worker, right before its request goes out: false once the stop has closed the call,
    // and then the request is never sent.
    bool BeginSend();
    // The worker's result into the queue, its texts handed over (the record is left empty but for
    // its numbers); false when the stop closed the call first: nothing written, the record untouched.
    bool Finish(CTransactionRecord& record);

    // Changes the queue entry into what the lane is told in place of the answer; requestSent
    // says whether the request may have reached the processor. It runs once, under the call's lock.
    using TellTheLane = std::function<void(CTransactionRecord& entry, bool requestSent)>;
    // The stop: writes the entry through tell and keeps the worker's result out from now on.
    // False when the worker had finished first (its result stands).
    bool CloseOut(const TellTheLane& tell);

private:
    enum class Phase { Preparing, Sending, Finished, ClosedOut };

    // Guards m_phase, and is held while the queue entry is written: whoever comes second finds
    // the entry already written.
    std::mutex m_lock;
    Phase m_phase = Phase::Preparing;
    const std::uint32_t m_nQueueId;
};
