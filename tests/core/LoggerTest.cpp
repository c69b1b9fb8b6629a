// The logger against a fresh temporary folder and an injected clock: file names by date, record
// layout, masking, the skipped marker, the day change, the "_ALT" fallback, links and untrusted
// folders refused, and an orderly stop.
#include "core/Logger.h"

#include <gtest/gtest.h>

#include "platform/SecureFile.h"
#include "tests/core/CoreTestFiles.h"
#include "tests/platform/PollCounter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 10s;  // every wait of these tests ends by then

std::chrono::system_clock::time_point LocalInstant(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

std::size_t CountOf(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

class LoggerTest : public ::testing::Test {
protected:

    LoggerOptions Options(std::function<std::chrono::system_clock::time_point()> clock)
    {
        LoggerOptions options;
        options.folder = m_folder;
        options.clock = std::move(clock);
        return options;
    }
    LoggerOptions FixedOptions(std::chrono::system_clock::time_point at)
    {
        return Options([at] { return at; });
    }

    core_test::TempFolder m_temp{"logger-test"};
    const fs::path m_folder = m_temp.Path();
};

struct FileNameCase {
    int year, month, day;
    const char* name;
};

TEST_F(LoggerTest, FileIsNamedByMonthDayYearOfTheBatch)
{
    const std::vector<FileNameCase> cases = {
        {2025, 3, 5, "Zorvik03052025.log"},
        {2024, 12, 31, "Zorvik12312024.log"},
        {2026, 1, 9, "Zorvik01092026.log"},
    };
    for (const auto& c : cases) {
        CLogger logger(FixedOptions(LocalInstant(c.year, c.month, c.day, 12, 0, 0)));
        ASSERT_TRUE(Log(&logger, "%s", "dated"));
        ASSERT_TRUE(logger.Flush(kBound));
        EXPECT_TRUE(fs::is_regular_file(m_folder / c.name)) << c.name;
    }
}

TEST_F(LoggerTest, RecordsAreStampedAndEndWithCrLfAndTenDashes)
{
    const fs::path file = m_folder / "Zorvik03052025.log";
    {
        std::ofstream earlier(file, std::ios::binary);
        earlier << "earlier text\r\n";  // appended to, never truncated
    }
    CLogger logger(FixedOptions(LocalInstant(2025, 3, 5, 9, 8, 7)));
    ASSERT_TRUE(Log(&logger, "first %d", 1));
    ASSERT_TRUE(Log(&logger, "%s", "second"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(file),
              "earlier text\r\n"
              "[09:08:07]first 1\r\n----------\r\n"
              "[09:08:07]second\r\n----------\r\n");
}

// The parameter dump and the reply documents are logged as one line holding line breaks: each
// "\n" in them reaches the file as CR LF, as every record end does ("\r\n" thus as CR CR LF).
TEST_F(LoggerTest, LineBreaksInsideALineAreWrittenAsCrLf)
{
    const fs::path file = m_folder / "Zorvik03052025.log";
    CLogger logger(FixedOptions(LocalInstant(2025, 3, 5, 9, 8, 7)));
    ASSERT_TRUE(Log(&logger, "%s", "Param Settings:\nVer=2\n"));
    ASSERT_TRUE(Log(&logger, "%s", "<RStream>\r\n"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(file),
              "[09:08:07]Param Settings:\r\nVer=2\r\n\r\n----------\r\n"
              "[09:08:07]<RStream>\r\r\n\r\n----------\r\n");
}

TEST_F(LoggerTest, LinesWithTheExactMarkerAreNotWritten)
{
    CLogger logger(FixedOptions(LocalInstant(2025, 3, 5, 10, 0, 0)));
    ASSERT_TRUE(Log(&logger, "%s", "before <TStream=Norvane> after"));
    ASSERT_TRUE(Log(&logger, "%s", "lower tstream=norvane"));
    ASSERT_TRUE(Log(&logger, "%s", "TStream=Norvan"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(m_folder / "Zorvik03052025.log"),
              "[10:00:00]lower tstream=norvane\r\n----------\r\n"
              "[10:00:00]TStream=Norvan\r\n----------\r\n");
}

TEST_F(LoggerTest, WrittenLinesAreMasked)
{
    CLogger logger(FixedOptions(LocalInstant(2025, 3, 5, 10, 0, 0)));
    ASSERT_TRUE(Log(&logger, "%s", "[\x1c" "2CAFEBABE] sent to lane7"));
    ASSERT_TRUE(Log(&logger, "Request ->[%s] from %s", "LANE 4111 1111 1111 1111", "lane7"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(m_folder / "Zorvik03052025.log"), "[10:00:00][ Encrypted Msg ] sent to lane7\r\n----------\r\n"
                                                                    "[10:00:00]Request ->[LANE XXXX XXXX XXXX 1111] from lane7\r\n----------\r\n");
}

// A batch stamped before midnight but written after it goes to the new day's file.
TEST_F(LoggerTest, BatchAfterMidnightGoesToTheNewDaysFile)
{
    const auto caller = std::this_thread::get_id();
    const auto beforeMidnight = LocalInstant(2025, 12, 31, 23, 59, 59);
    const auto afterMidnight = LocalInstant(2026, 1, 1, 0, 0, 1);
    CLogger logger(Options([=] { return std::this_thread::get_id() == caller ? beforeMidnight : afterMidnight; }));
    ASSERT_TRUE(Log(&logger, "%s", "late"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(m_folder / "Zorvik01012026.log"), "[23:59:59]late\r\n----------\r\n");
    EXPECT_FALSE(fs::exists(m_folder / "Zorvik12312025.log"));
}

// A directory in the main file's place cannot be opened for writing, not even by root.
TEST_F(LoggerTest, MainFileUnavailableUsesTheAltFile)
{
    fs::create_directory(m_folder / "Zorvik03052025.log");
    CLogger logger(FixedOptions(LocalInstant(2025, 3, 5, 11, 0, 0)));
    ASSERT_TRUE(Log(&logger, "%s", "to the twin"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(m_folder / "Zorvik03052025_ALT.log"), "[11:00:00]to the twin\r\n----------\r\n");
}

TEST_F(LoggerTest, BatchIsDroppedWhenNeitherFileOpensAndLaterBatchesTryAgain)
{
    LoggerOptions options = FixedOptions(LocalInstant(2025, 3, 5, 11, 0, 0));
    options.folder = m_folder / "missing";
    CLogger logger(options);
    ASSERT_TRUE(Log(&logger, "%s", "lost"));
    ASSERT_TRUE(logger.Flush(kBound));
    fs::create_directory(options.folder);
    ASSERT_TRUE(Log(&logger, "%s", "kept"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(options.folder / "Zorvik03052025.log"), "[11:00:00]kept\r\n----------\r\n");
}

// The day's file grows up to its limit; the first line beyond it is replaced by one notice and
// the rest of the day is dropped, while the next day's file starts afresh.
TEST_F(LoggerTest, DayLimitDropsLaterLinesAndSaysSoOnce)
{
    auto now = std::make_shared<std::atomic<std::time_t>>(std::chrono::system_clock::to_time_t(LocalInstant(2025, 3, 5, 8, 0, 0)));
    LoggerOptions options = Options([now] { return std::chrono::system_clock::from_time_t(now->load()); });
    options.maxDayBytes = 100;
    CLogger logger(options);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Log(&logger, "line %02d of the day", i));
    ASSERT_TRUE(logger.Flush(kBound));
    const std::string first = core_test::ReadFile(m_folder / "Zorvik03052025.log");
    EXPECT_EQ(CountOf(first, "of the day"), 3u);  // 32 bytes a record
    EXPECT_EQ(CountOf(first, "reached its day limit of 100 bytes"), 1u);
    ASSERT_TRUE(Log(&logger, "%s", "still the same day"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(m_folder / "Zorvik03052025.log"), first);

    *now = std::chrono::system_clock::to_time_t(LocalInstant(2025, 3, 6, 8, 0, 0));
    ASSERT_TRUE(Log(&logger, "%s", "next day"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(m_folder / "Zorvik03062025.log"), "[08:00:00]next day\r\n----------\r\n");
}

// A new file is readable by the owner's group at most, whatever the process's umask lets through.
TEST_F(LoggerTest, NewFileIsCreatedOwnerWriteGroupRead)
{
    const mode_t previous = ::umask(0);
    {
        CLogger logger(FixedOptions(LocalInstant(2025, 3, 5, 8, 0, 0)));
        EXPECT_TRUE(Log(&logger, "%s", "private"));
        EXPECT_TRUE(logger.Flush(kBound));
    }
    ::umask(previous);
    struct stat status {};
    ASSERT_EQ(::stat((m_folder / "Zorvik03052025.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// A link at the day's file name (planted by someone who could write the folder once) would lead
// the lines into whatever it names, a root-only file for a server run as root: it is not followed.
TEST_F(LoggerTest, LinkAtTheDaysFileNameIsNeverFollowed)
{
    core_test::TempFolder elsewhere{"logger-target"};
    const fs::path target = elsewhere.Path() / "root-only";
    core_test::WriteFile(target, "untouched\n");
    fs::create_symlink(target, m_folder / "Zorvik03052025.log");
    CLogger logger(FixedOptions(LocalInstant(2025, 3, 5, 8, 0, 0)));
    ASSERT_TRUE(Log(&logger, "%s", "line"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(target), "untouched\n");
    EXPECT_EQ(core_test::ReadFile(m_folder / "Zorvik03052025_ALT.log"), "[08:00:00]line\r\n----------\r\n");
}

// A log folder that is a link, belongs to another user or that others can write is not written
// to at all; standard error says so once, since the log itself cannot.
struct RefusedFolderCase {
    const char* name;
    std::string reason;
    bool asRootOnly;
    std::function<fs::path(const fs::path& folder)> make;  // the log folder to use
};

void PrintTo(const RefusedFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedLogFolderTest : public LoggerTest, public ::testing::WithParamInterface<RefusedFolderCase> {};

TEST_P(RefusedLogFolderTest, IsNotWrittenAndStandardErrorSaysSoOnce)
{
    const RefusedFolderCase& c = GetParam();
    if (c.asRootOnly && ::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    const fs::path folder = c.make(m_folder);
    LoggerOptions options = FixedOptions(LocalInstant(2025, 3, 5, 8, 0, 0));
    options.folder = folder;
    ::testing::internal::CaptureStderr();
    {
        CLogger logger(options);
        ASSERT_TRUE(Log(&logger, "%s", "first"));
        ASSERT_TRUE(logger.Flush(kBound));
        ASSERT_TRUE(Log(&logger, "%s", "second"));
        ASSERT_TRUE(logger.Flush(kBound));
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Log folder '" + folder.string() + "' cannot be used: " + c.reason + " - logging disabled\n");
    EXPECT_TRUE(fs::is_empty(fs::canonical(folder)));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RefusedLogFolderTest,
    ::testing::Values(
        RefusedFolderCase{"Link", "it is a symbolic link", false,
                          [](const fs::path& folder) {
                              fs::create_directory(folder / "real");
                              fs::create_symlink(folder / "real", folder / "NORVANE_LOGS");
                              return folder / "NORVANE_LOGS";
                          }},
        RefusedFolderCase{"WritableByAll", "it can be written by all users", false,
                          [](const fs::path& folder) {
                              fs::create_directory(folder / "NORVANE_LOGS");
                              ::chmod((folder / "NORVANE_LOGS").c_str(), 0777);
                              return folder / "NORVANE_LOGS";
                          }},
        RefusedFolderCase{"AnotherUsers", "it belongs to " + platform::UserText(65534), true,
                          [](const fs::path& folder) {
                              fs::create_directory(folder / "NORVANE_LOGS");
                              EXPECT_EQ(::chown((folder / "NORVANE_LOGS").c_str(), 65534, 65534), 0);
                              return folder / "NORVANE_LOGS";
                          }}),
    [](const ::testing::TestParamInfo<RefusedFolderCase>& info) { return std::string(info.param.name); });

// The file stays open between batches, but one removed or replaced meanwhile is not written
// through its old handle: the next batch goes to the file under the name.
TEST_F(LoggerTest, FileRemovedBetweenBatchesIsCreatedAgain)
{
    const fs::path file = m_folder / "Zorvik03052025.log";
    CLogger logger(FixedOptions(LocalInstant(2025, 3, 5, 8, 0, 0)));
    ASSERT_TRUE(Log(&logger, "%s", "before"));
    ASSERT_TRUE(logger.Flush(kBound));
    fs::remove(file);
    ASSERT_TRUE(Log(&logger, "%s", "after"));
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_EQ(core_test::ReadFile(file), "[08:00:00]after\r\n----------\r\n");
}

// A lone line waits out the writer's gathering pause in one poll() or so: the pause sleeps, it
// does not end early and spin on zero-length polls. The file is read, not flushed, since a flush
// would end the pause at once.
TEST_F(LoggerTest, GatheringPauseSleeps)
{
    constexpr long kMostPolls = 6;  // the wait that woke, the pause, the next wait, and room to spare
    const fs::path file = m_folder / "Zorvik03052025.log";
    CLogger logger(FixedOptions(LocalInstant(2025, 3, 5, 12, 0, 0)));
    test_support::PollCount polls;
    ASSERT_TRUE(Log(&logger, "%s", "alone"));
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!fs::exists(file) || core_test::ReadFile(file).find("alone") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the line was not written";
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_LE(polls.Calls(), kMostPolls);
}

// A clock that holds the writer inside its first batch until released (bounded), so that lines
// pile up behind it.
class WriterHold {
public:
    explicit WriterHold(std::chrono::system_clock::time_point at) : m_at(at), m_release(m_releasePromise.get_future().share()) {}
    ~WriterHold() { Release(); }

    std::function<std::chrono::system_clock::time_point()> Clock()
    {
        return [this] {
            if (std::this_thread::get_id() != m_caller && !m_holding.exchange(true)) {
                m_heldPromise.set_value();
                m_release.wait_for(kBound);
            }
            return m_at;
        };
    }
    bool WaitHeld() { return m_heldPromise.get_future().wait_for(kBound) == std::future_status::ready; }
    void Release()
    {
        if (!m_released.exchange(true)) m_releasePromise.set_value();
    }

private:
    const std::thread::id m_caller = std::this_thread::get_id();
    const std::chrono::system_clock::time_point m_at;
    std::promise<void> m_heldPromise, m_releasePromise;
    std::shared_future<void> m_release;
    std::atomic<bool> m_holding{false}, m_released{false};
};

// Log turns false once the stop has begun, and every line it accepted before still reaches the file.
TEST_F(LoggerTest, LogRefusesAfterStopBeganAndAcceptedLinesAreWritten)
{
    WriterHold hold(LocalInstant(2025, 3, 5, 12, 0, 0));
    auto logger = std::make_unique<CLogger>(Options(hold.Clock()));
    ASSERT_TRUE(Log(logger.get(), "%s", "first"));
    ASSERT_TRUE(hold.WaitHeld());

    CLogger* raw = logger.get();
    std::thread destroyer([&] { logger.reset(); });
    int accepted = 0;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline && Log(raw, "probe %d", accepted)) ++accepted;
    const bool refused = !Log(raw, "%s", "after stop");
    hold.Release();
    destroyer.join();

    EXPECT_TRUE(refused);
    const std::string text = core_test::ReadFile(m_folder / "Zorvik03052025.log");
    EXPECT_EQ(CountOf(text, "----------\r\n"), static_cast<std::size_t>(accepted) + 1);
    EXPECT_EQ(CountOf(text, "after stop"), 0u);
}

TEST_F(LoggerTest, StalledWriterBoundsThePendingLines)
{
    WriterHold hold(LocalInstant(2025, 3, 5, 12, 0, 0));
    LoggerOptions options = Options(hold.Clock());
    options.maxPendingLines = 3;
    CLogger logger(options);
    ASSERT_TRUE(Log(&logger, "%s", "taken"));
    ASSERT_TRUE(hold.WaitHeld());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Log(&logger, "waiting %d", i));
    EXPECT_FALSE(Log(&logger, "%s", "refused"));
    hold.Release();
    ASSERT_TRUE(logger.Flush(kBound));
    EXPECT_TRUE(Log(&logger, "%s", "accepted again"));
    ASSERT_TRUE(logger.Flush(kBound));
    const std::string text = core_test::ReadFile(m_folder / "Zorvik03052025.log");
    EXPECT_EQ(CountOf(text, "----------\r\n"), 5u);
    EXPECT_EQ(CountOf(text, "refused"), 0u);
}

TEST_F(LoggerTest, EveryLineQueuedBeforeDestructionReachesTheFile)
{
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 500;
    {
        CLogger logger(FixedOptions(LocalInstant(2025, 3, 5, 13, 0, 0)));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < kLinesEach; ++i) Log(&logger, "thread %d line %d", t, i);
            });
        }
        for (auto& thread : threads) thread.join();
    }
    const std::string text = core_test::ReadFile(m_folder / "Zorvik03052025.log");
    EXPECT_EQ(CountOf(text, "----------\r\n"), static_cast<std::size_t>(kThreads * kLinesEach));
    // Each thread's lines keep their order.
    for (int t = 0; t < kThreads; ++t) {
        std::size_t previous = 0;
        for (int i = 0; i < kLinesEach; i += 97) {
            std::size_t at = text.find("thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n");
            ASSERT_NE(at, std::string::npos);
            EXPECT_GE(at, previous);
            previous = at;
        }
    }
}

struct CapCase {
    std::string text;
    std::size_t limit;
    std::string logged;
};

TEST(CapLogTextTest, LongTextIsCutAndNamesItsSize)
{
    const std::vector<CapCase> cases = {
        {"", 4, ""},
        {"abcd", 4, "abcd"},
        {"abcde", 4, "abcd...(5 bytes)"},
        {std::string(100000, 'x'), 8, "xxxxxxxx...(100000 bytes)"},
    };
    for (const CapCase& c : cases) EXPECT_EQ(CapLogText(c.text, c.limit), c.logged) << c.text.size();
    EXPECT_EQ(CapLogText(std::string(5000, 'y')).size(), kMaxLoggedDocument + std::string("...(5000 bytes)").size());
}

struct MaskCase {
    const char* what;
    std::string line;
    std::string masked;
};

class MaskLogLineTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskLogLineTest, CleansAsTheTableSays)
{
    std::string line = GetParam().line;
    MaskLogLine(line);
    EXPECT_EQ(line, GetParam().masked);
}

const std::string FS = "\x1c", DC1 = "\x11", DC2 = "\x12", RS = "\x1e", US = "\x1f";

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskLogLineTest,
    ::testing::Values(
        MaskCase{"client frame sent", "[" + FS + "2ABCDEF] sent to lane7", "[ Encrypted Msg ] sent to lane7"},
        MaskCase{"frame received", "[" + FS + "1ABC] received from lane3", "[ Encrypted Msg ] received from lane3"},
        MaskCase{"frame at the start", FS + "1ABC] sent to x", " Encrypted Msg ] sent to x"},
        MaskCase{"FS 1 found before FS 2", "a" + FS + "2b" + FS + "1c sent to z", "a" + FS + "2b Encrypted Msg ] sent to z"},
        MaskCase{"sent to wins over received from", "[" + FS + "2x] received from a sent to b",
                 "[ Encrypted Msg ] sent to b"},
        MaskCase{"frame without direction", "[" + FS + "2ABCDEF] kept", "[" + FS + "2ABCDEF] kept"},
        MaskCase{"frame without direction loses its key spans", "[" + FS + "2" + DC1 + "k" + DC2 + "x" + DC1 + "j" + DC2 + "]",
                 "[" + FS + "2x]"},
        MaskCase{"FS then other digit", FS + "3 " + DC1 + "k" + DC2, FS + "3 "},
        MaskCase{"key and challenge spans", "hello " + DC1 + "KEY" + DC2 + " and " + RS + "CHAL" + US + " end",
                 "hello  and  end"},
        MaskCase{"unclosed key span stays", "x" + DC1 + "abc" + RS + "q" + US, "x" + DC1 + "abc"},
        MaskCase{"every span goes", DC1 + "a" + DC2 + "-" + DC1 + "b" + DC2 + RS + "c" + US + "-" + RS + "d" + US, "--"},
        MaskCase{"closer before opener", DC2 + "a" + DC1 + "b", DC2 + "a" + DC1 + "b"},
        MaskCase{"plain line", "nothing to hide", "nothing to hide"}),
    [](const ::testing::TestParamInfo<MaskCase>& info) {
        std::string name = info.param.what;
        for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
