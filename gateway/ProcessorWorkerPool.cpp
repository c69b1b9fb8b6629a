// The worker pool: a job list shared with the worker threads, counted slots, and a close that
// joins every worker that has nothing left to do.
#include "gateway/ProcessorWorkerPool.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/ThreadPriority.h"

// What the workers share with the pool; a worker left running after Close keeps it alive.
struct CProcessorWorkerPool::State {
    std::mutex lock;  // guards every member below but `freed`
    std::condition_variable changed;
    std::deque<Job> jobs;           // handed over, not yet taken by a worker
    std::size_t threads = 0;        // started so far
    std::size_t inFlight = 0;       // slots reserved, jobs waiting and jobs running
    std::vector<bool> running;      // by worker index: running a job right now
    bool closing = false;
    platform::Event freed{platform::Event::ResetMode::Auto};
};

struct CProcessorWorkerPool::Worker {
    std::thread thread;
    std::size_t index = 0;
};

namespace {

std::thread StartStdThread(std::function<void()> loop)
{
    return std::thread(std::move(loop));
}

}  // namespace

CProcessorWorkerPool::CProcessorWorkerPool(std::size_t size, WorkerThreadStarter startThread)
    : m_size(size == 0 ? 1 : size),
      m_startThread(startThread ? std::move(startThread) : StartStdThread),
      m_state(std::make_shared<State>())
{
}

CProcessorWorkerPool::~CProcessorWorkerPool()
{
    Close();
}

CProcessorWorkerPool::SlotResult CProcessorWorkerPool::ReserveSlot()
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    if (m_state->closing) return SlotResult::NoThread;
    if (m_state->inFlight < m_state->threads) {
        ++m_state->inFlight;
        return SlotResult::Reserved;
    }
    if (m_state->threads >= m_size) return SlotResult::AllBusy;
    const std::size_t index = m_state->threads;
    Worker worker;
    worker.index = index;
    try {
        std::shared_ptr<State> state = m_state;
        worker.thread = m_startThread([state, index] { WorkerLoop(state, index); });
    } catch (const std::system_error&) {
        return SlotResult::NoThread;
    }
    ++m_state->threads;
    m_state->running.push_back(false);
    ++m_state->inFlight;
    m_workers.push_back(std::move(worker));
    return SlotResult::Reserved;
}

void CProcessorWorkerPool::Run(Job job)
{
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->jobs.push_back(std::move(job));
    }
    m_state->changed.notify_one();
}

void CProcessorWorkerPool::Close()
{
    std::vector<bool> running;
    std::vector<Worker> workers;
    bool jobsLeft = false;
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->closing = true;
        running = m_state->running;
        jobsLeft = !m_state->jobs.empty();
        workers.swap(m_workers);
    }
    m_state->changed.notify_all();
    for (Worker& worker : workers) {
        if (!worker.thread.joinable()) continue;
        // An idle worker ends at once; one still busy (or about to take a job left over) may be
        // stuck on the network and ends by itself.
        const bool mayBeBusy = jobsLeft || (worker.index < running.size() && running[worker.index]);
        if (mayBeBusy) {
            worker.thread.detach();
        } else {
            worker.thread.join();
        }
    }
}

bool CProcessorWorkerPool::IsClosed() const
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->closing;
}

std::size_t CProcessorWorkerPool::ThreadCount() const
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->threads;
}

std::size_t CProcessorWorkerPool::BusyCount() const
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->inFlight;
}

platform::Event& CProcessorWorkerPool::FreedEvent()
{
    return m_state->freed;
}

void CProcessorWorkerPool::WaitForWork(State& state, std::unique_lock<std::mutex>& hold,
                                       CProcessorConnection& connection)
{
    const auto ready = [&] { return !state.jobs.empty() || state.closing; };
    while (!ready()) {
        const std::optional<CProcessorConnection::Clock::time_point> idleUntil = connection.IdleDeadline();
        if (!idleUntil) {
            state.changed.wait(hold, ready);
            return;
        }
        if (state.changed.wait_until(hold, *idleUntil, ready)) return;
        hold.unlock();
        connection.Close();  // idle past its limit: the processor is told, not left to find out
        hold.lock();
    }
}

void CProcessorWorkerPool::WorkerLoop(const std::shared_ptr<State>& state, std::size_t index)
{
    pthread_setname_np(pthread_self(), kThreadName);
    platform::LowerThreadPriority(kNiceSteps);
    CProcessorConnection connection;  // never outlives this thread
    std::unique_lock<std::mutex> hold(state->lock);
    for (;;) {
        WaitForWork(*state, hold, connection);
        if (state->jobs.empty()) break;
        Job job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->running[index] = true;
        hold.unlock();
        job(connection);
        job = nullptr;
        hold.lock();
        state->running[index] = false;
        --state->inFlight;
        state->freed.Set();
    }
}
