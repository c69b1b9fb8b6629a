// The listening server: start results, the connection limit and its over-limit path, and the client
// ids made from the connection serial numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/Globals.h"
#include "platform/SocketConnectionBase.h"
#include "platform/SocketServerBase.h"
#include "tests/server/ServerTestSupport.h"

namespace server_test {
namespace {

class ListeningServerTest : public ServerTest {};

const char* const kRefused = "REFUSED - Max Connections (Failed)";

// A server whose connection objects cannot be made: their constructor throws, as one does when no
// descriptor is left for its events.
class UnmakeableConnectionServer : public platform::SocketServerBase {
public:
    ~UnmakeableConnectionServer() override
    {
        SetGoingDown();
        StopAccepting();
        WaitForConnections(std::chrono::milliseconds(10));
    }
    std::atomic<int> attempts{0};

protected:
    std::unique_ptr<platform::SocketConnectionBase> CreateInstance() override
    {
        ++attempts;
        throw std::runtime_error("eventfd failed");
    }
    void ReleaseInstance(std::unique_ptr<platform::SocketConnectionBase>) override {}
};

// Such a connection is closed without a conversation, and the process and its server go on.
TEST_F(ListeningServerTest, ConnectionObjectThatCannotBeMadeIsClosedWithoutAConversation)
{
    UnmakeableConnectionServer server;
    ASSERT_EQ(server.Listen("127.0.0.1", 0), 0);
    ASSERT_EQ(server.StartAccepting(), 0);
    PosClientOptions options;
    options.port = server.GetBoundPort();
    for (int i = 0; i < 2; ++i) {
        PosClient client(options);
        ASSERT_TRUE(client.Connect());
        PosReply reply;
        EXPECT_FALSE(client.ReadReply(reply));
        EXPECT_TRUE(client.WaitForClose());
    }
    EXPECT_EQ(server.attempts.load(), 2);
    EXPECT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 0; }));
}

TEST_F(ListeningServerTest, LimitOutsideOneTo32000IsRefusedAndKept)
{
    StartServer();
    const struct {
        int limit;
        int result;
    } cases[] = {{0, -1}, {32001, -1}, {-1, -1}, {32000, 32000}, {1, 1}, {0, -1}, {32001, -1}};
    for (const auto& c : cases) EXPECT_EQ(m_server->SetMaxConnections(c.limit), c.result) << c.limit;
    // The limit in force is still 1: a second connection is over it.
    auto first = LoggedInClient();
    auto second = NewClient();
    ASSERT_TRUE(second->ReadGreeting());
    ASSERT_TRUE(second->SendRaw(second->LoginMessage("AB")));
    EXPECT_TRUE(NextReplyIs(*second, 2006, "Error", kRefused));
}

TEST_F(ListeningServerTest, PortInUseOrAddressNotLocalGives3)
{
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    socklen_t length = sizeof local;
    getsockname(busy, reinterpret_cast<sockaddr*>(&local), &length);

    TcpIpServerOptions inUse = TestOptions();
    inUse.port = ntohs(local.sin_port);
    EXPECT_EQ(CTcpIpServer(inUse).Start(), 3);
    TcpIpServerOptions notLocal = TestOptions();
    notLocal.listenAddress = "192.0.2.1";
    EXPECT_EQ(CTcpIpServer(notLocal).Start(), 3);
    TcpIpServerOptions notAnAddress = TestOptions();
    notAnAddress.listenAddress = "localhost:1";
    EXPECT_EQ(CTcpIpServer(notAnAddress).Start(), 3);
    close(busy);
}

TEST_F(ListeningServerTest, StartAcceptingTwiceGives1)
{
    StartServer();
    EXPECT_EQ(m_server->StartAccepting(), 1);
    EXPECT_EQ(m_server->Stop(), 0);
    EXPECT_EQ(m_server->Stop(), 0);
}

// 200 live connections are served; the next one logs in fully, then gets 2006 (or 2010 for a
// wrong answer); once one leaves, a new connection is served again.
TEST_F(ListeningServerTest, The201stConnectionIsOverTheLimit)
{
    StartServer();
    std::vector<std::unique_ptr<PosClient>> lanes;
    for (int i = 0; i < CTcpIpServer::kMaxConnections; ++i) {
        lanes.push_back(LoggedInClient());
        ASSERT_FALSE(HasFailure()) << "lane " << i;
    }
    ASSERT_EQ(m_server->GetConnectionCount(), CTcpIpServer::kMaxConnections);

    auto right = NewClient();
    ASSERT_TRUE(right->ReadGreeting());
    ASSERT_TRUE(right->SendRaw(right->LoginMessage("ABCD")));
    EXPECT_TRUE(NextReplyIs(*right, 2006, "Error", kRefused));
    EXPECT_TRUE(right->WaitForClose());

    auto wrong = NewClient();
    ASSERT_TRUE(wrong->ReadGreeting());
    ASSERT_TRUE(wrong->SendRaw("\x1E" "00\x1F\x11" "AB\x12\x03"));
    EXPECT_TRUE(NextReplyIs(*wrong, 2010, "Error", "Password Failed!(Challenge/Response) -- Disconnecting."));
    EXPECT_TRUE(wrong->WaitForClose());

    lanes.pop_back();
    ASSERT_TRUE(WaitUntil([&] { return m_server->GetConnectionCount() == CTcpIpServer::kMaxConnections - 1; }));
    auto again = LoggedInClient();
    EXPECT_FALSE(HasFailure());
}

// Linux hands a closed descriptor to the next connection at once; the client id must not follow it.
TEST_F(ListeningServerTest, EveryConnectionHasItsOwnClientId)
{
    StartServer();
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        auto client = LoggedInClient();
        ASSERT_TRUE(client->SendEncryptedRequest("LANE", PrePaidSaleBody()));
        PosReply reply;
        ASSERT_TRUE(client->ReadReply(reply));
        ASSERT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 1; }));
        CTransactionList entries;
        g_transactionQueue.Snapshot(entries);
        ASSERT_EQ(entries.size(), 1u);
        const std::string id = entries.front().m_strClientId;
        EXPECT_TRUE(std::regex_match(id, std::regex(R"(127\.0\.0\.1:\d{4,})"))) << id;
        ids.insert(id);
        // The lane leaves; its unanswered entry goes once the drain time has passed.
        client->Close();
        ASSERT_TRUE(WaitUntil([&] {
            m_clock.Advance(std::chrono::seconds(301));
            return m_server->GetConnectionCount() == 0 && g_transactionQueue.GetCount() == 0;
        }));
    }
    EXPECT_EQ(ids.size(), 3u);
}

}  // namespace
}  // namespace server_test
