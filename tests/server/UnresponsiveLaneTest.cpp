// Lanes that stop reading or vanish: every frame reaches the lane whole or the connection ends
// (never a frame glued to the start of another), a send that cannot finish ends the connection,
// and a lane gone without a FIN or RST is found by keep-alive probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/Globals.h"
#include "tests/server/ServerTestSupport.h"

namespace server_test {
namespace {

constexpr char kFs = '\x1C', kStx = '\x02', kEtx = '\x03';
constexpr int kSmallReceiveBuffer = 4096;  // the lane's buffer fills after a few replies

// The stream cut at ETX as a lane cuts it: each piece must be one whole clear reply. Only bytes
// after the last ETX may be a frame that the close cut short.
testing::AssertionResult FramesAreWhole(const std::string& stream)
{
    int frames = 0;
    std::size_t begin = 0;
    for (std::size_t etx = stream.find(kEtx); etx != std::string::npos; begin = etx + 1, etx = stream.find(kEtx, begin)) {
        const std::string frame = stream.substr(begin, etx - begin);
        PosReply reply;
        const bool whole = frame.size() > 5 && frame[0] == kFs && frame[1] == '0' && frame.compare(2, 2, "00") == 0 &&
                           frame[4] == kStx && frame.find(kFs, 1) == std::string::npos &&
                           frame.find(kStx, 5) == std::string::npos && PosClient::ParseDocument(frame.substr(5), reply);
        if (!whole) {
            // Where a second frame begins inside this one, or its start.
            const std::size_t glued = std::min(frame.find(kFs, 1), frame.size());
            const std::size_t from = glued > 60 && glued < frame.size() ? glued - 60 : 0;
            return testing::AssertionFailure() << "frame " << frames << " of " << frame.size()
                                               << " bytes is not whole: " << testing::PrintToString(frame.substr(from, 300));
        }
        ++frames;
    }
    if (frames == 0) return testing::AssertionFailure() << "no frame at all";
    return testing::AssertionSuccess() << frames << " whole frames";
}

// The ceiling of TCP's send-buffer tuning on this machine (4 MiB unless set otherwise).
std::size_t LargestSendBuffer()
{
    std::ifstream file("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t low = 0, initial = 0, largest = 0;
    if (!(file >> low >> initial >> largest)) largest = 0;
    return std::max<std::size_t>(largest, 4 * 1024 * 1024);
}

class UnresponsiveLaneTest : public ServerTest {
protected:
    // A server with this send time-out, and a lane with a small receive buffer that has one sale
    // queued (its notice read).
    std::unique_ptr<PosClient> LaneWithQueuedSale(std::chrono::milliseconds sendTimeout, const std::string& trace)
    {
        TcpIpServerOptions options = TestOptions();
        options.socketTimeout = sendTimeout;
        StartServer(options);
        PosClientOptions laneOptions = ClientOptions();
        laneOptions.receiveBuffer = kSmallReceiveBuffer;
        laneOptions.readTimeout = std::chrono::seconds(20);
        auto lane = std::make_unique<PosClient>(laneOptions);
        EXPECT_TRUE(lane->Connect());
        EXPECT_TRUE(lane->Login());
        EXPECT_TRUE(lane->SendEncryptedRequest(trace, PrePaidSaleBody()));
        PosReply notice;
        EXPECT_TRUE(lane->ReadReply(notice));
        EXPECT_EQ(notice.code, 0);
        EXPECT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 1; }));
        return lane;
    }

    // Plays the processor: the one queued transaction's call failed with this text.
    static void FailQueuedEntry(const std::string& error)
    {
        CTransactionList entries;
        g_transactionQueue.Snapshot(entries);
        ASSERT_EQ(entries.size(), 1u);
        entries.front().m_nQueueState = QS_FAILED;
        entries.front().m_strCommError = error;
        g_transactionQueue.Update(entries.front().m_nQueueId, entries.front());
    }

    // 30000 empty requests (each answered at once with 4010) from a lane that reads none of the
    // replies: the server's sends stall once the buffers are full.
    static void Flood(PosClient& lane) { ASSERT_TRUE(lane.SendRaw(std::string(30000, kEtx))); }
};

// A reply whose send times out ends the connection: the lane, once it reads again, finds every
// frame whole up to the close, and the result that could not be delivered is logged with the
// lane and the request.
TEST_F(UnresponsiveLaneTest, LaneThatStopsReadingLosesItsConnectionNotAFrame)
{
    auto lane = LaneWithQueuedSale(std::chrono::milliseconds(300), "STALLED");
    ASSERT_FALSE(HasFailure());
    Flood(*lane);
    // The session gives up the connection, so it no longer holds a place, and drains.
    ASSERT_TRUE(WaitUntil([&] { return m_server->GetSessionCount() == 0; }, std::chrono::seconds(20)))
        << "the connection stayed open after a send timed out";
    FailQueuedEntry("Server disconnected");
    EXPECT_TRUE(WaitUntil([&] { return m_server->GetConnectionCount() == 0 && g_transactionQueue.GetCount() == 0; }));
    std::string stream;
    ASSERT_TRUE(lane->ReadUntilClose(stream));
    EXPECT_TRUE(FramesAreWhole(stream));
    EXPECT_NE(LogsOfThisTest().find("(\"STALLED\") not delivered to 127.0.0.1:"), std::string::npos);
}

// The stop comes while a result too big for every buffer on the way is half written to a lane
// that stopped reading; the lane then reads again. It sees the rest of that frame and the closing
// replies, or the close, but never 2003 right behind a partial frame.
TEST_F(UnresponsiveLaneTest, LaneWithAFullBufferNeverSeesAFrameAfterAPartialOne)
{
    auto lane = LaneWithQueuedSale(std::chrono::seconds(60), "HUGE");
    ASSERT_FALSE(HasFailure());
    // More than the largest send buffer and the lane's receive buffer together: once it has begun,
    // the send cannot finish while the lane does not read.
    FailQueuedEntry(std::string(LargestSendBuffer() + 2 * 1024 * 1024, 'e'));
    ASSERT_TRUE(WaitUntil([&] { return lane->BytesWaiting() > 0; }));
    std::thread stopper([&] { m_server->Stop(); });
    std::string stream;
    const bool closed = lane->ReadUntilClose(stream);
    stopper.join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(FramesAreWhole(stream));
}

// Brings the loopback device of the calling thread's network namespace up or down.
bool SetLoopback(bool up, std::string& reason)
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool done = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
    if (done) {
        request.ifr_flags = static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
        done = ioctl(s, SIOCSIFFLAGS, &request) == 0;
    }
    if (!done) reason = std::string("cannot switch the loopback device: ") + std::strerror(errno);
    if (s >= 0) close(s);
    return done;
}

// Runs `body` on a thread of its own, in a network namespace of its own whose loopback device the
// test may take down without touching anyone else's traffic. False, with the reason, when no such
// namespace can be made here (not root, or no namespaces in this container).
bool InPrivateNetwork(const std::function<void()>& body, std::string& reason)
{
    bool ran = false;
    std::thread thread([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            reason = std::string("no network namespace of its own: ") + std::strerror(errno);
            return;
        }
        if (!SetLoopback(true, reason)) return;
        ran = true;
        body();
    });
    thread.join();
    return ran;
}

// A lane that lost power or its cable sends no FIN or RST: with its loopback device down, the
// server's probes go unanswered and the connection is dropped long before the idle limit.
TEST_F(UnresponsiveLaneTest, HalfOpenLaneIsDroppedByKeepAlive)
{
    std::string reason;
    const bool ran = InPrivateNetwork([&] {
        TcpIpServerOptions options = TestOptions();
        options.keepAlive.idle = std::chrono::seconds(1);
        options.keepAlive.interval = std::chrono::seconds(1);
        options.keepAlive.probes = 2;
        StartServer(options);
        auto lane = LoggedInClient();
        ASSERT_EQ(m_server->GetSessionCount(), 1);
        std::string why;
        ASSERT_TRUE(SetLoopback(false, why)) << why;
        const bool dropped = WaitUntil([&] { return m_server->GetConnectionCount() == 0; }, std::chrono::seconds(30));
        // The stop wakes its accept thread through the loopback device.
        ASSERT_TRUE(SetLoopback(true, why)) << why;
        EXPECT_TRUE(dropped) << "the half-open connection was kept";
        m_server.reset();
    }, reason);
    if (!ran) GTEST_SKIP() << reason;
}

}  // namespace
}  // namespace server_test
