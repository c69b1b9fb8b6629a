// Reply documents: the short CmdResponse document, the return-code table, card masking, the
// approval/decline document with its TranResponse block (golden bytes), and the final framing by
// record kind with the clear 4020 fallback when the reply cannot be encrypted.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "RequestRoadFixtures.h"
#include "core/CmdResponse.h"
#include "core/TransactionRecord.h"

namespace {

using road_test::Body;
using road_test::kApprovedSaleAnswer;
using road_test::kApprovedSaleDocument;

std::string ClearFrame(const std::string& payload) { return std::string("\x1C" "000\x02") + payload + "\x03"; }

TEST(CmdResponseTest, ShortDocumentGolden)
{
    CCmdResponse response;
    const std::string document = response.Build(0, "S", "Welcome", "");
    EXPECT_EQ(document,
              "<?xml version=\"1.0\"?>\r\n"
              "<RStream>\r\n"
              "\t<CmdResponse>\r\n"
              "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
              "\t\t<ZorvikXReturnCode>000000</ZorvikXReturnCode>\r\n"
              "\t\t<CmdStatus>Success</CmdStatus>\r\n"
              "\t\t<TextResponse>Welcome</TextResponse>\r\n"
              "\t\t<UserTraceData></UserTraceData>\r\n"
              "\t</CmdResponse>\r\n"
              "</RStream>\r\n");
    const std::string fragment = CCmdResponse().BuildFragment(0, "S", "Welcome", "");
    EXPECT_EQ(document, std::string("<?xml version=\"1.0\"?>\r\n<RStream>\r\n") + fragment + "</RStream>\r\n");
}

TEST(CmdResponseTest, DefaultsAndStatusWords)
{
    const CCmdResponse fresh;
    EXPECT_EQ(fresh.m_strResponseOrigin, "Server");
    EXPECT_EQ(fresh.m_strReturnCode, "999999");
    EXPECT_EQ(fresh.m_strCmdStatus, "Error");
    EXPECT_EQ(fresh.m_strTextResponse, "Unknown Error");
    const struct {
        const char* letter;
        const char* word;
    } cases[] = {{"A", "Approved"}, {"D", "Declined"}, {"S", "Success"}, {"E", "Error"}, {"Q", "Error"}, {"", "Error"},
                 {"a", "Error"}};
    for (const auto& c : cases) {
        CCmdResponse response;
        response.BuildFragment(2001, c.letter, "t", "x");
        EXPECT_EQ(response.m_strCmdStatus, c.word) << '"' << c.letter << '"';
        EXPECT_EQ(response.m_strReturnCode, "002001");
    }
}

TEST(CmdResponseTest, FrameAndMasks)
{
    EXPECT_EQ(FrameClientMessage("ABC", true), std::string("\x1C" "200\x02" "ABC\x03"));
    EXPECT_EQ(FrameClientMessage("", false), std::string("\x1C" "000\x02\x03"));
    EXPECT_EQ(MaskAccountNumber("6050110000001234"), "XXXXXXXXXXXX1234");
    EXPECT_EQ(MaskAccountNumber("12345"), "X2345");
    EXPECT_EQ(MaskAccountNumber("1234"), "1234");
    EXPECT_EQ(MaskAccountNumber("123"), "123");
    EXPECT_EQ(MaskAll("1230"), "XXXX");
    EXPECT_EQ(MaskAll(""), "");
}

struct ReturnCodeCase {
    int code;
    const char* commError;
    const char* returnCode;
    const char* text;
};

TEST(ReturnCodeTableTest, CodesAndTexts)
{
    const ReturnCodeCase cases[] = {
        {100, "", "000100", "Card Type Not Accepted"},
        {1003, "", "001003", "Invalid Command Format."},
        {1004, "", "001004", "Insufficient Fields "},
        {1010, "", "001010", "User Abort."},
        {4002, "", "004002", "Unable to parse response from QUENDAL(Tran Type not distinguishable)."},
        {4003, "", "004003", ""},
        {4003, "Error 10060 <timeout> & more", "004003", "Error 10060 <timeout> & more"},
        {4006, "", "004006", "Old Client NOT Supported"},
        {4011, "", "004011", "Error occured while decrypting request."},
        {4024, "", "004024", "Internal Server Error - Auth Thread Failed to Start Retry Trans/Restart GIFTVexo!"},
        {4027, "", "004027", "GIFTVexo is Being Requested to ShutDown Restart Giftvexo!"},
        {100201, "", "100201", "Invalid Field - Transaction Type"},
        {100219, "", "100219", "Invalid Field - Invalid TranCode."},
        {100225, "", "100225", "Invalid Field - Driver's License"},
        {100236, "", "100236", "Invalid Field - Units(x)"},
        {100238, "", "100238", "Invalid Field - PromoID(x)"},
        {100217, "", "008888", "Error to be defined."},
        {100227, "", "008888", "Error to be defined."},
        {100239, "", "008888", "Error to be defined."},
        {0, "", "008888", "Error to be defined."},
        {4012, "", "008888", "Error to be defined."},
    };
    for (const auto& c : cases) {
        CTransactionRecord record;
        record.m_nResultCode = c.code;
        record.m_strCommError = c.commError;
        record.m_strTraceData = "T";
        const std::string reply = record.BuildErrorReply();
        const std::string expected = CCmdResponse().Build(std::stoi(c.returnCode), "E", c.text, "T");
        EXPECT_EQ(reply, ClearFrame(expected)) << c.code;
        EXPECT_NE(reply.find(std::string("<ZorvikXReturnCode>") + c.returnCode + "<"), std::string::npos) << c.code;
        EXPECT_EQ(record.GetReply(), reply);
    }
}

TEST(ReturnCodeTableTest, UnknownCodeBecomes8888InRecord)
{
    CTransactionRecord record;
    record.m_nResultCode = 0;
    record.BuildErrorReply();
    EXPECT_EQ(record.m_nResultCode, 8888);
}

TEST(ReplyGoldenTest, ErrorReplyFramed)
{
    CTransactionRecord record;
    record.m_nResultCode = 4005;
    record.m_strTraceData = "LANE1";
    EXPECT_EQ(record.BuildErrorReply(),
              "\x1C" "000\x02"
              "<?xml version=\"1.0\"?>\r\n"
              "<RStream>\r\n"
              "\t<CmdResponse>\r\n"
              "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
              "\t\t<ZorvikXReturnCode>004005</ZorvikXReturnCode>\r\n"
              "\t\t<CmdStatus>Error</CmdStatus>\r\n"
              "\t\t<TextResponse>Clear Text Request NOT supported.</TextResponse>\r\n"
              "\t\t<UserTraceData>LANE1</UserTraceData>\r\n"
              "\t</CmdResponse>\r\n"
              "</RStream>\r\n"
              "\x03");
}

// A record as parsing leaves it, with the merchant parameters of a temporary store in force.
class TranResponseTest : public ::testing::Test {
protected:
    void SetUp() override { road_test::SetMerchantParams(m_folder.Path(), "T100", "key-1"); }

    static CTransactionRecord Parsed(const road_test::Items& items, const char* trace)
    {
        CTransactionRecord record;
        record.m_strRequest = Body(items);
        record.m_nKind = RK_TRANSACTION;
        record.ParseIfDecoded();
        record.m_strTraceData = trace;
        record.BuildProcessorRequest();
        return record;
    }

    // Reads an answer as the connection thread does, without the final framing.
    static void Answer(CTransactionRecord& record, const char* answer)
    {
        record.m_strSoapAnswer = answer;
        record.m_nKind = RK_ABORT;  // FinalizeReply builds nothing for this kind
        record.ParseProcessorAnswer();
        record.m_nKind = RK_TRANSACTION;
    }

    road_test::TempFolder m_folder;
};

TEST_F(TranResponseTest, ApprovedPrePaidSaleFramed)
{
    CTransactionRecord record = Parsed(road_test::PrePaidSale(), "LANE01");
    Answer(record, kApprovedSaleAnswer);
    EXPECT_EQ(FrameClientMessage(record.BuildRStream(), false), ClearFrame(kApprovedSaleDocument));
}

TEST_F(TranResponseTest, DeclinedLoyaltyFramed)
{
    CTransactionRecord record = Parsed(road_test::LoyaltySubtract(), "LANE02");
    Answer(record, "<Authorized>false</Authorized><ErrorMsg>Insufficient points</ErrorMsg>"
                   "<Balance>0</Balance><PointBalance>5</PointBalance>");
    EXPECT_EQ(FrameClientMessage(record.BuildRStream(), false),
              "\x1C" "000\x02"
              "<?xml version=\"1.0\"?>\r\n"
              "<RStream>\r\n"
              "\t<CmdResponse>\r\n"
              "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
              "\t\t<ZorvikXReturnCode>000000</ZorvikXReturnCode>\r\n"
              "\t\t<CmdStatus>Declined</CmdStatus>\r\n"
              "\t\t<TextResponse>Insufficient points</TextResponse>\r\n"
              "\t\t<UserTraceData>LANE02</UserTraceData>\r\n"
              "\t</CmdResponse>\r\n"
              "\t<TranResponse>\r\n"
              "\t\t<MerchantID>T100</MerchantID>\r\n"
              "\t\t<AcctNo>XXXXXXXXX7890</AcctNo>\r\n"
              "\t\t<CardType>Loyalty</CardType>\r\n"
              "\t\t<TranCode>Subtract</TranCode>\r\n"
              "\t\t<RefNo>201</RefNo>\r\n"
              "\t\t<InvoiceNo>200</InvoiceNo>\r\n"
              "\t\t<Format>1</Format>\r\n"
              "\t\t<Amount>\r\n"
              "\t\t\t<Purchase>0.00</Purchase>\r\n"
              "\t\t\t<Authorize>4.50</Authorize>\r\n"
              "\t\t</Amount>\r\n"
              "\t\t<Items>\r\n"
              "\t\t\t<PointsBalance>5</PointsBalance>\r\n"
              "\t\t</Items>\r\n"
              "\t</TranResponse>\r\n"
              "</RStream>\r\n"
              "\x03");
}

TEST_F(TranResponseTest, DeclinedLoyaltyWithoutPointsHasNoItems)
{
    CTransactionRecord record = Parsed(road_test::LoyaltySubtract(), "");
    Answer(record, "<Authorized>no</Authorized>");
    const std::string block = record.BuildTranResponse();
    EXPECT_EQ(block.find("<Items>"), std::string::npos);
    EXPECT_EQ(block.find("<CaptureStatus>"), std::string::npos);
    EXPECT_EQ(block.find("<Balance>"), std::string::npos);
}

TEST_F(TranResponseTest, ApprovedNotCapturedAndMerchantParameter)
{
    CTransactionRecord record = Parsed(road_test::PrePaidSale(), "");
    record.m_bApproved = true;
    EXPECT_NE(record.BuildTranResponse().find("\t\t<CaptureStatus>NotCaptured</CaptureStatus>\r\n"), std::string::npos);
    EXPECT_EQ(record.BuildTranResponse().find("<MerchantID>123<"), std::string::npos);
    road_test::SetMerchantParams(m_folder.Path(), "T7", "key-1");
    EXPECT_NE(record.BuildTranResponse().find("\t\t<MerchantID>T7</MerchantID>\r\n"), std::string::npos);
    // An empty terminal id is refused by the store: the id in force stays.
    CParamSettings noId;
    noId.SetDefaults();
    noId.m_params.m_map[PARAM_TERMINAL_ID].m_strValue = "";
    EXPECT_FALSE(g_paramSettingsStore.SetParamSettings(noId));
    EXPECT_NE(record.BuildTranResponse().find("<MerchantID>T7<"), std::string::npos);
}

TEST_F(TranResponseTest, UnfilledFieldsAppearWhenSet)
{
    CTransactionRecord record = Parsed(road_test::PrePaidSale(), "");
    record.m_strProcRefNo = "P-REF";
    record.m_strAVSResult = "Y";
    record.m_strCVVResult = "M";
    record.m_strPrePaidExp = "1299";
    record.m_strAcqRefData = "ACQ";
    const std::string block = record.BuildTranResponse();
    for (const char* line : {"\t\t<RefNo>P-REF</RefNo>\r\n\t\t<InvoiceNo>100</InvoiceNo>\r\n\t\t<AVSResult>Y</AVSResult>\r\n"
                             "\t\t<CVVResult>M</CVVResult>\r\n",
                             "\t\t</Amount>\r\n\t\t<PrePaidExp>1299</PrePaidExp>\r\n\t\t<AcqRefData>ACQ</AcqRefData>\r\n"
                             "\t</TranResponse>\r\n"}) {
        EXPECT_NE(block.find(line), std::string::npos) << line;
    }
}

TEST(FinalizeReplyTest, AbortYieldsNoNewReply)
{
    CTransactionRecord record;
    record.m_nKind = RK_ABORT;
    record.m_strReply = "earlier";
    EXPECT_EQ(record.FinalizeReply("text"), "earlier");
    EXPECT_EQ(record.BuildErrorReply(), "earlier");
    EXPECT_EQ(record.GetReply(), "earlier");
}

// Everything the process log wrote under folder.
std::string LoggedUnder(const std::filesystem::path& folder)
{
    EXPECT_TRUE(GetLogger()->Flush(std::chrono::milliseconds(5000)));
    std::string logged;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".log") {
            std::ifstream in(entry.path(), std::ios::binary);
            logged.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return logged;
}

TEST(FinalizeReplyTest, ClearReplyFramesText)
{
    CTransactionRecord record;
    EXPECT_EQ(record.FinalizeReply("<a&b>"), ClearFrame("<a&b>"));
}

TEST(FinalizeReplyTest, UnencryptableReplyFallsBackTo4020)
{
    road_test::ScopedWorkingFolder workingFolder;
    road_test::SetMerchantParams(workingFolder.Path(), "T100", "key-1");
    CTransactionRecord record;
    record.m_nKind = RK_TRANSACTION;
    record.m_nResultCode = 1003;
    record.m_strTraceData = "LANE9";
    record.m_strClientId = "lane-7";
    record.m_strSessionKey = "ABC";  // odd length: no key blob
    const std::string reply = record.FinalizeReply("");
    EXPECT_EQ(reply, ClearFrame(CCmdResponse().Build(
                         4020, "E", "Internal Server Error! Could Not Encrypt Response CALL PROVIDER.", "LANE9")));
    EXPECT_EQ(record.m_nKind, RK_CLEAR_REPLY);
    EXPECT_EQ(record.m_nResultCode, 1003);

    const std::string logged = LoggedUnder(workingFolder.Path());
    EXPECT_NE(logged.find("Response Built [<?xml"), std::string::npos);
    EXPECT_NE(logged.find("] for lane-7"), std::string::npos);
}

// A lane's trace of 20000 characters is echoed whole, but its logged document is cut.
TEST(FinalizeReplyTest, LoggedDocumentIsCapped)
{
    road_test::ScopedWorkingFolder workingFolder;
    road_test::SetMerchantParams(workingFolder.Path(), "T100", "key-1");
    CTransactionRecord record;
    record.m_nKind = RK_TRANSACTION;
    record.m_strTraceData = std::string(20000, 'T');
    record.m_strClientId = "lane-8";
    record.m_strSessionKey = "ABC";
    record.FinalizeReply("");
    EXPECT_NE(record.GetReply().find(record.m_strTraceData), std::string::npos);
    const std::string logged = LoggedUnder(workingFolder.Path());
    const std::size_t line = logged.find("Response Built [<?xml");
    ASSERT_NE(line, std::string::npos);
    const std::size_t end = logged.find("] for lane-8", line);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - line, kMaxLoggedDocument + 64);
    EXPECT_NE(logged.find("bytes)] for lane-8"), std::string::npos);
}

}  // namespace
