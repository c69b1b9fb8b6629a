// One request's whole road through the core: the test client encrypts a request, the record
// decrypts, parses and maps it, a canned processor answer becomes the reply, and the test client
// decrypts that reply into the expected document.
#include <gtest/gtest.h>

#include <string>

#include "RequestRoadFixtures.h"
#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/TransactionRecord.h"

namespace {

class CoreRoundTripTest : public road_test::CryptoFixture {};

TEST_F(CoreRoundTripTest, EncryptedSaleToEncryptedApproval)
{
    road_test::SetMerchantParams(s_workingFolder->Path(), "T100", "key-1");
    const std::uint64_t openedBefore = g_cryptoService.GetSessionKeysOpened();
    CTransactionRecord record;
    record.m_strClientId = "lane-1";
    record.SetRequest(EncryptedRequest("LANE01", road_test::Body(road_test::PrePaidSale()), true));
    ASSERT_EQ(record.m_nKind, RK_TRANSACTION);
    ASSERT_EQ(record.m_nTranCode, 62);

    // The queue's copy goes to the processor and comes back answered.
    CTransactionRecord queued = record;
    ASSERT_TRUE(queued.BuildProcessorRequest());
    EXPECT_EQ(queued.m_strSoapMethod, "Transaction_Sale");
    EXPECT_EQ(queued.m_strSoapParams,
              "<ClientKey>KEY-1</ClientKey><TerminalID>T100</TerminalID><ProgramType>Gift</ProgramType>"
              "<Amount>12.34</Amount><CardNumber>6050110000001234</CardNumber><ServerID>123</ServerID>"
              "<Identifier>100</Identifier>");
    queued.m_strSoapAnswer = road_test::kApprovedSaleAnswer;
    queued.ParseProcessorAnswer();

    const std::string reply = queued.GetReply();
    ASSERT_GE(reply.size(), 6u);
    EXPECT_EQ(reply.substr(0, 5), std::string("\x1C" "200\x02"));
    EXPECT_EQ(reply.back(), kCharETX);
    std::string document;
    ASSERT_TRUE(s_client->DecryptHex(reply.substr(5, reply.size() - 6), document));
    EXPECT_EQ(document, road_test::kApprovedSaleDocument);
    EXPECT_EQ(queued.m_nKind, RK_TRANSACTION);
    // The reply reuses the key that decrypted the request, through the queue's copy: one RSA
    // private-key operation for the whole request.
    EXPECT_EQ(g_cryptoService.GetSessionKeysOpened() - openedBefore, 1u);
}

TEST_F(CoreRoundTripTest, InvalidEncryptedRequestGetsClearErrorReply)
{
    CTransactionRecord record;
    record.SetRequest(EncryptedRequest("LANE05", road_test::Body(road_test::With(road_test::PrePaidSale(), "RefNo", nullptr)), false));
    ASSERT_EQ(record.m_nKind, RK_CLEAR_REPLY);
    const std::string reply = record.BuildErrorReply();
    EXPECT_EQ(reply.substr(0, 5), std::string("\x1C" "000\x02"));
    EXPECT_NE(reply.find("<ZorvikXReturnCode>004025</ZorvikXReturnCode>"), std::string::npos);
    EXPECT_NE(reply.find("<TextResponse>Reference Number Missing.</TextResponse>"), std::string::npos);
    EXPECT_NE(reply.find("<UserTraceData>LANE05</UserTraceData>"), std::string::npos);
}

}  // namespace
