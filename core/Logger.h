// The one log: Log() stamps and queues a line, a single writer thread appends the queued lines
// to the dated file "NORVANE_LOGS/ZorvikMMDDYYYY.log" (fallback "..._ALT.log") with CR LF line
// ends and a ten-dash separator, masking key material on the way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"

// Lines queued by Log and taken in batches by the writer.
class CLogQueue {
public:
    virtual void AddLine(std::string line);
    virtual ~CLogQueue() = default;
    void SwapLines();

protected:
    // Appends unless `limit` lines are already pending; false when the line was refused.
    bool AddLineWithin(std::string line, std::size_t limit);

    std::mutex m_lock;                   // guards m_pending
    std::vector<std::string> m_pending;
    std::vector<std::string> m_writing;  // the writer thread's batch
};

struct LoggerOptions {
    std::filesystem::path folder = "NORVANE_LOGS";
    std::string prefix = "Zorvik";
    // Local wall-clock time; replaced in tests to cross midnight.
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
    // Lines that may wait for the writer; while that many wait (disk stalled), Log refuses lines.
    std::size_t maxPendingLines = 200000;
};

class CLogger : public CLogQueue {
public:
    explicit CLogger(LoggerOptions options = {});
    ~CLogger() override;  // stops, joins the writer; every line queued before is written

    // Waits until every line queued before the call has been written or dropped; false on time-out.
    bool Flush(std::chrono::milliseconds timeout);

private:
    friend bool Log(CLogger* logger, const char* format, ...);

    void WriterLoop();
    void WriteBatch();
    void FinishPass(std::uint64_t flushTicket);
    void Stop();
    void LeaveLog();

    LoggerOptions m_options;
    platform::Event m_linesAvailable{platform::Event::ResetMode::Auto};
    platform::Event m_stopEvent{platform::Event::ResetMode::Manual};
    // Log counts itself in m_inFlight before it tests m_stopping; Stop sets m_stopping, then waits
    // for m_inFlight to reach 0, so that every line Log accepted is pending before the last pass.
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_inFlight{0};

    // Flush tickets: a pass that began after ticket n was drawn covers every line queued before.
    std::atomic<std::uint64_t> m_flushRequested{0};
    std::mutex m_passLock;  // guards m_flushServed
    std::condition_variable m_passDone;
    std::uint64_t m_flushServed = 0;

    std::thread m_writer;  // started last, joined by the destructor
};

// The process logger, created by the first call (folder "NORVANE_LOGS" in the working folder).
CLogger* GetLogger();

// printf-style; outside text (requests, replies, peer texts) only ever as an argument of "%s".
bool Log(CLogger* logger, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Cleans one line of encrypted frames, public-key text and challenge before it is written.
void MaskLogLine(std::string& line);
