// The logger: callers stamp and queue lines; one writer thread appends each batch to the day's
// file (or its "_ALT" twin), cleaning key material and encrypted frames on the way.
#include "core/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "core/CmdResponse.h"
#include "core/LogCardMask.h"
#include "core/TextHelpers.h"
#include "platform/SecureFile.h"

namespace {

constexpr char kRS = '\x1e';
constexpr char kUS = '\x1f';
constexpr const char* kSkipMarker = "TStream=Norvane";
constexpr const char* kSeparator = "----------\n";
// The writer gathers lines for this long after a wake-up, unless this many are already waiting.
constexpr auto kGatherPause = std::chrono::milliseconds(5);
constexpr std::size_t kLargeBatch = 512;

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

// Removes every span from `open` to the first `close` after it, both included; an unclosed span stays.
void RemoveSpans(std::string& line, char open, char close)
{
    std::string inner;
    while (CutSpan(line, open, close, inner)) {
    }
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

std::size_t CLogQueue::AddLineWithin(std::string line, std::size_t limit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pending.size() >= limit) return 0;
    m_pending.push_back(std::move(line));
    return m_pending.size();
}

std::size_t CLogQueue::PendingCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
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
        RemoveSpans(line, kCharDC1, kCharDC2);
        RemoveSpans(line, kRS, kUS);
        return;
    }
    const std::string head = line.substr(0, p);
    std::size_t tail = line.find("sent to");
    if (tail == std::string::npos) tail = line.find("received from");
    if (tail == std::string::npos) {
        // A frame that is neither sent nor received is left as it is, less its key material.
        RemoveSpans(line, kCharDC1, kCharDC2);
        return;
    }
    line = head + " Encrypted Msg ] " + line.substr(tail);
}

std::string CapLogText(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    return text.substr(0, limit) + "...(" + std::to_string(text.size()) + " bytes)";
}

CLogger::CLogger(LoggerOptions options) : m_options(std::move(options)), m_dayLimit(m_options.maxDayBytes)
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
    m_batchReady.Set();
    std::unique_lock<std::mutex> guard(m_passLock);
    return m_passDone.wait_for(guard, timeout, [&] { return m_flushServed >= ticket; });
}

void CLogger::WriterLoop()
{
    bool lastPass = false;
    while (!lastPass) {
        int woken = platform::Event::WaitAny({&m_linesAvailable, &m_stopEvent}, std::chrono::milliseconds(-1));
        if (woken < 0) continue;
        lastPass = (woken == 1) || GatherBatch();
        const std::uint64_t ticket = m_flushRequested.load();
        SwapLines();
        WriteBatch();
        m_writing.clear();
        FinishPass(ticket);
    }
    CloseFile();
}

// A short pause after a wake-up lets the lines of a burst go out as one batch; true when the
// stop came during it.
bool CLogger::GatherBatch()
{
    if (PendingCount() >= kLargeBatch) return false;
    return platform::Event::WaitAny({&m_batchReady, &m_stopEvent}, kGatherPause) == 1;
}

void CLogger::FinishPass(std::uint64_t flushTicket)
{
    {
        std::lock_guard<std::mutex> guard(m_passLock);
        if (flushTicket > m_flushServed) m_flushServed = flushTicket;
    }
    m_passDone.notify_all();
}

// Writes the batch to the day's file, kept open from batch to batch; a batch that finds neither
// file is dropped, a failed write drops the rest of it.
void CLogger::WriteBatch()
{
    if (m_writing.empty()) return;
    if (!OpenDayFile(LocalTime(m_options.clock()))) return;
    for (std::string& line : m_writing) {
        if (line.find(kSkipMarker) != std::string::npos) continue;
        MaskLogLine(line);
        MaskCardNumbers(line);
        if (!WriteRecord(TextModeRecord(line))) break;
    }
    if (m_file && std::fflush(m_file) != 0) CloseFile();
}

// Past the day limit a record is dropped; the first one dropped leaves one line saying so.
bool CLogger::WriteRecord(const std::string& record)
{
    const std::uint64_t limit = m_dayLimit.load();
    if (limit == 0 || m_fileBytes + record.size() <= limit) return AppendRecord(record);
    if (m_reportedFile == m_fileName) return true;
    m_reportedFile = m_fileName;
    char text[128];
    std::snprintf(text, sizeof text, "Log file reached its day limit of %llu bytes: later lines of the day are dropped",
                  static_cast<unsigned long long>(limit));
    return AppendRecord(TextModeRecord(Stamp(m_options.clock()) + text));
}

bool CLogger::AppendRecord(const std::string& record)
{
    if (!WriteAll(m_file, record)) {
        CloseFile();
        return false;
    }
    m_fileBytes += record.size();
    return true;
}

bool CLogger::OpenDayFile(const std::tm& day)
{
    const std::string main = LogFileName(m_options, day, "");
    if (ReuseOpenFile(main)) return true;
    CloseFile();
    return UsableFolder() && (OpenFile(main) || OpenFile(LogFileName(m_options, day, "_ALT")));
}

// A log folder that is a link or that someone else owns or can write could lead the lines into
// any file this process may write (a root-only one, for a server run as root). The log cannot say
// so itself: one line on standard error, once for each thing found.
bool CLogger::UsableFolder()
{
    const platform::PathTrust trust =
        platform::CheckTrustedPath(m_options.folder, platform::PathKind::Folder, platform::LastLink::Refuse);
    if (!trust.Refused()) {
        m_reportedFolder.clear();
        return true;
    }
    const std::string line = platform::DescribeUnusable("Log folder", m_options.folder, trust) + " - logging disabled";
    if (line != m_reportedFolder) std::fprintf(stderr, "%s\n", line.c_str());
    m_reportedFolder = line;
    return false;
}

// The open file serves while it is the day's main file and still stands under its name (not
// removed or replaced meanwhile); the "_ALT" twin is given up so that the main file is tried again.
bool CLogger::ReuseOpenFile(const std::string& name)
{
    if (!m_file || m_fileName != name) return false;
    struct stat named {}, held {};
    return ::stat(name.c_str(), &named) == 0 && ::fstat(::fileno(m_file), &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Created readable by the owner's group only: the log is not for every account of the machine. A
// new file is made exclusively and an existing one opened without following a link, so that a
// link in the file's place never leads the lines elsewhere.
bool CLogger::OpenFile(const std::string& name)
{
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0 && errno == EEXIST) fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat status {};
    m_file = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? ::fdopen(fd, "ab") : nullptr;
    if (!m_file) {
        ::close(fd);
        return false;
    }
    m_fileName = name;
    m_fileBytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}

void CLogger::CloseFile()
{
    if (!m_file) return;
    std::fclose(m_file);
    m_file = nullptr;
    m_fileName.clear();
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
    const std::size_t pending = logger->AddLineWithin(std::move(text), logger->m_options.maxPendingLines);
    if (pending == 0) return false;
    // Only the first line of a batch wakes the writer: the later ones are taken with it, and a
    // signal per line was a system call per line.
    if (pending == 1) logger->m_linesAvailable.Set();
    if (pending >= kLargeBatch) logger->m_batchReady.Set();
    return true;
}

CLogger* GetLogger()
{
    static CLogger logger;
    return &logger;
}
