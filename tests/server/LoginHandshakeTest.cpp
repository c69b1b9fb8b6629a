// The login handshake over loopback with the test point-of-sale client: the greeting, every login
// reply code with its edge cases, and the first encrypted request after a verified login.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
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
const char* const kGoingOffline = "System going off line - please try again later...";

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

// The login wait is an hour: every reply here comes at the message's ETX, not at the wait's end.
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

struct SilenceCase {
    const char* name;
    std::chrono::milliseconds loginWait;
    std::chrono::milliseconds socketTimeout;
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class LoginSilenceTest : public ServerTest, public testing::WithParamInterface<SilenceCase> {};

// A lane that sends nothing is cut off by the login wait, with 2002, and never by the socket
// time-outs, even when these are the shorter.
TEST_P(LoginSilenceTest, SilenceUntilTheLoginWaitEndsGets2002)
{
    TcpIpServerOptions options = TestOptions();
    options.loginWait = GetParam().loginWait;
    options.socketTimeout = GetParam().socketTimeout;
    StartServer(options);
    auto client = NewClient();
    ASSERT_TRUE(client->ReadGreeting());
    EXPECT_TRUE(NextReplyIs(*client, 2002, "Error", "Login Failed! -- Disconnecting."));
    EXPECT_TRUE(client->WaitForClose());
    // The logged copy reads "Warning" where the lane was sent "Error".
    EXPECT_NE(ReadLogs().find("<CmdStatus>Warning</CmdStatus>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Waits, LoginSilenceTest,
                         testing::Values(SilenceCase{"SocketTimeoutLonger", std::chrono::milliseconds(200),
                                                     std::chrono::seconds(5)},
                                         SilenceCase{"SocketTimeoutShorter", std::chrono::milliseconds(300),
                                                     std::chrono::milliseconds(30)}),
                         [](const testing::TestParamInfo<SilenceCase>& info) { return info.param.name; });

// A lane that vanishes during the wait still gets its 2002 attempt, which fails and is logged so.
TEST_F(LoginHandshakeTest, LaneVanishingDuringTheWaitGetsAFailed2002)
{
    StartServer();
    auto client = NewClient();
    ASSERT_TRUE(client->ReadGreeting());
    client->Abort();
    ASSERT_TRUE(WaitUntil([&] { return m_server->GetConnectionCount() == 0; }));
    // The logged reply spans lines (the document's CR LF); its entry ends with the send's outcome.
    const std::string logs = ReadLogs();
    bool failed2002 = false;
    for (std::size_t at = logs.find("Login Failed! -- Disconnecting."); !failed2002 && at != std::string::npos;
         at = logs.find("Login Failed! -- Disconnecting.", at + 1)) {
        const std::size_t sentTo = logs.find("] sent to ", at);
        const std::size_t end = logs.find('\n', sentTo);
        if (sentTo == std::string::npos || end == std::string::npos) break;
        failed2002 = logs.substr(sentTo, end - sentTo).find(" ** FAILED ** ") != std::string::npos;
    }
    EXPECT_TRUE(failed2002);
}

// A login message may fill the 32767-byte buffer and still be judged at its ETX; one byte more
// without an ETX ends the wait with 2010.
TEST_F(LoginHandshakeTest, LoginMessageUpToTheBufferIsJudgedBeyondItRefused)
{
    StartServer();
    auto full = NewClient();
    ASSERT_TRUE(full->ReadGreeting());
    std::string message = full->LoginMessage("AB");
    message.pop_back();  // the ETX goes on its own
    message.resize(32767, 'x');
    ASSERT_TRUE(full->SendRaw(message));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(full->SendRaw(ETX));
    PosReply reply;
    ASSERT_TRUE(full->ReadReply(reply));
    EXPECT_EQ(reply.code, 2000);

    auto over = NewClient();
    ASSERT_TRUE(over->ReadGreeting());
    ASSERT_TRUE(over->SendRaw(RS + std::string(32767, 'A')));
    EXPECT_TRUE(NextReplyIs(*over, 2010, "Error", kChallengeFailed));
    EXPECT_TRUE(over->WaitForClose());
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
    EXPECT_TRUE(NextReplyIs(*client, 2003, "Error", kGoingOffline));
    EXPECT_TRUE(client->WaitForClose());
}

TEST_F(LoginHandshakeTest, ConnectWhileGoingDownGets2003WithoutGreeting)
{
    StartServer();
    m_server->SetGoingDown();
    auto client = NewClient();
    EXPECT_TRUE(NextReplyIs(*client, 2003, "Error", kGoingOffline));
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
