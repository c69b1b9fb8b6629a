// The test point-of-sale client's reading of reply documents: a malformed reply is refused as such
// (the read answers false), so that a server fault fails the test instead of ending the process.
#include "tools/common/PosClient.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Document(const std::string& code)
{
    return "<?xml version=\"1.0\"?>\r\n<RStream>\r\n<CmdResponse>\r\n<ResponseOrigin>Server</ResponseOrigin>\r\n"
           "<ZorvikXReturnCode>" + code + "</ZorvikXReturnCode>\r\n<CmdStatus>Error</CmdStatus>\r\n"
           "<TextResponse>t</TextResponse>\r\n<UserTraceData>u</UserTraceData>\r\n</CmdResponse>\r\n</RStream>\r\n";
}

TEST(PosClientTest, ReturnCodeMustBeSixDigits)
{
    const struct {
        const char* code;
        bool accepted;
        int value;
    } cases[] = {{"002004", true, 2004}, {"000000", true, 0}, {"00200x", false, -1}, {"abcdef", false, -1},
                 {"  2004", false, -1},  {"02004", false, -1}};
    for (const auto& c : cases) {
        PosReply reply;
        EXPECT_EQ(PosClient::ParseDocument(Document(c.code), reply), c.accepted) << c.code;
        EXPECT_EQ(reply.code, c.value) << c.code;
    }
    PosReply reply;
    EXPECT_FALSE(PosClient::ParseDocument("<ZorvikXReturnCode>002004</ZorvikXReturnCode>", reply));
}

}  // namespace
