// The login handshake over loopback with the test point-of-sale client: the greeting, every login
// reply code with its edge cases, and the first encrypted request after a verified login.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "tests/server/ServerTestSupport.h"

namespace server_test {
namespace {

const std::string RS = "\x1E", US = "\x1F", DC1 = "\x11", DC2 = "\x12", ETX = "\x03";

class LoginHandshakeTest : public ServerTest {};

TEST_F(LoginHandshakeTest, FullLoginThenEncryptedRequestGetsTheQueuedNotice)
{
    StartServer();
    auto client = NewClient();
    ASSERT_TRUE(client->Login("00112233445566778899AABBCCDDEEFF"));
    ASSERT_TRUE(client->SendEncryptedRequest("LANE01", PrePaidSaleBody()));
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.frameType, '0');
    EXPECT_EQ(reply.code, 0);
    EXPECT_EQ(reply.status, "Success");
    EXPECT_EQ(reply.text, "Queued:045:000");
    EXPECT_EQ(reply.trace, "LANE01");
    ASSERT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 1; }));
    CTransactionList entries;
    g_transactionQueue.Snapshot(entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().m_nQueueState, QS_QUEUED);
    EXPECT_EQ(entries.front().m_nKind, RK_TRANSACTION);
    EXPECT_EQ(entries.front().m_strAcctNo, "6050110000001234");
}

TEST_F(LoginHandshakeTest, GreetingCarriesPublicKeyTextAndAFreshChallenge)
{
    StartServer();
    auto first = NewClient();
    auto second = NewClient();
    ASSERT_TRUE(first->ReadGreeting());
    ASSERT_TRUE(second->ReadGreeting());
    EXPECT_EQ(first->Challenge().size(), 16u);
    EXPECT_NE(first->Challenge(), second->Challenge());
}

// How the client builds its login message from what the greeting gave it.
enum class Message {
    Right,
    NoRs,
    LowerCaseAnswer,
    WrongAnswer,
    NoLoginData,
    PasswordWithNothingBefore,
    EmptyPasswordEtxFirst,
};

struct LoginCase {
    const char* name;
    std::string usePassword;  // merchant parameter 3
    std::string password;     // merchant parameter 4
    Message message;
    std::string loginData;
    std::string sentPassword;
    int code;
    std::string text;
    bool echoEmpty;  // for 2000: RS directly followed by US
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

std::string BuildMessage(const PosClient& client, const LoginCase& c)
{
    std::string answer = client.ChallengeAnswer();
    const std::string data = DC1 + c.loginData + DC2;
    switch (c.message) {
    case Message::Right:
        return client.LoginMessage(c.loginData, c.sentPassword);
    case Message::NoRs:
        return answer + US + data + ETX;
    case Message::LowerCaseAnswer:
        for (char& ch : answer) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return RS + answer + US + data + ETX;
    case Message::WrongAnswer:
        answer[0] = answer[0] == '0' ? '1' : '0';
        return RS + answer + US + data + ETX;
    case Message::NoLoginData:
        return RS + answer + US + c.sentPassword + ETX;
    case Message::PasswordWithNothingBefore:
        return c.sentPassword + ETX + RS + answer + US + data;
    case Message::EmptyPasswordEtxFirst:
        return ETX + RS + answer + US + data;
    }
    return "";
}

const char* const kVerified = "Login Verified.";
const char* const kClientServerFailed = "Password Failed!(Client/Server) -- Disconnecting.";
const char* const kChallengeFailed = "Password Failed!(Challenge/Response) -- Disconnecting.";
const char* const kUpgrade = "Requires ZorvikClientX Upgrade to 3.xx or Above. - Failed! -- Disconnecting.";

std::vector<LoginCase> Cases()
{
    const std::string data = "0123456789ABCDEF";
    return {
        {"Verified", "N", "", Message::Right, data, "", 2000, kVerified, false},
        {"NoRs", "N", "", Message::NoRs, data, "", 2010, kChallengeFailed, false},
        {"LowerCaseAnswer", "N", "", Message::LowerCaseAnswer, data, "", 2010, kChallengeFailed, false},
        {"WrongAnswer", "N", "", Message::WrongAnswer, data, "", 2010, kChallengeFailed, false},
        {"NoLoginData", "N", "", Message::NoLoginData, data, "", 2020, kUpgrade, false},
        {"PasswordRight", "Y", "Pass#1", Message::Right, data, "Pass#1", 2000, kVerified, false},
        {"PasswordWrong", "Y", "Pass#1", Message::Right, data, "pass#1", 2009, kClientServerFailed, false},
        {"PasswordMissing", "Y", "Pass#1", Message::Right, data, "", 2009, kClientServerFailed, false},
        {"PasswordWithNothingBefore", "Y", "Pass#1", Message::PasswordWithNothingBefore, data, "Pass#1", 2009,
         kClientServerFailed, false},
        {"LowerCaseYIsNoPasswordRule", "y", "Pass#1", Message::Right, data, "", 2000, kVerified, false},
        {"EmptyPasswordAccepted", "Y", "", Message::Right, data, "", 2000, kVerified, false},
        {"EmptyPasswordEtxFirst", "Y", "", Message::EmptyPasswordEtxFirst, data, "", 2009, kClientServerFailed, false},
        {"OddLoginDataEmptyEcho", "N", "", Message::Right, "ABC", "", 2000, kVerified, true},
        {"LongLoginDataEmptyEcho", "N", "", Message::Right, std::string(512, 'A'), "", 2000, kVerified, true},
    };
}

class LoginReplyTest : public ServerTest, public testing::WithParamInterface<LoginCase> {};

TEST_P(LoginReplyTest, ReplyCodeAndText)
{
    const LoginCase& c = GetParam();
    SetPasswordRule(c.usePassword, c.password);
    StartServer();
    auto client = NewClient();
    ASSERT_TRUE(client->ReadGreeting());
    ASSERT_TRUE(client->SendRaw(BuildMessage(*client, c)));
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.frameType, '0');
    EXPECT_EQ(reply.code, c.code);
    EXPECT_EQ(reply.status, c.code == 2000 ? "Success" : "Error");
    EXPECT_EQ(reply.trace, "");
    if (c.code != 2000) {
        EXPECT_EQ(reply.text, c.text);
        EXPECT_TRUE(client->WaitForClose());
        return;
    }
    EXPECT_EQ(reply.text.rfind(c.text, 0), 0u) << reply.text;
    if (c.echoEmpty) {
        EXPECT_EQ(reply.text, std::string(kVerified) + RS + US);
    } else {
        std::vector<std::uint8_t> echo, sent;
        ASSERT_TRUE(client->DecryptEcho(reply.text, echo));
        ASSERT_TRUE(PosClientCrypto::FromHex(c.loginData, sent));
        EXPECT_EQ(echo, sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginReplyTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

TEST_F(LoginHandshakeTest, MessageSplitOverSeveralSendsIsJudgedAtItsEtx)
{
    StartServer();
    auto client = NewClient();
    ASSERT_TRUE(client->ReadGreeting());
    const std::string message = client->LoginMessage("ABCD");
    for (std::size_t at = 0; at < message.size(); at += 7) {
        ASSERT_TRUE(client->SendRaw(message.substr(at, 7)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.code, 2000);
}

TEST_F(LoginHandshakeTest, SilenceUntilTheLoginWaitEndsGets2002)
{
    TcpIpServerOptions options = TestOptions();
    options.loginWait = std::chrono::milliseconds(200);
    StartServer(options);
    auto client = NewClient();
    ASSERT_TRUE(client->ReadGreeting());
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.code, 2002);
    EXPECT_EQ(reply.status, "Error");
    EXPECT_EQ(reply.text, "Login Failed! -- Disconnecting.");
    EXPECT_TRUE(client->WaitForClose());
    // The logged copy reads "Warning" where the lane was sent "Error".
    EXPECT_NE(ReadLogs().find("<CmdStatus>Warning</CmdStatus>"), std::string::npos);
}

TEST_F(LoginHandshakeTest, LoginMessageOverTheBufferWithoutEtxGets2010)
{
    StartServer();
    auto client = NewClient();
    ASSERT_TRUE(client->ReadGreeting());
    ASSERT_TRUE(client->SendRaw(RS + std::string(32768, 'A')));
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.code, 2010);
    EXPECT_TRUE(client->WaitForClose());
}

// The receive wait is far longer than the client's read bound: only the going-down event's wake-up
// can bring the 2003 in time.
TEST_F(LoginHandshakeTest, GoingDownWhileWaitingGets2003)
{
    TcpIpServerOptions options = TestOptions();
    options.receiveWait = std::chrono::hours(1);
    StartServer(options);
    auto client = NewClient();
    ASSERT_TRUE(client->ReadGreeting());
    m_server->SetGoingDown();
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.code, 2003);
    EXPECT_EQ(reply.text, "System going off line - please try again later...");
    EXPECT_TRUE(client->WaitForClose());
}

TEST_F(LoginHandshakeTest, ConnectWhileGoingDownGets2003WithoutGreeting)
{
    StartServer();
    m_server->SetGoingDown();
    auto client = NewClient();
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.code, 2003);
    EXPECT_TRUE(client->WaitForClose());
}

// Without a usable challenge the clear digits (all zero, as sent) would pass as the answer.
TEST_F(LoginHandshakeTest, ChallengeThatCouldNotBeDrawnRefusesTheLogin)
{
    StartServer();
    g_cryptoService.StopCrypto();
    auto client = NewClient();
    const bool greeted = client->ReadGreeting();
    std::string clearDigits;
    for (std::uint8_t byte : client->Challenge()) clearDigits += PosClientCrypto::ToHex({byte});
    PosReply reply;
    const bool sent = client->SendRaw(RS + clearDigits + US + DC1 + "AB" + DC2 + ETX);
    const bool replied = sent && client->ReadReply(reply);
    ASSERT_TRUE(g_cryptoService.StartCrypto());
    ASSERT_TRUE(greeted);
    EXPECT_EQ(clearDigits, std::string(32, '0'));
    ASSERT_TRUE(replied);
    EXPECT_EQ(reply.code, 2010);
}

}  // namespace
}  // namespace server_test
