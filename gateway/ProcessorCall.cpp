// The hand-over of one call's result between its worker and the stop, under the call's lock.
#include "gateway/ProcessorCall.h"

#include <utility>

#include "core/Globals.h"

bool CProcessorCall::BeginSend()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_phase == Phase::ClosedOut) return false;
    m_phase = Phase::Sending;
    return true;
}

bool CProcessorCall::Finish(CTransactionRecord& record)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_phase == Phase::ClosedOut) return false;
    m_phase = Phase::Finished;
    // The entry may have been removed meanwhile: then the result is dropped.
    g_transactionQueue.Update(m_nQueueId, std::move(record));
    return true;
}

bool CProcessorCall::CloseOut(const TellTheLane& tell)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_phase == Phase::Finished || m_phase == Phase::ClosedOut) return false;
    const bool requestSent = m_phase == Phase::Sending;
    m_phase = Phase::ClosedOut;
    CTransactionList found;
    g_transactionQueue.GetEntries({m_nQueueId}, found);
    if (found.empty()) return true;  // the lane's entry is gone: nobody waits for it
    tell(found.front(), requestSent);
    g_transactionQueue.Update(m_nQueueId, std::move(found.front()));
    return true;
}
