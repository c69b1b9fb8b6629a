// The transaction queue's share of one transaction, as the dispatcher, a worker and the lane's
// session use it while 200 lanes keep records in flight: the dispatch pass, the worker's result,
// and the session's delivery pass with its purge. Single-threaded: what the calls cost, not the
// contention for the lock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/TransactionQueue.h"
#include "core/TransactionRecord.h"

namespace {

constexpr int kLanes = 200;
constexpr int kInFlightPerLane = 3;  // the lane's other transactions, waiting for the processor

const char kBody[] =
    "TStream=Transaction\x1CTerminalID=0042\x1CMerchantID=123=456\x1COperatorID=123\x1CTranType=PrePaid\x1C"
    "TranCode=Sale\x1CInvoiceNo=100\x1CRefNo=9001\x1C" "AcctNo=6050110000001234\x1C" "ExpDate=1230\x1CPurchase=12.34"
    "\x1CMemo=Lane sale with a memo long enough to leave the string's own room";
const char kAnswer[] =
    "<Transaction_SaleResult><Authorized>True</Authorized><AuthorizationCode>A55</AuthorizationCode>"
    "<CardAmountUsed>10.00</CardAmountUsed><Balance>87.66</Balance></Transaction_SaleResult>";

// A parsed sale of a lane, with its processor request mapped out, as the queue holds it.
CTransactionRecord Sale(const std::string& clientId)
{
    CTransactionRecord record;
    record.m_strRequest = kBody;
    record.m_nKind = RK_TRANSACTION;
    record.ParseIfDecoded();
    record.m_strClientId = clientId;
    record.m_strTraceData = "LANE01-TRACE-000001";
    record.m_strSoapMethod = "Transaction_Sale";
    record.m_strSoapParams = std::string(600, 'p');
    return record;
}

std::string LaneName(int lane) { return "127.0.0.1:" + std::to_string(1000 + lane); }

// Every lane's transactions in flight; the ids of lane 0's.
std::vector<std::uint32_t> FillInFlight(CTransactionQueue& queue)
{
    std::vector<std::uint32_t> laneIds;
    for (int lane = 0; lane < kLanes; ++lane) {
        for (int k = 0; k < kInFlightPerLane; ++k) {
            CTransactionRecord record = Sale(LaneName(lane));
            record.m_nQueueState = QS_SENT;
            queue.Add(record);
            if (lane == 0) laneIds.push_back(record.m_nQueueId);
        }
    }
    return laneIds;
}

// The session's pass over the entries of lane 0, delivering what was answered.
void MarkDelivered(CTransactionRecord& entry, const std::function<void(CTransactionRecord&)>& publish)
{
    if (entry.m_nQueueState != QS_ANSWERED) return;
    entry.m_nQueueState = QS_DELIVERED;
    publish(entry);
}

// The queue's calls of one transaction with whole records crossing the lock each time, and the
// session fetching all its entries twice per pass.
struct WholeCopies {
    static void Dispatched(CTransactionQueue& queue, CTransactionRecord& record) { queue.Update(record.m_nQueueId, record); }
    static void Publish(CTransactionQueue& queue, CTransactionRecord& record) { queue.Update(record.m_nQueueId, record); }
    static void Deliver(CTransactionQueue& queue, const std::vector<std::uint32_t>& ids, CTransactionList& entries)
    {
        queue.GetEntries(ids, entries);
        for (CTransactionRecord& entry : entries) MarkDelivered(entry, [&](CTransactionRecord& r) { Publish(queue, r); });
        queue.GetEntries(ids, entries);
        for (const CTransactionRecord& entry : entries) {
            if (entry.m_nQueueState == QS_DELIVERED) queue.Remove(entry.m_nQueueId);
        }
    }
};

// The same as the program now makes it: the dispatcher writes only what it changed, the worker
// hands its record over, and the session takes out of the queue only the entries that are done
// with, once per pass: nothing is copied out and nothing goes back.
struct TakenOut {
    static void Dispatched(CTransactionQueue& queue, CTransactionRecord& record)
    {
        queue.UpdateInPlace(record.m_nQueueId, [&record](CTransactionRecord& stored) {
            stored.CopyProcessorRequest(record);
            stored.m_tDispatched = record.m_tDispatched;
            stored.m_nQueueState = record.m_nQueueState;
        });
    }
    static void Publish(CTransactionQueue& queue, CTransactionRecord& record)
    {
        queue.Update(record.m_nQueueId, std::move(record));
    }
    static void Deliver(CTransactionQueue& queue, const std::vector<std::uint32_t>& ids, CTransactionList& entries)
    {
        queue.TakeResults(LaneName(0), ids, entries);
        for (CTransactionRecord& entry : entries) MarkDelivered(entry, [](CTransactionRecord&) {});
    }
};

// Added by lane 0's session, dispatched, answered by a worker, delivered and purged.
template <typename Style>
void BM_QueueTransaction(benchmark::State& state)
{
    CTransactionQueue queue;
    std::vector<std::uint32_t> laneIds = FillInFlight(queue);
    const CTransactionRecord sale = Sale(LaneName(0));
    CTransactionList snapshot;
    CTransactionList entries;
    const std::uint64_t copiesBefore = queue.GetCopiesOut();
    for (auto _ : state) {
        CTransactionRecord added = sale;
        added.m_nQueueState = QS_QUEUED;
        queue.Add(added);
        laneIds.push_back(added.m_nQueueId);
        queue.GetQueued(snapshot);  // dispatcher
        CTransactionRecord& dispatched = snapshot.front();
        dispatched.m_nQueueState = QS_SENT;
        Style::Dispatched(queue, dispatched);
        CTransactionRecord worker = dispatched;  // the worker's own copy
        worker.m_strSoapAnswer = kAnswer;
        worker.m_nQueueState = QS_ANSWERED;
        Style::Publish(queue, worker);
        Style::Deliver(queue, laneIds, entries);  // the session's pass
        laneIds.pop_back();
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["copies_out/transaction"] =
        static_cast<double>(queue.GetCopiesOut() - copiesBefore) / static_cast<double>(state.iterations());
}
BENCHMARK_TEMPLATE(BM_QueueTransaction, WholeCopies)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_QueueTransaction, TakenOut)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
