// The plain TCP client against loopback peers of the test's own: connect failures with their
// codes and texts, whole sends, receive waits ended by data, time-out, a closing peer or shutdown.
#include "gateway/SocketClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Globals.h"
#include "gateway/HostAddressCache.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The port stays zero, so the kernel picks a free one at bind and PortOf reads it back. A negative
// backlog leaves the socket bound but not listening, while 0 is a real backlog and does listen.
// The caller owns the descriptor and closes it.
int BoundLoopbackSocket(int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (backlog >= 0) {
        listen(fd, backlog);
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    int fd = BoundLoopbackSocket(-1);
    int port = PortOf(fd);
    // Closing a socket that was bound but never listened on leaves nothing to answer at that port,
    // so a connect there is refused at once instead of running into its limit.
    close(fd);
    return port;
}

// Accepts one connection (within a bound) and runs session on it on its own thread.
class PlainServer {
public:
    // The listener is bound and listening before the thread starts, so a test can read Port and
    // connect as soon as the constructor returns; the kernel queues the connection until accept
    // takes it. The session is copied into the thread because it outlives the constructor's
    // parameter.
    explicit PlainServer(std::function<void(int)> session) : m_listener(BoundLoopbackSocket(4)) {
        m_thread = std::thread([this, session] {
            pollfd fd{m_listener, POLLIN, 0};
            // Without this bound a test that fails before it connects would hang in the
            // destructor, which joins this thread.
            if (poll(&fd, 1, 5000) != 1) {
                return;
            }
            int client = accept(m_listener, nullptr, nullptr);
            session(client);
            // The connection lasts exactly as long as the session runs, so a test decides when the
            // peer closes by deciding when its session returns.
            close(client);
        });
    }
    ~PlainServer() {
        // The join comes before the close because the thread may still be polling or accepting on
        // the listener.
        Join();
        close(m_listener);
    }
    void Join() {
        // A test may join early to wait for the end of the session; the destructor then finds
        // nothing left to join.
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    int Port() const { return PortOf(m_listener); }

private:
    int m_listener;
    std::thread m_thread;
};

in_addr Loopback() {
    in_addr address{};
    address.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

class SocketClientTest : public testing::Test {
protected:
    // The event is global to the program. Left set, it would end the waits of whichever test runs
    // next.
    void TearDown() override { g_shutdownEvent.Reset(); }

    // Sets the shutdown event after a short while, from another thread.
    std::future<void> ShutdownSoon() {
        // The future of std::async blocks in its destructor until the task is done, so callers
        // keep it in a variable; a discarded one would delay the test until the event is already
        // set. Calling get before the test ends also puts Set before the Reset in TearDown.
        return std::async(std::launch::async, [] {
            std::this_thread::sleep_for(100ms);
            g_shutdownEvent.Set();
        });
    }

    CSocketClient m_client;
};

TEST_F(SocketClientTest, FreshClientHasNoErrorYet) {
    EXPECT_EQ(m_client.GetLastErrorCode(), kSocketNoErrorYet);
    EXPECT_EQ(m_client.GetLastErrorText(), "");
    EXPECT_FALSE(m_client.IsConnected());
    char buffer[4];
    EXPECT_EQ(m_client.ReceiveWait(buffer, sizeof buffer, 1000), 0);
}

struct ConnectFailure {
    const char* name;
    std::string host;
    int port;  // 0: a closed port
    int code;
    std::string text;
};

class ConnectFailureTest : public SocketClientTest, public testing::WithParamInterface<ConnectFailure> {};

TEST_P(ConnectFailureTest, FailedConnectLeavesCodeTextAndNoSocket) {
    const ConnectFailure& c = GetParam();
    // The parameters are built when the tests are registered, long before this body runs, so the
    // row holds only a 0 and the closed port is picked here, just before its use.
    EXPECT_FALSE(m_client.Connect(c.host, c.port == 0 ? ClosedPort() : c.port, 2000));
    EXPECT_EQ(m_client.GetLastErrorCode(), c.code);
    EXPECT_EQ(m_client.GetLastErrorText(), c.text);
    EXPECT_FALSE(m_client.IsConnected());
}

// The top-level name "invalid" is reserved never to resolve, so the second row fails in the
// lookup, before the port number matters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailureTest,
    testing::Values(ConnectFailure{"Refused", "127.0.0.1", 0, 3006, "Socket Error Trying to Connect [3006]"},
                    ConnectFailure{"Unresolvable", "no-such-host.invalid", 443, 11001,
                                   "DNS Lookup of 'no-such-host.invalid' Failed with Error 11001."}),
    [](const testing::TestParamInfo<ConnectFailure>& info) { return std::string(info.param.name); });

// A listener whose accept queue is full drops further connection attempts: a host that does not answer.
class SilentHostTest : public SocketClientTest {
protected:
    void SetUp() override {
        // A backlog of 0 admits fewer connections than the four attempts below. Nobody accepts, so
        // the queue stays full and a later handshake gets no answer.
        m_listener = BoundLoopbackSocket(0);
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because the attempts that find the queue full are never answered and a
            // blocking connect would hold up SetUp.
            int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(PortOf(m_listener)));
            address.sin_addr = Loopback();
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
        std::this_thread::sleep_for(50ms);  // lets the queued handshakes settle
    }
    void TearDown() override {
        for (int fd : m_fillers) {
            close(fd);
        }
        close(m_listener);
        // This override replaces the one in the base class, so the reset of the shutdown event has
        // to be called explicitly.
        SocketClientTest::TearDown();
    }

    int m_listener = -1;
    std::vector<int> m_fillers;
};

TEST_F(SilentHostTest, ConnectGivesUpAfterItsLimitOrAtShutdownWith3006) {
    EXPECT_FALSE(m_client.ConnectAddress(Loopback(), PortOf(m_listener), 200));
    EXPECT_EQ(m_client.GetLastErrorCode(), 3006);

    auto shutdown = ShutdownSoon();
    auto start = Clock::now();
    // The limit is 20 s and the event comes after about 100 ms, so ending within 5 s shows that
    // the shutdown ended the attempt and not the limit.
    EXPECT_FALSE(m_client.ConnectAddress(Loopback(), PortOf(m_listener), 20000));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(m_client.GetLastErrorText(), "Socket Error Trying to Connect [3006]");
    shutdown.get();
}

// A host is looked up once; a failed connection to its address, or the end of its time to live,
// makes the next connection look it up again.
TEST_F(SocketClientTest, HostAddressIsLookedUpAgainOnlyAfterAFailureOrItsTimeToLive) {
    CHostAddressCache& cache = GetHostAddressCache();
    cache.Forget("localhost");  // whatever a test before this one left in the program's cache
    PlainServer first([](int) {});
    const std::uint64_t before = cache.GetLookupsNeeded();
    ASSERT_TRUE(m_client.Connect("localhost", first.Port(), 2000)) << m_client.GetLastErrorText();
    first.Join();
    // A PlainServer takes a single connection, so the second connect needs a server of its own. It
    // has another port, yet the lookup count stays at one: the address is kept by host name, not
    // by host and port.
    PlainServer second([](int) {});
    ASSERT_TRUE(m_client.Connect("localhost", second.Port(), 2000)) << m_client.GetLastErrorText();
    EXPECT_EQ(cache.GetLookupsNeeded() - before, 1u);
    second.Join();
    // This failure still uses the cached address and makes the cache drop it. The next connect
    // finds no entry and looks the name up, which brings the count from 1 to 2.
    EXPECT_FALSE(m_client.Connect("localhost", ClosedPort(), 2000));
    EXPECT_FALSE(m_client.Connect("localhost", ClosedPort(), 2000));
    EXPECT_EQ(cache.GetLookupsNeeded() - before, 2u);  // the second failure had to look up anew

    // With a time to live of zero an entry has expired by the time Find asks for it, so no sleep
    // is needed.
    CHostAddressCache expiring(0ms);
    in_addr address{};
    expiring.Store("localhost", Loopback());
    EXPECT_FALSE(expiring.Find("localhost", address));
    CHostAddressCache lasting;
    lasting.Store("localhost", Loopback());
    ASSERT_TRUE(lasting.Find("localhost", address));
    EXPECT_EQ(address.s_addr, Loopback().s_addr);
}

TEST_F(SocketClientTest, ReceiveWaitEndsWithDataTimeOutOrClosingPeer) {
    // The promise is declared before the server, so it outlives the thread that waits on it by
    // reference: the server is destroyed first and joins. The bounded wait in the session keeps
    // that join from hanging when an assertion returns early.
    std::promise<void> sendNow;
    auto go = sendNow.get_future();
    PlainServer server([&](int peer) {
        go.wait_for(5s);
        // Without MSG_NOSIGNAL, a send to a client that has already closed could raise SIGPIPE and
        // kill the whole test program.
        send(peer, "hello", 5, MSG_NOSIGNAL);
        std::this_thread::sleep_for(50ms);
    });
    ASSERT_TRUE(m_client.Connect("127.0.0.1", server.Port(), 2000));
    EXPECT_TRUE(m_client.IsConnected());
    char buffer[16];
    EXPECT_EQ(m_client.ReceiveWait(buffer, sizeof buffer, 0), 0);   // nothing waiting: at once
    EXPECT_EQ(m_client.ReceiveWait(buffer, sizeof buffer, 50), 0);  // time-out
    sendNow.set_value();
    ASSERT_EQ(m_client.ReceiveWait(buffer, sizeof buffer, 5000), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // Zero is also what a time-out returns. IsConnected tells them apart: after the time-out above
    // the connection still delivered data, after the peer's close it is gone.
    EXPECT_EQ(m_client.ReceiveWait(buffer, sizeof buffer, 5000), 0);  // the peer closed
    EXPECT_FALSE(m_client.IsConnected());
}

TEST_F(SocketClientTest, ShutdownEventEndsAReceiveWait) {
    std::promise<void> done;
    auto finished = done.get_future();
    // The peer stays open and silent for up to 10 s, longer than the 5 s bound below, so a closing
    // peer cannot be mistaken for the shutdown.
    PlainServer server([&](int) { finished.wait_for(10s); });
    ASSERT_TRUE(m_client.Connect("localhost", server.Port(), 2000));
    auto shutdown = ShutdownSoon();
    auto start = Clock::now();
    char buffer[16];
    EXPECT_EQ(m_client.ReceiveWait(buffer, sizeof buffer, 20000), 0);
    EXPECT_LT(Clock::now() - start, 5s);
    shutdown.get();
    done.set_value();
}

// The shutdown ends waiting, not reading: bytes already there are still handed over.
TEST_F(SocketClientTest, BytesAlreadyWaitingAreReceivedDespiteShutdown) {
    std::promise<void> done;
    auto finished = done.get_future();
    PlainServer server([&](int peer) {
        send(peer, "hello", 5, MSG_NOSIGNAL);
        finished.wait_for(10s);
    });
    ASSERT_TRUE(m_client.Connect("127.0.0.1", server.Port(), 2000));
    auto until = Clock::now() + 5s;
    // The event may be set only once the bytes have arrived; set earlier, it could end the wait
    // before there was anything to hand over.
    while (!m_client.IsDataAvailable() && Clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(m_client.IsDataAvailable());
    g_shutdownEvent.Set();
    char buffer[16];
    ASSERT_EQ(m_client.ReceiveWait(buffer, sizeof buffer, 5000), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(m_client.ReceiveWait(buffer, sizeof buffer, 5000), 0);  // nothing more: the shutdown ends it
    done.set_value();
}

TEST_F(SocketClientTest, SendPutsOutEveryByteOrFails) {
    constexpr std::size_t kBytes = 8 * 1024 * 1024;
    std::atomic<std::size_t> received{0};
    PlainServer server([&](int peer) {
        std::vector<char> chunk(4096);  // small reads: the sender meets partial sends
        ssize_t got;
        while ((got = recv(peer, chunk.data(), chunk.size(), 0)) > 0) {
            received += static_cast<std::size_t>(got);
        }
    });
    ASSERT_TRUE(m_client.Connect("127.0.0.1", server.Port(), 2000));
    // An empty send is a success of zero bytes and leaves the error code untouched.
    EXPECT_EQ(m_client.Send("", 0), 0);
    EXPECT_EQ(m_client.GetLastErrorCode(), kSocketNoErrorYet);
    const std::vector<char> data(kBytes, 'd');
    EXPECT_EQ(m_client.Send(data.data(), static_cast<int>(data.size())), static_cast<int>(kBytes));
    // The session reads until the end of the stream, so the client must close before Join; the
    // other way round, both sides would wait for each other. After the join the counter is final.
    m_client.Close();
    server.Join();
    EXPECT_EQ(received.load(), kBytes);
}

TEST_F(SocketClientTest, SendToAPeerThatStopsReadingFailsWith3003) {
    std::promise<void> done;
    auto finished = done.get_future();
    PlainServer server([&](int) { finished.wait_for(10s); });
    ASSERT_TRUE(m_client.Connect("127.0.0.1", server.Port(), 2000));
    m_client.SetSendTimeout(200);
    // Far more than the socket buffers on both sides can hold. As the peer reads nothing, the send
    // stalls and the 200 ms limit ends it; the result is -1 even though the first bytes did go
    // out.
    const std::vector<char> data(64 * 1024 * 1024, 'd');
    EXPECT_EQ(m_client.Send(data.data(), static_cast<int>(data.size())), -1);
    EXPECT_EQ(m_client.GetLastErrorCode(), 3003);
    EXPECT_EQ(m_client.GetLastErrorText(), "Socket Error Sending 3003");
    done.set_value();
}

}  // namespace
