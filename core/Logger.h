// The one log: Log() stamps and queues a line, a single writer thread appends the queued lines
// to the dated file "NORVANE_LOGS/ZorvikMMDDYYYY.log" (fallback "..._ALT.log") with CR LF line
// ends and a ten-dash separator, masking key material on the way.
#pragma once

#include <chrono>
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
    std::mutex m_lock;                   // guards m_pending
    std::vector<std::string> m_pending;
    std::vector<std::string> m_writing;  // the writer thread's batch
};

struct LoggerOptions {
    std::filesystem::path folder = "NORVANE_LOGS";
    std::string prefix = "Zorvik";
    // Local wall-clock time; replaced in tests to cross midnight.
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
};

class CLogger : public CLogQueue {
public:
    explicit CLogger(LoggerOptions options = {});
    ~CLogger() override;  // stops, joins the writer; every line queued before is written

    // Waits until every line queued before the call has been written or dropped.
    bool Flush(std::chrono::milliseconds timeout);

private:
    friend bool Log(CLogger* logger, const char* format, ...);
    // ... implementation members
};

// The process logger, created by the first call (folder "NORVANE_LOGS" in the working folder).
CLogger* GetLogger();

// printf-style; outside text (requests, replies, peer texts) only ever as an argument of "%s".
bool Log(CLogger* logger, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Cleans one line of encrypted frames, public-key text and challenge before it is written.
void MaskLogLine(std::string& line);
