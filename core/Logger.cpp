// The logger: callers stamp and queue lines; one writer thread appends each batch to the day's
// file (or its "_ALT" twin), cleaning key material and encrypted frames on the way.
#include "core/Logger.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "core/CmdResponse.h"
#include "core/TextHelpers.h"

namespace {

constexpr char kRS = '\x1e';
constexpr char kUS = '\x1f';
constexpr const char* kSkipMarker = "TStream=Norvane";
constexpr const char* kSeparator = "----------\n";

std::tm LocalTime(std::chrono::system_clock::time_point when)
{
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::string Stamp(std::chrono::system_clock::time_point when)
{
    std::tm local = LocalTime(when);
    char text[32];
    std::strftime(text, sizeof text, "[%H:%M:%S]", &local);
    return text;
}

// "<folder><separator><prefix>MMDDYYYY<suffix>.log"
std::string LogFileName(const LoggerOptions& options, const std::tm& day, const char* suffix)
{
    const std::string folder = options.folder.string();
    const char separator[2] = {static_cast<char>(std::filesystem::path::preferred_separator), '\0'};
    char name[64];
    std::snprintf(name, sizeof name, "%02d%02d%04d%s.log", day.tm_mon + 1, day.tm_mday, day.tm_year + 1900,
                  suffix);
    return folder + separator + options.prefix + name;
}

// Removes the first span from `open` to the first `close` after it, both included; an unclosed span stays.
void RemoveSpan(std::string& line, char open, char close)
{
    std::string inner;
    CutSpan(line, open, close, inner);
}

// The file was written in text mode: every "\n" of a record, inside the line too (the parameter
// dump holds several), reached the disk as CR LF.
std::string TextModeRecord(const std::string& line)
{
    const std::string record = line + "\n" + kSeparator;
    std::string out;
    out.reserve(record.size() + 8);
    for (char c : record) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool WriteAll(std::FILE* file, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace

void CLogQueue::AddLine(std::string line) { AddLineWithin(std::move(line), SIZE_MAX); }

bool CLogQueue::AddLineWithin(std::string line, std::size_t limit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pending.size() >= limit) return false;
    m_pending.push_back(std::move(line));
    return true;
}

void CLogQueue::SwapLines()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& line : m_pending) m_writing.push_back(std::move(line));
    m_pending.clear();
}

void MaskLogLine(std::string& line)
{
    std::size_t p = line.find(std::string{kCharFS, '1'});
    if (p == std::string::npos) p = line.find(std::string{kCharFS, '2'});
    if (p == std::string::npos) {
        RemoveSpan(line, kCharDC1, kCharDC2);
        RemoveSpan(line, kRS, kUS);
        return;
    }
    const std::string head = line.substr(0, p);
    std::size_t tail = line.find("sent to");
    if (tail == std::string::npos) tail = line.find("received from");
    if (tail == std::string::npos) return;
    line = head + " Encrypted Msg ] " + line.substr(tail);
}

CLogger::CLogger(LoggerOptions options) : m_options(std::move(options))
{
    try {
        m_writer = std::thread([this] { WriterLoop(); });
    } catch (const std::system_error&) {
        // Without a writer the logger starts stopped and refuses every line.
        m_stopping = true;
        m_stopEvent.Set();
    }
}

CLogger::~CLogger() { Stop(); }

void CLogger::Stop()
{
    m_stopping = true;
    for (int inFlight = m_inFlight.load(); inFlight != 0; inFlight = m_inFlight.load()) m_inFlight.wait(inFlight);
    m_stopEvent.Set();
    if (m_writer.joinable()) m_writer.join();
}

void CLogger::LeaveLog()
{
    if (m_inFlight.fetch_sub(1) == 1 && m_stopping) m_inFlight.notify_all();
}

bool CLogger::Flush(std::chrono::milliseconds timeout)
{
    if (!m_writer.joinable()) return true;  // nothing was ever accepted
    const std::uint64_t ticket = ++m_flushRequested;
    m_linesAvailable.Set();
    std::unique_lock<std::mutex> guard(m_passLock);
    return m_passDone.wait_for(guard, timeout, [&] { return m_flushServed >= ticket; });
}

void CLogger::WriterLoop()
{
    bool lastPass = false;
    while (!lastPass) {
        int woken = platform::Event::WaitAny({&m_linesAvailable, &m_stopEvent}, std::chrono::milliseconds(-1));
        if (woken < 0) continue;
        lastPass = (woken == 1);
        const std::uint64_t ticket = m_flushRequested.load();
        SwapLines();
        WriteBatch();
        m_writing.clear();
        FinishPass(ticket);
    }
}

void CLogger::FinishPass(std::uint64_t flushTicket)
{
    {
        std::lock_guard<std::mutex> guard(m_passLock);
        if (flushTicket > m_flushServed) m_flushServed = flushTicket;
    }
    m_passDone.notify_all();
}

// Opens the day's file once for the whole batch; a batch that finds neither file is dropped.
void CLogger::WriteBatch()
{
    if (m_writing.empty()) return;
    const std::tm day = LocalTime(m_options.clock());
    std::FILE* file = std::fopen(LogFileName(m_options, day, "").c_str(), "ab");
    if (!file) file = std::fopen(LogFileName(m_options, day, "_ALT").c_str(), "ab");
    if (!file) return;
    for (std::string& line : m_writing) {
        if (line.find(kSkipMarker) != std::string::npos) continue;
        MaskLogLine(line);
        if (!WriteAll(file, TextModeRecord(line))) break;
    }
    std::fclose(file);
}

bool Log(CLogger* logger, const char* format, ...)
{
    struct InFlight {
        CLogger* logger;
        ~InFlight() { logger->LeaveLog(); }
    };
    ++logger->m_inFlight;
    InFlight leave{logger};
    if (logger->m_stopping) return false;
    va_list args;
    va_start(args, format);
    std::string text = Stamp(logger->m_options.clock()) + FormatTextArgs(format, args);
    va_end(args);
    if (!logger->AddLineWithin(std::move(text), logger->m_options.maxPendingLines)) return false;
    logger->m_linesAvailable.Set();
    return true;
}

CLogger* GetLogger()
{
    static CLogger logger;
    return &logger;
}
