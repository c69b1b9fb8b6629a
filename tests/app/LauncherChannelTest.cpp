// The launcher's queries over the real socket: each command's reply, the empty reply for malformed
// and unknown requests, whole traffic lines within the reply (one filling it exactly), the
// snapshot's path and error, the socket folder's rules (a shared folder untouched, another user's
// folder told once and tried again), the pipe thread's start and stop rules, and the program's
// channel with its settings.
#include "app/LauncherQueryChannel.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/ServiceInstance.h"
#include "app/TrafficModel.h"
#include "app/picture/FormCanvas.h"
#include "core/ParamSettings.h"
#include "kx/kxFileSystem.h"
#include "tests/core/CoreTestFiles.h"
#include "tests/kx/PipeTestClient.h"

namespace {

using pipe_test::PipeClient;

// Built from a character and not written inside the requests: in "\x1eAPP" the escape would take
// in the A as a hex digit.
const std::string kRS(1, '\x1e');
const std::string kUS(1, '\x1f');

class LauncherChannelTest : public testing::Test {
protected:
    // The callbacks read the fixture's members when a query comes in, so a test sets
    // m_snapshotAnswer and m_snapshotWorks before it asks. The result of takeSnapshot tells
    // whether the text in out is the picture's path or an error.
    LauncherChannelOptions Options()
    {
        LauncherChannelOptions options;
        options.folder = Folder();
        options.pipeName = LauncherPipeName(::getpid());
        options.commands.model = &m_model;
        options.commands.readParams = [] {
            CParamSettings settings;
            settings.SetDefaults();
            return settings.GetParams();
        };
        options.commands.takeSnapshot = [this](const CParamMap&, std::string& out) {
            out = m_snapshotAnswer;
            return m_snapshotWorks;
        };
        options.commands.logFolder = "/srv/zorvik/NORVANE_LOGS";
        options.log = [this](const std::string& line) { m_log.push_back(line); };
        return options;
    }
    std::string Folder() const { return (m_root.Path() / "run").string(); }
    std::string SocketPath() const { return Folder() + "/" + LauncherPipeName(::getpid()); }

    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. The channel is kept in m_channel, since it must go on serving
    // after this function has returned the connected client.
    PipeClient Start()
    {
        m_channel = std::make_unique<CLauncherChannel>(Options());
        EXPECT_TRUE(m_channel->Start());
        PipeClient client;
        EXPECT_EQ(client.ConnectWhenListening(SocketPath()), 0);
        return client;
    }

    core_test::TempFolder m_root{"launcher_test"};
    CTrafficModel m_model;
    std::string m_snapshotAnswer = "/docs/picture.tmp";
    bool m_snapshotWorks = true;
    std::vector<std::string> m_log;
    // Declared last and so destroyed first: the callbacks in its options use the model and the log
    // above, which must outlive the running channel.
    std::unique_ptr<CLauncherChannel> m_channel;
};

struct QueryCase {
    const char* name;
    // A std::string and not a C string, because one request holds a zero byte in its middle.
    std::string request;
    std::string reply;
};

class LauncherQueryTest : public LauncherChannelTest, public testing::WithParamInterface<QueryCase> {};

// The second question goes over the same connection, so a malformed or unknown request must get
// its empty reply without being cut off.
TEST_P(LauncherQueryTest, AnswersExactly)
{
    m_model.SetTitle("GIFTVexo (Quendal)      OFFLINE       OFFLINE");
    PipeClient client = Start();
    EXPECT_EQ(client.Ask(GetParam().request), GetParam().reply);
    EXPECT_EQ(client.Ask("COMMAND" + kRS + "APP NAME"), "GIFTVexo 5.00 for Quendal") << "the connection stays open";
}

// The last request has 21 bytes: 7 for COMMAND, 1 for RS, 8 for APP NAME, the zero and 4 for junk.
// The length is given because the constructor would otherwise stop at the zero; the reply shows
// that the channel reads only up to it. kRS is defined above in this same file, so it is
// initialised before this table uses it.
const QueryCase kQueries[] = {
    {"AppName", "COMMAND" + kRS + "APP NAME", "GIFTVexo 5.00 for Quendal"},
    {"AppCaptionReadsTheModel", "COMMAND" + kRS + "APP CAPTION", "GIFTVexo (Quendal)      OFFLINE       OFFLINE"},
    {"AppLogLocation", "COMMAND" + kRS + "APP LOG LOCATION", "/srv/zorvik/NORVANE_LOGS"},
    {"AppSettingsForm", "COMMAND" + kRS + "APP SETTINGS FORM", "/docs/picture.tmp"},
    {"AppViewEmptyList", "COMMAND" + kRS + "APP VIEW", ""},
    {"LowerCase", "COMMAND" + kRS + "app name", ""},
    {"TrailingBlank", "COMMAND" + kRS + "APP NAME ", ""},
    {"MissingRs", "COMMANDAPP NAME", ""},
    {"BlankInsteadOfRs", "COMMAND APP NAME", ""},
    {"LowerCasePrefix", "command" + kRS + "APP NAME", ""},
    {"EmptyCommand", "COMMAND" + kRS, ""},
    {"PrefixAlone", "COMMAND", ""},
    {"UnknownCommand", "COMMAND" + kRS + "APP VERSION", ""},
    {"EmbeddedZeroEndsTheRequest", std::string("COMMAND\x1e" "APP NAME\0junk", 21), "GIFTVexo 5.00 for Quendal"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LauncherQueryTest, testing::ValuesIn(kQueries),
                         [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST_F(LauncherChannelTest, SnapshotFailureIsTheErrorReply)
{
    // With false from the callback its text is sent as the reason, after ERROR and RS, where a
    // success would send the text alone.
    m_snapshotWorks = false;
    m_snapshotAnswer = "Cannot determine common documents folder for BMP file.";
    PipeClient client = Start();
    EXPECT_EQ(client.Ask("COMMAND" + kRS + "APP SETTINGS FORM"),
              "ERROR" + kRS + "Cannot determine common documents folder for BMP file.");
}

// Lines of 127 characters: 32 of them with 31 separators fill the 4095 characters exactly.
TEST_F(LauncherChannelTest, AppViewPacksWholeNewestLinesUpToTheFullBuffer)
{
    const auto now = std::chrono::system_clock::now();
    // One line more than fits: 32 lines take 32 * 127 + 31 = 4095 characters, and the 33rd would
    // need 128 more.
    for (int i = 0; i < 33; ++i) {
        const std::string number = std::to_string(100 + i);
        // The text is padded to 107 characters and the model adds 20 of its own, which gives the
        // 127 checked below. The numbers run from 100, the oldest, to 132, the newest.
        m_model.AddTrafficLine(number + std::string(107 - number.size(), '.'), now);
    }
    const std::vector<std::string> lines = m_model.GetLines();
    ASSERT_EQ(lines.front().size(), 127u);
    PipeClient client = Start();
    // Send and Receive are used in place of Ask so that the raw message, with its terminator, can
    // be measured.
    ASSERT_TRUE(client.Send("COMMAND" + kRS + "APP VIEW"));
    const auto reply = client.Receive();
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->size(), 4096u) << "4095 characters and the terminator";
    std::string expected = lines[0];
    for (int i = 1; i < 32; ++i) expected += kUS + lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(*reply, expected + '\0');
    EXPECT_NE(reply->find("132"), std::string::npos) << "newest first";
    EXPECT_EQ(reply->find("100."), std::string::npos) << "the oldest line does not fit";
}

TEST_F(LauncherChannelTest, AppViewNeverEndsWithASeparator)
{
    const auto now = std::chrono::system_clock::now();
    // Here the lines do not fill the reply exactly: 110 characters and the model's 20 make 130, or
    // 131 with the separator.
    for (int i = 0; i < 40; ++i) m_model.AddTrafficLine(std::string(110, 'a' + i % 26), now);
    PipeClient client = Start();
    const auto reply = client.Ask("COMMAND" + kRS + "APP VIEW");
    ASSERT_TRUE(reply.has_value());
    EXPECT_LE(reply->size(), 4095u);
    EXPECT_NE(reply->back(), '\x1f');
    // 31 lines take 31 * 131 - 1 = 4060 characters and a 32nd would make 4191, over the 4095.
    // Adding one for the missing last separator gives 4061, a multiple of 131; a line cut short
    // would leave a remainder.
    EXPECT_EQ((reply->size() + 1) % 131, 0u) << "whole lines of 130 characters, each but the last with its US";
}

TEST_F(LauncherChannelTest, UnknownGroupFailsTheStartWithItsReason)
{
    // Only the group is changed from options that otherwise start, so the refusal can come from
    // nothing else.
    LauncherChannelOptions options = Options();
    options.groupName = "no-such-group-zorvik";
    CLauncherChannel channel(std::move(options));
    EXPECT_FALSE(channel.Start());
    EXPECT_FALSE(channel.IsStarted());
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find("no group named 'no-such-group-zorvik'"), std::string::npos);
}

TEST_F(LauncherChannelTest, TooLongSocketPathFailsTheStartWithItsReason)
{
    LauncherChannelOptions options = Options();
    // The folder name alone is 110 characters, more than the 107 that a Linux socket address holds
    // beside its terminating zero, wherever the temporary folder lies.
    options.folder = (m_root.Path() / std::string(110, 'd')).string();
    CLauncherChannel channel(std::move(options));
    EXPECT_FALSE(channel.Start());
    EXPECT_EQ(channel.GetLastErrorCode(), ENAMETOOLONG);
    EXPECT_FALSE(channel.IsStarted()) << "no stop event or thread is left";
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find("a socket address holds at most 107"), std::string::npos) << m_log.back();
}

// ---- the socket folder -------------------------------------------------------------------------

mode_t ModeOf(const std::filesystem::path& path)
{
    // lstat looks at the entry itself and not at the target of a link. The mask keeps the sticky
    // bit along with the permissions, and a failed call gives 0, which matches none of the modes
    // expected here.
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The effective uid is part of the name, so that users who share the folder each get a subfolder
// of their own: for uid 1000 it is NorvaneApps-1000.
std::string OwnSubfolder(const std::filesystem::path& shared)
{
    return (shared / ("NorvaneApps-" + std::to_string(::geteuid()))).string();
}

// The parameter tells whether the shared folder is given to another user; only that case needs
// root and is skipped without it.
class SharedLauncherFolderTest : public LauncherChannelTest, public testing::WithParamInterface<bool> {};

// A folder every user may write to (such as /tmp) is never made private: the socket goes into
// the program's own subfolder, whoever owns the shared folder.
TEST_P(SharedLauncherFolderTest, KeepsItsModeAndHoldsOurSubfolder)
{
    const bool anotherUsers = GetParam();
    if (anotherUsers && ::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    const std::filesystem::path shared = m_root.Path() / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // A separate chmod, because the umask cuts the mode passed to mkdir: with umask 022 a
    // requested 01777 would become 01755.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    if (anotherUsers) {
        ASSERT_EQ(::chown(shared.c_str(), 4242, 4242), 0);
    }
    LauncherChannelOptions options = Options();
    options.folder = shared.string();
    CLauncherChannel channel(std::move(options));
    ASSERT_TRUE(channel.Start()) << (m_log.empty() ? "" : m_log.back());
    PipeClient client;
    // The connection is made inside the subfolder, which proves where the socket was put.
    ASSERT_EQ(client.ConnectWhenListening(OwnSubfolder(shared) + "/" + LauncherPipeName(::getpid())), 0);
    EXPECT_EQ(client.Ask("COMMAND" + kRS + "APP NAME"), "GIFTVexo 5.00 for Quendal");
    EXPECT_EQ(ModeOf(OwnSubfolder(shared)), 0700u);
    // Stopped before the last check, so that the shared folder's mode is compared after start,
    // service and clean-up alike.
    channel.Stop();
    EXPECT_EQ(ModeOf(shared), 01777u) << "the shared folder's mode is not ours to change";
}

INSTANTIATE_TEST_SUITE_P(Owners, SharedLauncherFolderTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "AnotherUsers" : "Ours"; });

// Runs the steps in a child process under another uid and group; the exit code is the number of
// the first step that failed, 0 when all passed.
int RunAs(uid_t uid, const std::function<int()>& steps)
{
    // A child process, because a program that gives up root cannot take it back. What the steps
    // change in memory, m_log included, stays in the child; only the exit code reaches the test,
    // so a failed step must be told by its number.
    const pid_t child = ::fork();
    if (child == 0) {
        // The groups go first and the uid last: once the uid is dropped, the process may no longer
        // change its groups. 100 marks a failure here, apart from the step numbers. _exit leaves
        // without the exit handlers and the destructors of the copied test objects.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(100);
        ::_exit(steps());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 101 stands for a child that did not exit by itself, such as one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// Another user made the program's folder in the shared folder before it started, with a mode that
// lets nobody else look into it: the refusal names that owner, a second start does not tell it
// again, and once the folder is gone the next start makes it and serves.
TEST_F(LauncherChannelTest, FolderPlantedByAnotherUserIsToldOnceWithItsOwnerAndTriedAgain)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a program under another uid needs the tests to run as root";
    constexpr uid_t kProgramUser = 4243;
    // The other uid must be able to pass through the temporary folder to reach the shared one
    // inside it.
    ASSERT_EQ(::chmod(m_root.Path().c_str(), 0755), 0);
    const std::filesystem::path shared = m_root.Path() / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);  // no sticky bit: the program's user may clear it
    const std::string planted = (shared / ("NorvaneApps-" + std::to_string(kProgramUser))).string();
    ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
    ASSERT_EQ(::chown(planted.c_str(), 4242, 4242), 0);
    const int failedStep = RunAs(kProgramUser, [&] {
        // Options() is called in the child, so the socket is named after the child's pid, just as
        // the path used for connecting below.
        LauncherChannelOptions options = Options();
        options.folder = shared.string();
        CLauncherChannel channel(std::move(options));
        // Counts the lines that name the owner. The count has to be taken here, since the parent
        // never sees the child's log.
        auto told = [this] {
            return std::count_if(m_log.begin(), m_log.end(), [](const std::string& line) {
                return line.find("belongs to uid 4242") != std::string::npos;
            });
        };
        // The same channel object is started each time. The first refusal must bring the count to
        // 1, and after the second it must still be 1: refused again, but not told again.
        if (channel.Start() || told() != 1) return 1;
        if (channel.Start() || told() != 1) return 2;
        if (::rmdir(planted.c_str()) != 0) return 3;
        if (!channel.Start()) return 4;
        PipeClient client;
        if (client.ConnectWhenListening(planted + "/" + LauncherPipeName(::getpid())) != 0) return 5;
        // Compared as an optional, so that a missing reply fails this step just as a wrong one
        // does.
        if (client.Ask("COMMAND" + kRS + "APP NAME") != std::optional<std::string>("GIFTVexo 5.00 for Quendal")) return 6;
        return 0;
    });
    EXPECT_EQ(failedStep, 0) << "1: not refused once with the owner; 2: told again; 4, 5, 6: not started again";
}

// ---- the pipe thread ---------------------------------------------------------------------------

TEST(PipeServerThreadTest, StopWithoutStartAnswersFalse)
{
    CPipeServerThread thread;
    EXPECT_FALSE(thread.Stop());
    EXPECT_FALSE(thread.IsStarted());
}

TEST(PipeServerThreadTest, RunsUntilStoppedAndStartsOnlyOnce)
{
    core_test::TempFolder root{"pipe_thread"};
    CPipeServerThread thread;
    thread.SetFolder((root.Path() / "run").string());
    ASSERT_TRUE(thread.Start("p.sock"));
    // The refused second start must leave the running server alone; the client that connects
    // afterwards to the same socket shows that it does.
    EXPECT_FALSE(thread.Start("p.sock"));
    EXPECT_EQ(thread.GetLastError(), EALREADY);
    PipeClient client;
    ASSERT_EQ(client.ConnectWhenListening((root.Path() / "run" / "p.sock").string()), 0);
    EXPECT_EQ(client.Ask("x"), "") << "no handler: the terminator alone, and the first start still serves";
    EXPECT_TRUE(thread.Stop()) << "the server ended normally";
    // No value means that the connection has ended: stopping also closes the clients that are
    // still connected.
    EXPECT_FALSE(client.Receive().has_value());
}

TEST(PipeServerThreadTest, DestroyingARunningThreadStopsIt)
{
    core_test::TempFolder root{"pipe_thread"};
    // Declared outside the block so that the client outlives the thread and can see its connection
    // end when the destructor has run.
    PipeClient client;
    {
        CPipeServerThread thread;
        thread.SetFolder((root.Path() / "run").string());
        ASSERT_TRUE(thread.Start("p.sock"));
        ASSERT_EQ(client.ConnectWhenListening((root.Path() / "run" / "p.sock").string()), 0);
    }
    EXPECT_FALSE(client.Receive().has_value());
}

// ---- the program's channel ---------------------------------------------------------------------

TEST(ProgramLauncherChannelTest, AnswersWithTheRealLogFolderAndWritesPicturesToTheDocumentsFolder)
{
    UseLinkedFormPicture(&DrawFormPicture);  // the picture module's drawing, linked into this suite
    core_test::TempFolder root{"program_channel"};
    ServiceSettings settings;
    settings.launcherFolder = (root.Path() / "run").string();
    settings.commonDocumentsFolder = (root.Path() / "docs").string();
    CTrafficModel model;
    auto channel = ProgramLauncherChannelFactory(settings)(LauncherChannelContext{&model, "17", true});
    ASSERT_TRUE(channel->Start());
    PipeClient client;
    // The name is spelled out instead of taken from LauncherPipeName, so a change of its form, the
    // pid followed by _NorvaneAppDirectory, fails here.
    ASSERT_EQ(client.ConnectWhenListening(settings.launcherFolder + "/" + std::to_string(::getpid()) + "_NorvaneAppDirectory"), 0);
    EXPECT_EQ(client.Ask("COMMAND" + kRS + "APP LOG LOCATION"), (std::filesystem::current_path() / "NORVANE_LOGS").string());
    const auto picture = client.Ask("COMMAND" + kRS + "APP SETTINGS FORM");
    ASSERT_TRUE(picture.has_value());
    // Only the folder and the existence of the file are checked; the picture's own name is left
    // open.
    EXPECT_EQ(std::filesystem::path(*picture).parent_path(), root.Path() / "docs") << *picture;
    EXPECT_TRUE(std::filesystem::exists(*picture));
    channel->Stop();
    // This folder is set for the whole process and not for one channel, so it is set back before
    // the temporary folder goes and another test runs.
    kxFileSystem::SetCommonDocumentsFolder(kxString());
}

TEST(ProgramLauncherChannelTest, ConnectionWithoutARequestIsClosedAfterTheSettingsWait)
{
    core_test::TempFolder root{"program_channel"};
    ServiceSettings settings;
    settings.launcherFolder = (root.Path() / "run").string();
    settings.commonDocumentsFolder = (root.Path() / "docs").string();
    // Short, so that the test soon ends; the poll below allows up to 10 seconds, so a slow machine
    // does not fail it.
    settings.launcherRequestWaitMs = 100;
    CTrafficModel model;
    auto channel = ProgramLauncherChannelFactory(settings)(LauncherChannelContext{&model, "17", true});
    ASSERT_TRUE(channel->Start());
    PipeClient silent;
    ASSERT_EQ(silent.ConnectWhenListening(settings.launcherFolder + "/" + LauncherPipeName(::getpid())), 0);
    pollfd ready{silent.Descriptor(), POLLIN, 0};
    char byte = 0;
    EXPECT_EQ(::poll(&ready, 1, 10000), 1);
    // poll also returns 1 when data has come. Only recv tells the two apart: 0 is the end of the
    // connection, a positive count would be a reply nobody asked for. MSG_DONTWAIT keeps a wrong
    // result from hanging the test.
    EXPECT_EQ(::recv(silent.Descriptor(), &byte, 1, MSG_DONTWAIT), 0) << "closed by the program";
    channel->Stop();
    kxFileSystem::SetCommonDocumentsFolder(kxString());
}

}  // namespace
