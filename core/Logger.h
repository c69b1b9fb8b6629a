// The one log: Log() stamps and queues a line, a single writer thread appends the queued lines
// to the dated file "NORVANE_LOGS/ZorvikMMDDYYYY.log" (fallback "..._ALT.log") with CR LF line
// ends and a ten-dash separator, masking key material on the way. The day's file stays open
// between batches, is created 0640 (exclusively, never through a link) in a folder that must be
// ours alone, and stops growing at the day limit.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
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
    // Appends unless `limit` lines are already pending; the number now pending, 0 when refused.
    std::size_t AddLineWithin(std::string line, std::size_t limit);
    std::size_t PendingCount();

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
    // Bytes one day's file may reach (0: no limit); past it lines are dropped and one line says so.
    std::uint64_t maxDayBytes = 0;
};

class CLogger : public CLogQueue {
public:
    explicit CLogger(LoggerOptions options = {});
    ~CLogger() override;  // stops, joins the writer; every line queued before is written

    // Waits until every line queued before the call has been written or dropped; false on time-out.
    bool Flush(std::chrono::milliseconds timeout);
    // The day limit in bytes (0: none); takes effect with the next batch.
    void SetDayLimit(std::uint64_t bytes) { m_dayLimit = bytes; }

private:
    friend bool Log(CLogger* logger, const char* format, ...);

    void WriterLoop();
    bool GatherBatch();
    void WriteBatch();
    bool OpenDayFile(const std::tm& day);
    bool UsableFolder();
    bool ReuseOpenFile(const std::string& name);
    bool OpenFile(const std::string& name);
    void CloseFile();
    bool WriteRecord(const std::string& record);
    bool AppendRecord(const std::string& record);
    void FinishPass(std::uint64_t flushTicket);
    void Stop();
    void LeaveLog();

    LoggerOptions m_options;
    platform::Event m_linesAvailable{platform::Event::ResetMode::Auto};
    platform::Event m_stopEvent{platform::Event::ResetMode::Manual};
    // Ends the writer's gathering pause early: a large batch is waiting, or a flush was asked.
    platform::Event m_batchReady{platform::Event::ResetMode::Auto};
    std::atomic<std::uint64_t> m_dayLimit;

    // The open day's file; touched by the writer thread only.
    std::FILE* m_file = nullptr;
    std::string m_fileName;
    std::uint64_t m_fileBytes = 0;
    std::string m_reportedFile;    // the file whose day limit was reported
    std::string m_reportedFolder;  // the last refusal of the folder said on standard error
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

// A document or text from outside is logged up to this many characters: a peer cannot make one
// line of the log as large as what it sends.
inline constexpr std::size_t kMaxLoggedDocument = 4096;
// The text as logged: cut to `limit` characters, followed by "...(N bytes)" naming its whole size.
std::string CapLogText(const std::string& text, std::size_t limit = kMaxLoggedDocument);
