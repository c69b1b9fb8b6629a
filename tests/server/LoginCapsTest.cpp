// Connections that never log in cannot crowd out the lanes: only verified sessions take one of the
// places, logins under way are capped in total and per source address (beyond, 2006 and closed at
// once), and failed logins from one address make its next logins wait, longer with each failure.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/LoginThrottle.h"
#include "tests/server/ServerTestSupport.h"

namespace server_test {
namespace {

int DescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A socket that connects from a loopback address and then says nothing.
class SilentSocket {
public:
    SilentSocket(const std::string& from, int port) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        m_connected = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                      connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~SilentSocket()
    {
        if (m_fd >= 0) close(m_fd);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    bool Connected() const { return m_connected; }

private:
    int m_fd;
    bool m_connected = false;
};

class LoginCapsTest : public ServerTest {
protected:
    std::unique_ptr<PosClient> ClientFrom(const std::string& address, std::chrono::milliseconds readTimeout = std::chrono::seconds(10))
    {
        PosClientOptions options = ClientOptions();
        options.sourceAddress = address;
        options.readTimeout = readTimeout;
        auto client = std::make_unique<PosClient>(options);
        EXPECT_TRUE(client->Connect());
        return client;
    }

    void Flood(std::vector<std::unique_ptr<SilentSocket>>& sockets, const std::string& from, int count)
    {
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<SilentSocket>(from, m_server->GetBoundPort()));
            ASSERT_TRUE(sockets.back()->Connected()) << i;
        }
    }
};

// 600 silent sockets from one address hold only its per-address share of logins, the rest are closed
// at accept without a thread; silent sockets from many addresses stop at the total cap. Threads and
// descriptors stay within what the caps allow, and a lane from elsewhere still logs in.
TEST_F(LoginCapsTest, SilentFloodKeepsWithinTheCapsAndALaneStillLogsIn)
{
    constexpr int kTotal = 24, kPerAddress = 8, kFlood = 600;
    TcpIpServerOptions options = TestOptions();
    options.maxLoginsInProgress = kTotal;
    options.maxLoginsPerAddress = kPerAddress;
    StartServer(options);
    const int threadsBefore = ThreadCount();
    const int descriptorsBefore = DescriptorCount();

    std::vector<std::unique_ptr<SilentSocket>> flood;
    Flood(flood, "127.0.0.1", kFlood);
    ASSERT_TRUE(WaitUntil([&] { return m_server->GetRefusedCount() == kFlood - kPerAddress; }))
        << m_server->GetRefusedCount();
    EXPECT_EQ(m_server->GetLoginCount(), kPerAddress);
    for (int host = 2; host <= 5; ++host) Flood(flood, "127.0.0." + std::to_string(host), kPerAddress);
    ASSERT_TRUE(WaitUntil([&] { return m_server->GetRefusedCount() == kFlood + 4 * kPerAddress - kTotal; }))
        << m_server->GetRefusedCount();
    EXPECT_EQ(m_server->GetLoginCount(), kTotal);
    // One thread and two descriptors (socket and event) per login under way; the flood's own
    // client sockets are this process's too.
    EXPECT_LE(ThreadCount(), threadsBefore + kTotal + 1);
    EXPECT_LE(DescriptorCount(), descriptorsBefore + static_cast<int>(flood.size()) + 2 * kTotal + 4);
    EXPECT_NE(ReadLogs().find("refused at once with 2006: too many logins in progress from it"), std::string::npos);

    flood.resize(kFlood);  // the many-address sockets leave; the one-address flood stays
    ASSERT_TRUE(WaitUntil([&] { return m_server->GetLoginCount() == kPerAddress; }));
    auto lane = ClientFrom("127.0.0.9");
    EXPECT_TRUE(lane->Login());
    EXPECT_EQ(m_server->GetSessionCount(), 1);
}

struct CapCase {
    const char* name;
    int total;       // logins in progress at most
    int perAddress;  // ... from one address
    std::vector<std::string> silentFrom;  // where the logins that fill the cap come from
    std::string laneFrom;
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

std::vector<CapCase> CapCases()
{
    return {
        // The defaults: 16 logins from one address, the 17th from it is refused.
        {"SeventeenthFromOneAddress", 200, 16, std::vector<std::string>(16, "127.0.0.20"), "127.0.0.20"},
        {"BeyondTheTotal", 4, 16, {"127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24"}, "127.0.0.25"},
    };
}

class LoginCapReplyTest : public LoginCapsTest, public testing::WithParamInterface<CapCase> {};

// A lane beyond a cap is told at once that the server is busy, not left to guess from a silent
// close: 2006 in place of the greeting, then the close.
TEST_P(LoginCapReplyTest, ConnectionBeyondACapGets2006AndIsClosed)
{
    const CapCase& c = GetParam();
    TcpIpServerOptions options = TestOptions();
    options.maxLoginsInProgress = c.total;
    options.maxLoginsPerAddress = c.perAddress;
    StartServer(options);
    std::vector<std::unique_ptr<SilentSocket>> silent;
    for (const std::string& from : c.silentFrom) Flood(silent, from, 1);
    ASSERT_TRUE(WaitUntil([&] { return m_server->GetLoginCount() == static_cast<int>(c.silentFrom.size()); }));
    auto lane = ClientFrom(c.laneFrom);
    EXPECT_TRUE(NextReplyIs(*lane, 2006, "Error", "REFUSED - Max Connections (Failed)"));
    EXPECT_TRUE(lane->WaitForClose());
    EXPECT_EQ(m_server->GetRefusedCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Caps, LoginCapReplyTest, testing::ValuesIn(CapCases()),
                         [](const testing::TestParamInfo<CapCase>& info) { return info.param.name; });

// Logins under way do not count toward the session limit: with two places, two lanes are served
// while silent connections wait in their login.
TEST_F(LoginCapsTest, OnlyVerifiedSessionsTakeThePlaces)
{
    StartServer();
    m_server->SetMaxConnections(2);
    std::vector<std::unique_ptr<SilentSocket>> silent;
    Flood(silent, "127.0.0.3", 5);
    ASSERT_TRUE(WaitUntil([&] { return m_server->GetLoginCount() == 5; }));
    auto first = ClientFrom("127.0.0.4");
    auto second = ClientFrom("127.0.0.5");
    EXPECT_TRUE(first->Login());
    EXPECT_TRUE(second->Login());
    auto third = ClientFrom("127.0.0.6");
    ASSERT_TRUE(third->ReadGreeting());
    ASSERT_TRUE(third->SendRaw(third->LoginMessage("ABCD")));
    EXPECT_TRUE(NextReplyIs(*third, 2006, "Error", "REFUSED - Max Connections (Failed)"));
    EXPECT_EQ(m_server->GetSessionCount(), 2);
}

// Each failed login from an address makes its next login wait before the greeting; the failures are
// counted in the log, a lane from another address is not held up, and the wait ends with its time.
TEST_F(LoginCapsTest, FailedLoginsDelayTheNextLoginFromTheSameAddress)
{
    TcpIpServerOptions options = TestOptions();
    options.loginFailureDelay = std::chrono::seconds(20);
    options.loginFailureDelayMax = std::chrono::minutes(10);
    StartServer(options);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) m_clock.Advance(std::chrono::seconds(20 << (i - 1)));  // the wait after the last failure
        auto wrong = ClientFrom("127.0.0.7");
        ASSERT_TRUE(wrong->ReadGreeting()) << i;
        ASSERT_TRUE(wrong->SendRaw("\x1E" "00\x1F\x11" "AB\x12\x03"));
        ASSERT_TRUE(NextReplyIs(*wrong, 2010, "Error", "Password Failed!(Challenge/Response) -- Disconnecting."));
    }
    EXPECT_NE(ReadLogs().find("Failed login 3 in a row from 127.0.0.7; its next login waits 80000 ms"), std::string::npos);
    auto waiting = ClientFrom("127.0.0.7", std::chrono::milliseconds(500));
    EXPECT_FALSE(waiting->ReadGreeting()) << "greeted before the delay";
    auto other = ClientFrom("127.0.0.8");
    EXPECT_TRUE(other->Login());
    m_clock.Advance(std::chrono::seconds(80));
    EXPECT_TRUE(waiting->Login());
}

struct DelayCase {
    const char* name;
    int failures;
    long long delayMs;
};

class LoginThrottleDelayTest : public testing::TestWithParam<DelayCase> {};

TEST_P(LoginThrottleDelayTest, DoublesUpToTheCeiling)
{
    CLoginThrottle::Options options;
    options.firstDelay = std::chrono::milliseconds(500);
    options.maxDelay = std::chrono::milliseconds(30000);
    const CLoginThrottle throttle(options, [] { return std::chrono::steady_clock::time_point{}; });
    EXPECT_EQ(throttle.DelayAfter(GetParam().failures).count(), GetParam().delayMs);
}

INSTANTIATE_TEST_SUITE_P(Failures, LoginThrottleDelayTest,
                         testing::Values(DelayCase{"None", 0, 0}, DelayCase{"First", 1, 500}, DelayCase{"Second", 2, 1000},
                                         DelayCase{"Seventh", 7, 30000}, DelayCase{"Many", 1000, 30000}),
                         [](const testing::TestParamInfo<DelayCase>& info) { return info.param.name; });

// The table forgets a quiet address and a verified one, and never holds more addresses than its size.
TEST(LoginThrottleTest, ForgetsAndStaysWithinItsSize)
{
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    CLoginThrottle::Options options;
    options.maxAddresses = 3;
    CLoginThrottle throttle(options, [&] { return now; });
    EXPECT_EQ(throttle.RecordFailure("a"), 1);
    EXPECT_EQ(throttle.RecordFailure("a"), 2);
    EXPECT_EQ(throttle.AllowedAt("a"), now + std::chrono::milliseconds(1000));
    throttle.RecordSuccess("a");
    EXPECT_EQ(throttle.AllowedAt("a"), now);
    for (const char* address : {"b", "c", "d", "e", "f"}) {
        throttle.RecordFailure(address);
        now += std::chrono::seconds(1);
    }
    EXPECT_EQ(throttle.TrackedCount(), 3u);
    EXPECT_EQ(throttle.AllowedAt("b"), now) << "the oldest went first";
    now += options.forgetAfter + std::chrono::seconds(1);
    EXPECT_EQ(throttle.RecordFailure("f"), 1) << "a quiet spell starts afresh";
}

}  // namespace
}  // namespace server_test
