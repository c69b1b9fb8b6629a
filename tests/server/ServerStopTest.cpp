// Stopping the server with 50 lanes connected: the stop returns, every lane gets its 2003, and no
// connection thread is left behind.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "tests/server/ServerTestSupport.h"

namespace server_test {
namespace {

class ServerStopTest : public ServerTest {};

TEST_F(ServerStopTest, StopWithFiftyLanesEndsEveryConnection)
{
    Log(GetLogger(), "%s", "stop test begins");  // the logger's own thread exists before the ids are taken
    const std::set<int> threadsBefore = ThreadIds();
    StartServer();
    std::vector<std::unique_ptr<PosClient>> inSession;
    std::vector<std::unique_ptr<PosClient>> inLogin;
    for (int i = 0; i < 40; ++i) inSession.push_back(LoggedInClient());
    for (int i = 0; i < 10; ++i) {
        inLogin.push_back(NewClient());
        ASSERT_TRUE(inLogin.back()->ReadGreeting());
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(m_server->GetConnectionCount(), 50);

    EXPECT_EQ(m_server->Stop(), 0);
    EXPECT_EQ(m_server->GetConnectionCount(), 0);
    EXPECT_TRUE(NoThreadsBeyond(threadsBefore));

    for (auto* lanes : {&inSession, &inLogin}) {
        for (auto& client : *lanes) {
            PosReply reply;
            ASSERT_TRUE(client->ReadReply(reply));
            EXPECT_EQ(reply.code, 2003);
        }
    }
    // A lane in session is also told that it is disconnected; a lane in its login is not.
    for (auto& client : inSession) {
        PosReply reply;
        ASSERT_TRUE(client->ReadReply(reply));
        EXPECT_EQ(reply.code, 2004);
        EXPECT_TRUE(client->WaitForClose());
    }
    for (auto& client : inLogin) EXPECT_TRUE(client->WaitForClose());
}

// The destructor returns only after the conversation has ended: the connection's last reply is in
// the log before the line written once the destructor returned, and its thread is gone.
TEST_F(ServerStopTest, DestroyingTheServerWaitsForItsConnections)
{
    Log(GetLogger(), "%s", "destroy test begins");
    const std::set<int> threadsBefore = ThreadIds();
    StartServer();
    auto client = LoggedInClient();
    m_server.reset();
    Log(GetLogger(), "%s", "destroy test: server destroyed");
    EXPECT_TRUE(NoThreadsBeyond(threadsBefore));
    const std::string logs = ReadLogs();
    const std::size_t began = logs.rfind("destroy test begins");
    const std::size_t lastReply = logs.rfind("****Disconnecting****");
    const std::size_t destroyed = logs.rfind("destroy test: server destroyed");
    ASSERT_NE(destroyed, std::string::npos);
    ASSERT_NE(lastReply, std::string::npos);
    EXPECT_GT(lastReply, began);
    EXPECT_LT(lastReply, destroyed) << "the session ended after the destructor returned";
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.code, 2003);
}

}  // namespace
}  // namespace server_test
