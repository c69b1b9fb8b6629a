// The pipe server on real sockets: message sizes at and past 4096 bytes, replies with their
// terminator, a handler that fills the buffer, clients closing out of order, stop in every state,
// the connection cap, idle connections giving up their places, a client that never takes its
// reply, the socket path and folder rules, and peers of other users refused (run as root, under
// other uids).
#include "kx/kxPipeServer.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "tests/core/CoreTestFiles.h"
#include "tests/kx/PipeTestClient.h"

namespace {

using namespace std::chrono_literals;
using pipe_test::PipeClient;

// Runs a server in the background and talks to it through real Unix sockets, mostly from the
// test's own thread. The fixture configures the server, starts it with std::async, waits until a
// probe gets an answer, and ends it by writing to an eventfd that the server was given. One
// handler serves these tests and picks its behaviour from the request text, so a client can ask
// for the connection count, a delay or an oversized reply. Tests of the path and folder rules call
// the static functions directly, and those about other users send their request from a forked
// child that changes its credentials first.
constexpr const char* kName = "t.sock";

// What the handler does is chosen by the request, so one server serves every case.
struct HandlerState {
    kxPipeServer* server = nullptr;
    // Set in the handler and polled by the test thread, hence atomic. It isn't reset.
    std::atomic<bool> inSlowRequest{false};
};

void TestHandler(void* userData, const char* request, char* reply, int size)
{
    auto* state = static_cast<HandlerState*>(userData);
    const std::string text(request);
    if (text == "fill") {
        // Writes all the bytes it was given, so the terminator in the reply has to come from the
        // server.
        std::memset(reply, 'x', static_cast<std::size_t>(size));  // no terminator at all
    } else if (text == "count") {
        // The asking connection is counted too, so a lone client reads 1.
        std::snprintf(reply, static_cast<std::size_t>(size), "%zu", state->server->GetInstanceCount());
    } else if (text == "slow") {
        // Raised before the sleep, so a test that sees it knows it has about 300 ms to act while
        // the request is still running.
        state->inSlowRequest = true;
        std::this_thread::sleep_for(300ms);
        std::snprintf(reply, static_cast<std::size_t>(size), "slow done");
    } else if (text == "big") {
        // 4000 characters and the terminator at index 4000 make 4001 bytes, which fit the buffer
        // but soon fill a socket that nobody reads.
        std::memset(reply, 'b', 4000);
        reply[4000] = '\0';
    } else {
        // snprintf cuts what doesn't fit. For a request of 4096 characters the prefix "got:4096:"
        // takes 9 of the 4095 usable places, which leaves 4086 for the echo.
        std::snprintf(reply, static_cast<std::size_t>(size), "got:%zu:%s", text.size(), text.c_str());
    }
}

class PipeServerTest : public testing::Test {
protected:
    PipeServerTest()
    {
        ::chmod(m_root.Path().c_str(), 0755);  // other users' clients must reach the socket folder
        // The counter starts at zero, which means no stop is asked for. The descriptor becomes
        // readable with the first write.
        m_stop = ::eventfd(0, EFD_CLOEXEC);
    }
    ~PipeServerTest() override
    {
        // Has to come before the close, as a running server still uses the descriptor. It does
        // nothing when no server was started or the test has already stopped it.
        StopServer();
        ::close(m_stop);
    }

    // The fixture doesn't create this subfolder. Making it is left to the server or to the test.
    std::string Folder() const { return (m_root.Path() / "run").string(); }
    std::string SocketPath() const { return Folder() + "/" + kName; }

    // All settings, the handler and the log sink are in place before Run begins on its own thread.
    // Tests that need another request wait must set m_requestWait before calling this.
    void StartServer(bool openToLocalUsers = false, gid_t group = kxPipeNoGroup, bool withHandler = true)
    {
        m_server = std::make_unique<kxPipeServer>(m_stop, kName, openToLocalUsers);
        m_server->SetFolder(Folder());
        m_server->SetAllowedGroup(group);
        m_server->SetDefaultTimeout(200);
        m_server->SetRequestWait(static_cast<std::uint32_t>(m_requestWait.count()));
        m_state.server = m_server.get();
        m_server->SetUserData(&m_state);
        if (withHandler) m_server->SetRequestHandler(TestHandler);
        // Lines can arrive while the test thread reads the log, so both sides take m_logLock.
        m_server->SetLogSink([this](const kxString& line) {
            const std::lock_guard<std::mutex> lock(m_logLock);
            m_log.push_back(line.Str());
        });
        // launch::async forces a separate thread. A deferred call would not start before get, and
        // the probe below would find no server.
        m_run = std::async(std::launch::async, [this] { return m_server->Run(); });
        for (int i = 0; i < 1000; ++i) {  // until the server listens with its final modes
            PipeClient probe;
            // Asks for a reply too, because a connect alone can succeed while the connection still
            // sits in the backlog. The server may go on counting this probe for a moment after it
            // is gone.
            if (probe.Connect(SocketPath()) == 0 && probe.Ask("count")) return;
            std::this_thread::sleep_for(2ms);
        }
        // Records the failure but doesn't end the test, as this is not an assertion that returns.
        ADD_FAILURE() << "the server does not listen";
    }

    bool StopServer()
    {
        // The future is invalid before a start and again after get, so a second call returns false
        // and leaves the eventfd alone.
        if (!m_run.valid()) return false;
        const std::uint64_t one = 1;
        // An eventfd takes exactly eight bytes per write, the size of the 64-bit counter.
        EXPECT_EQ(::write(m_stop, &one, sizeof one), 8);
        // Blocks until Run has returned and hands on its result.
        return m_run.get();
    }

    PipeClient Connected()
    {
        PipeClient client;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
        // function that returns one. Success doesn't mean that the server has accepted the
        // connection yet.
        EXPECT_EQ(client.Connect(SocketPath()), 0);
        return client;
    }

    // The server's count of open connections once it has seen every connect and close so far.
    static std::string CountSettles(PipeClient& client, const std::string& expected)
    {
        std::string count;
        // Up to 500 rounds with 2 ms pauses. Connects and closes reach the server some time after
        // the client makes them, so a single reading could still be the old number.
        for (int i = 0; i < 500 && count != expected; ++i) {
            count = client.Ask("count").value_or("no reply");
            if (count != expected) std::this_thread::sleep_for(2ms);
        }
        // The last reading goes back even when it is wrong, so the caller's comparison shows the
        // actual count.
        return count;
    }

    std::vector<std::string> Log()
    {
        // The copy is made under the lock, so the caller can go through it while the server adds
        // lines.
        const std::lock_guard<std::mutex> lock(m_logLock);
        return m_log;
    }

    // Declared first and therefore destroyed last, after the server that keeps its socket inside.
    core_test::TempFolder m_root{"kx_pipe"};
    std::chrono::milliseconds m_requestWait = 60s;  // long unless a test is about it
    int m_stop = -1;
    HandlerState m_state;
    std::unique_ptr<kxPipeServer> m_server;
    // Holds the result of Run. Members go in reverse order, so the log and its lock die before
    // this future would wait for the thread. That is why the destructor body must stop the server
    // first.
    std::future<bool> m_run;
    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

// ---- messages ----------------------------------------------------------------------------------

struct MessageCase {
    const char* name;
    std::string request;
    bool answered;       // false: the connection ends without a reply
    std::string reply;   // without the terminator
};

class PipeMessageTest : public PipeServerTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(PipeMessageTest, AnswersOrEndsTheConnection)
{
    StartServer();
    PipeClient client = Connected();
    ASSERT_TRUE(client.Send(GetParam().request));
    const auto reply = client.Receive();
    // Both 4097 bytes and an empty message end the connection. The count of 1 from a new client
    // shows that the listener lives on and that the ended connection has left the count.
    if (!GetParam().answered) {
        EXPECT_FALSE(reply.has_value());
        EXPECT_EQ(Connected().Ask("count"), "1") << "the listener stays";
        return;
    }
    ASSERT_TRUE(reply.has_value());
    // Receive gives the raw message with its terminator, whereas the texts compared with Ask
    // elsewhere have none.
    EXPECT_EQ(*reply, GetParam().reply + '\0') << "n characters travel as n + 1 bytes";
}

// The sizes sit on either side of the 4096-byte buffer: a request may fill it completely, but one
// more byte is too much. A reply of 4095 characters and its terminator fill it as well, so of the
// handler's 4096 x characters the last gives way.
const MessageCase kMessages[] = {
    {"ShortRequest", "hello", true, "got:5:hello"},
    {"ExactlyBufferSize", std::string(4096, 'a'), true, "got:4096:" + std::string(4095 - 9, 'a')},
    {"OneByteTooLong", std::string(4097, 'a'), false, ""},
    {"EmptyMessage", "", false, ""},
    {"HandlerFillsWholeBuffer", "fill", true, std::string(4095, 'x')},
};

INSTANTIATE_TEST_SUITE_P(Cases, PipeMessageTest, testing::ValuesIn(kMessages),
                         [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST_F(PipeServerTest, SecondShorterRequestSeesNothingOfTheFirst)
{
    StartServer();
    // Both requests use this one connection, so anything left over from the first 20 characters
    // could show in the second reply.
    PipeClient client = Connected();
    EXPECT_EQ(client.Ask("a long first request"), "got:20:a long first request");
    EXPECT_EQ(client.Ask("b"), "got:1:b");
}

TEST_F(PipeServerTest, WithoutHandlerEveryReplyIsTheTerminatorAlone)
{
    StartServer(false, kxPipeNoGroup, false);
    PipeClient client = Connected();
    ASSERT_TRUE(client.Send("anything"));
    // A message of one zero byte, which is still an answer, unlike the missing value that a closed
    // connection gives.
    EXPECT_EQ(client.Receive(), std::string(1, '\0'));
}

// ---- connections -------------------------------------------------------------------------------

TEST_F(PipeServerTest, ClientsClosingOutOfOrderLeaveTheOthersServed)
{
    StartServer();
    PipeClient a = Connected(), b = Connected(), c = Connected();
    // Waits until all three are accepted, so that the closes below hit connections the server
    // already tracks.
    EXPECT_EQ(CountSettles(a, "3"), "3");
    b.Close();  // neither the first nor the most recent
    EXPECT_EQ(CountSettles(a, "2"), "2");
    EXPECT_EQ(c.Ask("x"), "got:1:x");
    c.Close();  // the most recent one
    EXPECT_EQ(CountSettles(a, "1"), "1");
    // Takes a place after others were given up. Together with a this makes two, which shows that
    // the count also rises again after closes in the middle and at the end.
    PipeClient d = Connected();
    EXPECT_EQ(CountSettles(d, "2"), "2");
    EXPECT_TRUE(StopServer());
    EXPECT_FALSE(a.Receive().has_value()) << "stop closes every open connection";
    EXPECT_FALSE(d.Receive().has_value());
}

TEST_F(PipeServerTest, StopDuringARequestFinishesItThenClosesEverything)
{
    StartServer();
    PipeClient client = Connected();
    PipeClient idle = Connected();
    ASSERT_TRUE(client.Send("slow"));
    // Stopping before the handler is inside the request would test an idle stop instead, so this
    // waits for up to 1000 rounds of 1 ms.
    for (int i = 0; i < 1000 && !m_state.inSlowRequest; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(m_state.inSlowRequest);
    EXPECT_TRUE(StopServer());
    const auto reply = client.Receive();
    // The reply may or may not get out before the connection closes, and both are accepted. If it
    // arrives, it must be complete.
    if (reply) {
        EXPECT_EQ(*reply, std::string("slow done") + '\0');
    }
    EXPECT_FALSE(client.Receive().has_value());
    EXPECT_FALSE(idle.Receive().has_value());
    EXPECT_NE(::access(SocketPath().c_str(), F_OK), 0) << "the socket file goes with the server";
}

TEST_F(PipeServerTest, StopAlreadySetEndsRunAtOnce)
{
    const std::uint64_t one = 1;
    // Written before Run is called, so the server finds the stop pending at its first look and
    // returns true without serving anyone.
    ASSERT_EQ(::write(m_stop, &one, sizeof one), 8);
    kxPipeServer server(m_stop, kName, false);
    server.SetFolder(Folder());
    EXPECT_TRUE(server.Run());
    EXPECT_EQ(server.GetInstanceCount(), 0u);
}

TEST_F(PipeServerTest, DestroyingAStoppedServerIsHarmless)
{
    kxPipeServer server(m_stop, kName, false);
    // Run is not called on this object. It checks that a server which has served nobody has no
    // current instance and can be destroyed.
    EXPECT_EQ(server.GetCurrentInstance(), nullptr);
}

TEST_F(PipeServerTest, ClientsPastTheCapWaitUntilOneCloses)
{
    StartServer();
    std::vector<PipeClient> clients(kxPipeMaxInstances);
    for (auto& client : clients) ASSERT_EQ(client.Connect(SocketPath()), 0);
    const std::string all = std::to_string(kxPipeMaxInstances);
    // Every place must be taken before the extra client comes, otherwise it could slip into one
    // that is still free.
    EXPECT_EQ(CountSettles(clients.front(), all), all);
    PipeClient extra;
    ASSERT_EQ(extra.Connect(SocketPath()), 0) << "waits in the backlog";
    // The request waits in the socket until the connection is accepted, so the client needn't send
    // it again once a place is free.
    ASSERT_TRUE(extra.Send("x"));
    pollfd waiting{extra.Descriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 200), 0) << "not served while all instances are in use";
    // Frees one place. The extra client is then accepted and its earlier request answered.
    clients.back().Close();
    EXPECT_EQ(extra.Receive(), std::string("got:1:x") + '\0');
}

// True when the server closes the connection (an end of file) within a generous bound.
bool ClosedByServer(PipeClient& client)
{
    pollfd ready{client.Descriptor(), POLLIN, 0};
    char byte = 0;
    // poll reports both data and a close as readable. Reading 0 bytes tells the close apart from a
    // reply, which would give 1.
    return ::poll(&ready, 1, 10000) == 1 && ::recv(client.Descriptor(), &byte, 1, MSG_DONTWAIT) == 0;
}

TEST_F(PipeServerTest, SilentConnectionIsClosedWhileOneThatAskedKeepsAFreePlace)
{
    // Must be set before StartServer, which passes it on to the server.
    m_requestWait = 100ms;
    StartServer();
    PipeClient asked = Connected();
    ASSERT_EQ(asked.Ask("x"), "got:1:x");
    PipeClient silent = Connected();
    // Seeing this close takes about as long as the request wait, and that time also makes the
    // other connection idle for longer than the wait.
    EXPECT_TRUE(ClosedByServer(silent)) << "no request within the wait";
    // The one that asked has now waited longer than the wait as well.
    EXPECT_EQ(asked.Ask("y"), "got:1:y") << "places are free, so it keeps its connection";
}

struct IdleCase {
    const char* name;
    bool askedOnce;  // each idle connection sent one request before falling silent
};

class PipeIdleTest : public PipeServerTest, public testing::WithParamInterface<IdleCase> {};

// Every place taken and the backlog full of silent connections: the client that comes then is
// served once the idle ones have waited out the request wait.
TEST_P(PipeIdleTest, IdleConnectionsPastTheCapDoNotKeepAClientOut)
{
    // Short enough for the idle connections to run out during the test. Some may be dropped while
    // the loops below are still connecting, which doesn't matter to the last client.
    m_requestWait = 300ms;
    StartServer();
    std::vector<PipeClient> idle(kxPipeMaxInstances);
    for (auto& client : idle) {
        ASSERT_EQ(client.Connect(SocketPath()), 0);
        if (GetParam().askedOnce) {
            ASSERT_EQ(client.Ask("x"), "got:1:x");
        }
    }
    std::vector<PipeClient> queued;
    // Room for all 64 up front, so the clients already connected aren't moved as the vector grows.
    queued.reserve(64);
    for (int i = 0; i < 64; ++i) {  // until the backlog is full (or the server has made room)
        PipeClient& client = queued.emplace_back();
        // A refused connect shows that the queue behind the taken places is full, which is the
        // state the late client should meet.
        if (client.Connect(SocketPath(), 0, true) != 0) break;
    }
    PipeClient late;
    ASSERT_EQ(late.Connect(SocketPath(), 20000), 0) << "a place is made well within this bound";
    EXPECT_EQ(late.Ask("hello"), "got:5:hello");
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeIdleTest,
                         testing::Values(IdleCase{"NeverAsked", false}, IdleCase{"AskedOnceThenSilent", true}),
                         [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST_F(PipeServerTest, ClientThatNeverTakesItsRepliesIsClosed)
{
    StartServer();
    PipeClient greedy = Connected();
    int sent = 0;
    while (sent < 2000 && greedy.Send("big")) ++sent;  // never reads; the send time-out ends this
    PipeClient other = Connected();
    EXPECT_EQ(CountSettles(other, "1"), "1") << "the stalled connection is dropped after the reply wait";
}

// ---- socket path and folder --------------------------------------------------------------------

TEST_F(PipeServerTest, TooLongSocketPathIsRefusedNotCut)
{
    // 105 characters of folder, a slash and a name of 24 make 130, well past the limit of 107.
    const std::string folder = "/tmp/" + std::string(100, 'f');
    kxString path, error;
    EXPECT_FALSE(kxPipeServer::BuildSocketPath(folder, "1234_NorvaneAppDirectory", path, error));
    EXPECT_NE(error.Str().find("at most 107"), std::string::npos) << error.Str();
    // After a refusal the output path stays empty, so no shortened path is left for a caller to
    // use.
    EXPECT_TRUE(path.IsEmpty());
    // 95 letters after "/tmp/" give a folder of 100 characters. With a slash and the six of
    // "abcdef" that is exactly 107, the longest that fits the 108 bytes of sun_path with its
    // terminator.
    const std::string fits = "/tmp/" + std::string(101 - std::strlen("/tmp/") - 1, 'f');
    EXPECT_TRUE(kxPipeServer::BuildSocketPath(fits, "abcdef", path, error)) << error.Str();
    EXPECT_EQ(path.GetLength(), 107u);
    kxPipeServer server(m_stop, "1234_NorvaneAppDirectory", false);
    server.SetFolder(folder);
    // The same rule reaches Run, which returns false instead of listening on a different path.
    EXPECT_FALSE(server.Run());
}

TEST_F(PipeServerTest, NameWithASlashIsRefused)
{
    kxString path, error;
    // A slash would let the name point outside the folder. The empty name below would leave just
    // the folder itself.
    EXPECT_FALSE(kxPipeServer::BuildSocketPath(Folder(), "../x", path, error));
    EXPECT_FALSE(kxPipeServer::BuildSocketPath(Folder(), "", path, error));
}

TEST_F(PipeServerTest, FolderGetsOwnerOrGroupMode)
{
    kxString error;
    ASSERT_TRUE(kxPipeServer::PrepareFolder(Folder(), kxPipeNoGroup, false, error)) << error.Str();
    struct stat info{};
    ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    if (::geteuid() != 0) GTEST_SKIP() << "giving the folder a group needs root here";
    // The folder exists by now, so its mode changes because the call says that it is owned. Given
    // a group, the folder becomes 0750 and lets members in without letting them write.
    ASSERT_TRUE(kxPipeServer::PrepareFolder(Folder(), 4343, true, error)) << error.Str();
    ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(info.st_gid, 4343u);
}

struct FolderModeCase {
    const char* name;
    mode_t existing;  // 0: the folder is missing
    bool ownsFolder;
    mode_t expected;
};

class PipeFolderModeTest : public PipeServerTest, public testing::WithParamInterface<FolderModeCase> {};

TEST_P(PipeFolderModeTest, ModeIsSetOnlyOnAFolderMadeOrOwned)
{
    const FolderModeCase& c = GetParam();
    if (c.existing != 0) {
        ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
        // The mode given to mkdir is reduced by the umask, so chmod sets the exact one.
        ASSERT_EQ(::chmod(Folder().c_str(), c.existing), 0);
    }
    kxString error;
    ASSERT_TRUE(kxPipeServer::PrepareFolder(Folder(), kxPipeNoGroup, c.ownsFolder, error)) << error.Str();
    struct stat info{};
    ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
}

// An existing folder at 0755 keeps its mode unless it is declared as owned, when it is tightened
// to 0700. The row with 01777 stands for a folder shared by all users, which must keep its sticky
// bit and its open access.
const FolderModeCase kFolderModes[] = {
    {"MadeFolder", 0, false, 0700},
    {"ExistingFolder", 0755, false, 0755},
    {"SharedFolder", 01777, false, 01777},
    {"OwnedFolder", 0755, true, 0700},
};

INSTANTIATE_TEST_SUITE_P(Cases, PipeFolderModeTest, testing::ValuesIn(kFolderModes),
                         [](const testing::TestParamInfo<FolderModeCase>& info) { return std::string(info.param.name); });

TEST_F(PipeServerTest, FolderOfAnotherUserOrALinkIsRefused)
{
    kxString error;
    const std::string link = (m_root.Path() / "link").string();
    // The target belongs to this user and has the strict mode, so the link itself is the one
    // reason left to refuse it.
    ASSERT_EQ(::mkdir((m_root.Path() / "real").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((m_root.Path() / "real").c_str(), link.c_str()), 0);
    EXPECT_FALSE(kxPipeServer::PrepareFolder(link, kxPipeNoGroup, true, error));
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    ASSERT_EQ(::mkdir(Folder().c_str(), 0777), 0);
    // Changing the owner needs root, hence the skip above. The link half has been checked by then.
    ASSERT_EQ(::chown(Folder().c_str(), 4242, 4242), 0);
    EXPECT_FALSE(kxPipeServer::PrepareFolder(Folder(), kxPipeNoGroup, false, error));
    EXPECT_NE(error.Str().find("belongs to uid 4242"), std::string::npos) << error.Str();
}

TEST_F(PipeServerTest, ListenerThatCannotBeMadeIsRetriedThenGivenUp)
{
    kxPipeServer server(m_stop, kName, false);
    // The parent is missing too, so making the folder fails on each try.
    server.SetFolder((m_root.Path() / "missing" / "run").string());
    server.SetRetryPolicy(3, 5ms);
    std::vector<std::string> log;
    server.SetLogSink([&log](const kxString& line) { log.push_back(line.Str()); });
    EXPECT_FALSE(server.Run());
    // Three equal failures give one line and the give-up gives the second. An unexpected extra
    // line would show that repeats are no longer held back.
    ASSERT_EQ(log.size(), 2u) << "the same failure three times is told once, then the give-up";
    EXPECT_NE(log.front().find("Cannot make the socket folder"), std::string::npos) << log.front();
    EXPECT_NE(log.back().find("gives up after 3"), std::string::npos);
}

TEST_F(PipeServerTest, StopEndsTheRetryPause)
{
    kxPipeServer server(m_stop, kName, false);
    server.SetFolder((m_root.Path() / "missing" / "run").string());
    // With pauses of 60 s a Run that slept through the stop would miss the 5 s bound below by far.
    server.SetRetryPolicy(1000, 60s);
    auto run = std::async(std::launch::async, [&server] { return server.Run(); });
    // Gives the first try time to fail, so that the stop arrives during the pause.
    std::this_thread::sleep_for(50ms);
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(m_stop, &one, sizeof one), 8);
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(run.get());
}

// ---- peers -------------------------------------------------------------------------------------

enum class Outcome { Answered = 0, CannotConnect = 1, ClosedUnanswered = 2, Other = 3 };

// Runs one request from a child process under the given credentials; only system calls after fork.
Outcome AskAs(const std::string& path, uid_t uid, gid_t gid, gid_t supplementary)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t groups[1] = {supplementary};
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. With kxPipeNoGroup the list is emptied, so no group of root carries over.
        if (::setgroups(supplementary == kxPipeNoGroup ? 0 : 1, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        // EACCES means that the file permissions stopped the client before the server saw it. Any
        // other error is reported as Other.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(errno == EACCES ? 1 : 3);
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char reply[64];
        // A failed send means that the server has already closed the connection. MSG_NOSIGNAL
        // turns the signal into an error code that can be reported.
        if (::send(fd, "hi", 2, MSG_NOSIGNAL) != 2) ::_exit(2);
        // The expected answer is 9 bytes, the eight characters of "got:2:hi" and the terminator.
        // An end of file and a receive that runs into the 5 s limit both count as closed
        // unanswered.
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        ::_exit(n == 9 && std::memcmp(reply, "got:2:hi", 9) == 0 ? 0 : (n <= 0 ? 2 : 3));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit codes of the child are the values of Outcome, so the two must change together. A
    // child ended by a signal gives Other.
    return WIFEXITED(status) ? static_cast<Outcome>(WEXITSTATUS(status)) : Outcome::Other;
}

struct PeerCase {
    const char* name;
    bool openToLocalUsers;
    uid_t uid;
    gid_t gid;
    gid_t supplementary;
    bool loosenFilePermissions;  // the test opens folder and socket to everyone: the peer check alone decides
    Outcome expected;
};

class PipePeerTest : public PipeServerTest, public testing::WithParamInterface<PeerCase> {};

// Differs from the 4242 that the foreign clients use as user and group, so membership has to be
// given on purpose in a row.
constexpr gid_t kAllowedGroup = 4343;

TEST_P(PipePeerTest, OnlyTheOwnUserAndTheAllowedGroupAreServed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "clients under other uids need the tests to run as root";
    const PeerCase& c = GetParam();
    StartServer(c.openToLocalUsers, kAllowedGroup);
    // Comes after the start, because the server sets the modes itself when it makes the folder and
    // the socket.
    if (c.loosenFilePermissions) {
        ASSERT_EQ(::chmod(Folder().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(SocketPath().c_str(), 0777), 0);
    }
    EXPECT_EQ(AskAs(SocketPath(), c.uid, c.gid, c.supplementary), c.expected);
    const std::vector<std::string> log = Log();
    const bool refusalLogged = !log.empty() && log.back().find("refused a connection from uid 4242") != std::string::npos;
    // Checked in both directions: a refusal by the server must be logged, and a client that was
    // answered or stopped by the folder must not leave such a line.
    EXPECT_EQ(refusalLogged, c.expected == Outcome::ClosedUnanswered);
}

// Most foreign rows come in pairs, once with the modes as set, where the folder stops the client,
// and once loosened, where the server must refuse it. The allowed group counts as the main or as a
// supplementary one, but has no effect while the server is closed to local users.
const PeerCase kPeers[] = {
    {"OwnUser", false, 0, 0, kxPipeNoGroup, false, Outcome::Answered},
    {"OtherUserStoppedByTheFolder", false, 4242, 4242, kxPipeNoGroup, false, Outcome::CannotConnect},
    {"OtherUserRefusedByThePeerCheck", false, 4242, 4242, kxPipeNoGroup, true, Outcome::ClosedUnanswered},
    {"GroupMemberServed", true, 4242, kAllowedGroup, kxPipeNoGroup, false, Outcome::Answered},
    {"SupplementaryGroupMemberServed", true, 4242, 4242, kAllowedGroup, false, Outcome::Answered},
    {"GroupNotAllowedWhenClosedToLocalUsers", false, 4242, kAllowedGroup, kxPipeNoGroup, true, Outcome::ClosedUnanswered},
    {"OtherGroupStoppedByTheFolder", true, 4242, 4242, 4444, false, Outcome::CannotConnect},
    {"OtherGroupRefusedByThePeerCheck", true, 4242, 4242, 4444, true, Outcome::ClosedUnanswered},
};

INSTANTIATE_TEST_SUITE_P(Cases, PipePeerTest, testing::ValuesIn(kPeers),
                         [](const testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

}  // namespace
