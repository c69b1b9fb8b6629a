// The fixed pool of processor worker threads: never more than its size run at once, so that the
// size is the cap on processor calls in flight. A thread starts when work first needs it and is
// kept for the next call; work is only handed over to a free worker, the rest waits in the queue.
// Each worker owns its processor connection: kept between its jobs, closed at its idle limit while
// the worker waits, and closed on the worker's own thread when the worker ends.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gateway/ProcessorConnection.h"
#include "platform/Event.h"

// Starts a thread running the given loop; throws std::system_error when none can be started.
using WorkerThreadStarter = std::function<std::thread(std::function<void()>)>;

class CProcessorWorkerPool {
public:
    // Runs on a worker's thread with that worker's connection.
    using Job = std::function<void(CProcessorConnection&)>;
    enum class SlotResult {
        Reserved,  // a free worker waits for the job of the next Run
        AllBusy,   // every one of the pool's workers has a job
        NoThread,  // a worker was needed and its thread could not be started
    };

    explicit CProcessorWorkerPool(std::size_t size, WorkerThreadStarter startThread = {});
    ~CProcessorWorkerPool();  // Close
    CProcessorWorkerPool(const CProcessorWorkerPool&) = delete;
    CProcessorWorkerPool& operator=(const CProcessorWorkerPool&) = delete;

    // Holds a free worker for the next Run, starting one while fewer than the size run.
    SlotResult ReserveSlot();
    // Hands the job to the worker held by ReserveSlot; it runs on that worker's thread.
    void Run(Job job);
    // Lets the workers end: idle ones close their connections and are joined, one still busy is
    // left to end on its own (it keeps the pool's shared state alive). No slot is given after it.
    void Close();
    bool IsClosed() const;

    std::size_t Size() const { return m_size; }
    std::size_t ThreadCount() const;  // threads started so far, never above Size
    std::size_t BusyCount() const;    // slots held or running a job
    // Set each time a worker has finished a job: a slot is free again.
    platform::Event& FreedEvent();

    // The name every worker thread carries (seen in top -H and /proc/<pid>/task/*/comm).
    static constexpr const char* kThreadName = "proc-worker";
    // Nice steps a worker takes back from the thread that started it, so that on a busy machine
    // the lane sessions, which only parse a request and answer that it is queued, come first.
    static constexpr int kNiceSteps = 5;

private:
    struct State;
    struct Worker;
    // Takes jobs until the pool closes and none is left; a job's captures go before its slot is freed.
    static void WorkerLoop(const std::shared_ptr<State>& state, std::size_t index);
    // Waits for a job or the close; a kept connection whose idle limit runs out meanwhile is closed.
    static void WaitForWork(State& state, std::unique_lock<std::mutex>& hold, CProcessorConnection& connection);

    std::size_t m_size;
    WorkerThreadStarter m_startThread;
    std::shared_ptr<State> m_state;
    std::vector<Worker> m_workers;  // guarded by the state's lock
};
