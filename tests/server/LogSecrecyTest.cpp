// Card data and key material never reach the log or a reply's echo, whatever shape of request a
// lane sends: malformed bodies, frames that cannot be decrypted, requests of the full 32767 bytes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "server/RequestLogMask.h"
#include "tests/server/ServerTestSupport.h"

namespace server_test {
namespace {

const std::string FS = "\x1C", STX = "\x02", ETX = "\x03", DC1 = "\x11", DC2 = "\x12";

// Card data of this suite alone, so that a find in the whole process log is about these cases.
std::string CardItems(const std::string& separator)
{
    return "AcctNo=6050229999998765" + separator + "ExpDate=0931" + separator + "CVVData=864" + separator +
           "PINBlock=F1E2D3C4B5A69788" + separator + "Memo=x";
}

const std::vector<std::string> kSecrets = {"605022999999", "ExpDate=0931", "CVVData=864", "F1E2D3C4B5A69788",
                                           "C0FFEE00C0FFEE01", "D00DFEEDD00DFEED"};

struct SecrecyCase {
    const char* name;
    std::string request;  // without its ETX
    int code;
    std::string trace;
};

void PrintTo(const SecrecyCase& c, std::ostream* os) { *os << c.name; }

std::vector<SecrecyCase> Cases()
{
    return {
        {"BodyWithoutFs", "TStream=Transaction|" + CardItems("|"), 4010, "TStream=Transaction|AcctNo=XXXXXXXXX9998"},
        {"CardDataFirstWithoutFs", CardItems("|"), 4010, "AcctNo=" + std::string(29, 'X') + "|CVV"},
        {"FsWithoutStx", "LANE" + FS + "2" + CardItems(FS), 4010, "LANE"},
        {"ClearFrame", "LANE" + FS + "000" + STX + CardItems(FS), 4005, "LANE"},
        {"FrameThatCannotBeDecrypted", "LANE" + FS + "200" + STX + "C0FFEE00C0FFEE01" + DC1 + "D00DFEEDD00DFEED" + DC2,
         4011, "LANE"},
        {"KeyBlocksInTheTrace", "A" + DC1 + "D00DFEEDD00DFEED" + DC2 + "B" + FS + "E00" + STX + "x", 4004,
         "A" + DC1 + "D00DFEEDD00DFEED" + DC2 + "B"},
    };
}

class LogSecrecyTest : public ServerTest, public testing::WithParamInterface<SecrecyCase> {};

TEST_P(LogSecrecyTest, NeitherTheLogNorTheEchoHoldsCardData)
{
    const SecrecyCase& c = GetParam();
    StartServer();
    auto client = LoggedInClient();
    ASSERT_TRUE(client->SendRaw(c.request + ETX));
    PosReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.code, c.code);
    EXPECT_EQ(reply.trace, c.trace);
    const std::string logs = ReadLogs();
    for (const std::string& secret : kSecrets) EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
}

INSTANTIATE_TEST_SUITE_P(Requests, LogSecrecyTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SecrecyCase>& info) { return info.param.name; });

// A stream of full-size requests adds only capped copies to the log: the request line and its
// reply line each stay within the cap.
TEST_F(ServerTest, FullSizeRequestsAreLoggedCapped)
{
    StartServer();
    auto client = LoggedInClient();
    const std::size_t before = ReadLogs().size();
    const int requests = 20;
    for (int i = 0; i < requests; ++i) {
        ASSERT_TRUE(client->SendRaw("LANE" + FS + "0" + std::string(32760, 'q') + ETX));
        PosReply reply;
        ASSERT_TRUE(client->ReadReply(reply));
        ASSERT_EQ(reply.code, 4010);
    }
    const std::size_t grown = ReadLogs().size() - before;
    EXPECT_LT(grown, static_cast<std::size_t>(requests) * 2 * (kMaxLoggedText + 200));
}

}  // namespace
}  // namespace server_test
