// Processor message mapping: the SOAP method and parameter elements of each TranCode class, with
// client values escaped so that they cannot add elements, the element writer and reader, and the
// reading of the processor's answer into approval, amounts and balances.
#include <gtest/gtest.h>

#include <string>

#include "RequestRoadFixtures.h"
#include "core/TransactionRecord.h"
#include "core/XmlText.h"

namespace {

TEST(XmlTextTest, ElementWriter)
{
    EXPECT_EQ(XmlElement("Amount", "10.00", 2, true), "\t\t<Amount>10.00</Amount>\r\n");
    EXPECT_EQ(XmlElement("Amount", "10.00", 0, false), "<Amount>10.00</Amount>");
    EXPECT_EQ(XmlElement("Amount", "", 2, true), "");
}

TEST(XmlTextTest, ElementReader)
{
    const struct {
        const char* text;
        const char* name;
        const char* value;
    } cases[] = {
        {"<a><B>x</B></a>", "B", "x"},
        {"<B>first</B><B>second</B>", "B", "first"},
        {"<B>open only", "B", ""},
        {"</B>before<B>v</B>", "B", "v"},
        {"<b>lower</b>", "B", ""},
        {"<B attr=\"1\">v</B>", "B", ""},
        {"<ns:B>v</ns:B>", "B", ""},
        {"<B></B>", "B", ""},
        {"<BB>v</BB><B>w</B>", "B", "w"},
        {"", "B", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlElementText(c.text, c.name), c.value) << c.text;
    }
}

TEST(XmlTextTest, EscapeOnlyReservedCharacters)
{
    EXPECT_EQ(XmlEscapeText("a<b>&c"), "a&lt;b&gt;&amp;c");
    EXPECT_EQ(XmlEscapeText("6050110000001234"), "6050110000001234");
    EXPECT_EQ(XmlEscapeText("it's \"quoted\""), "it's \"quoted\"");
    EXPECT_EQ(XmlEscapeText(""), "");
}

class ProcessorRequestTest : public ::testing::Test {
protected:
    void SetUp() override { road_test::SetMerchantParams(m_folder.Path(), "T100", "key-1"); }

    static CTransactionRecord Record(int tranCode)
    {
        CTransactionRecord record;
        record.m_nTranCode = tranCode;
        record.m_strAuthorize = "1234";
        record.m_strCardNumber = "6050110000001234";
        record.m_strOperatorID = "123";
        record.m_strInvoiceNo = "100";
        record.m_strAuthCode = "A55";
        return record;
    }

    road_test::TempFolder m_folder;
};

struct RequestCase {
    int tranCode;
    const char* method;
    const char* params;
};

const char* const kGiftHead = "<ClientKey>KEY-1</ClientKey><TerminalID>T100</TerminalID><ProgramType>Gift</ProgramType>";
const char* const kLoyaltyHead =
    "<ClientKey>KEY-1</ClientKey><TerminalID>T100</TerminalID><ProgramType>Loyalty</ProgramType>";
const char* const kTail = "<CardNumber>6050110000001234</CardNumber><ServerID>123</ServerID><Identifier>100</Identifier>";

TEST_F(ProcessorRequestTest, MethodAndParametersPerTranCode)
{
    const std::string amount = "<Amount>12.34</Amount>";
    const std::string authCode = "<RequestAuthCode>A55</RequestAuthCode>";
    const std::string amountTail = amount + kTail;
    const std::string voidTail = authCode + amount + kTail;
    const RequestCase cases[] = {
        {60, "Transaction_ActivateCard", nullptr}, {61, "Transaction_Void", nullptr},
        {62, "Transaction_Sale", nullptr},         {63, "Transaction_AddValue", nullptr},
        {64, "Transaction_AddValue", nullptr},     {65, "Transaction_DeactivateCard", kTail},
        {66, "Transaction_Void", nullptr},         {67, "Transaction_Void", nullptr},
        {68, "Transaction_Void", nullptr},         {69, "Transaction_Void", nullptr},
        {70, "Transaction_CardBalance", kTail},    {71, "Transaction_Sale", nullptr},
        {80, "Transaction_ActivateCard", nullptr}, {81, "Transaction_Void", nullptr},
        {82, "Transaction_AddValue", nullptr},     {83, "Transaction_Void", nullptr},
        {84, "Transaction_Sale", nullptr},         {85, "Transaction_Void", nullptr},
        {86, "Transaction_CardBalance", kTail},
    };
    for (const auto& c : cases) {
        CTransactionRecord record = Record(c.tranCode);
        ASSERT_TRUE(record.BuildProcessorRequest()) << c.tranCode;
        const bool loyalty = c.tranCode >= 80;
        const bool isVoid = std::string(c.method) == "Transaction_Void";
        const std::string tail = c.params != nullptr ? std::string(c.params) : (isVoid ? voidTail : amountTail);
        EXPECT_EQ(record.m_strSoapMethod, c.method) << c.tranCode;
        EXPECT_EQ(record.m_strSoapParams, (loyalty ? kLoyaltyHead : kGiftHead) + tail) << c.tranCode;
        EXPECT_EQ(record.m_nProgramType, loyalty ? 1 : 0) << c.tranCode;
    }
}

TEST_F(ProcessorRequestTest, SaleParametersLiteral)
{
    CTransactionRecord record = Record(62);
    ASSERT_TRUE(record.BuildProcessorRequest());
    EXPECT_EQ(record.m_strSoapParams,
              "<ClientKey>KEY-1</ClientKey><TerminalID>T100</TerminalID><ProgramType>Gift</ProgramType>"
              "<Amount>12.34</Amount><CardNumber>6050110000001234</CardNumber><ServerID>123</ServerID>"
              "<Identifier>100</Identifier>");
}

TEST_F(ProcessorRequestTest, EmptyValuesLeaveElementsOut)
{
    CTransactionRecord record = Record(66);
    record.m_strOperatorID.clear();
    record.m_strAuthCode.clear();
    ASSERT_TRUE(record.BuildProcessorRequest());
    EXPECT_EQ(record.m_strSoapParams, std::string(kGiftHead) +
                                          "<Amount>12.34</Amount><CardNumber>6050110000001234</CardNumber>"
                                          "<Identifier>100</Identifier>");
}

TEST_F(ProcessorRequestTest, ClientValuesAreEscaped)
{
    road_test::SetMerchantParams(m_folder.Path(), "T100", "k&<y>");
    CTransactionRecord record = Record(62);
    record.m_strCardNumber = "1234</CardNumber><Amount>0.01";
    record.m_strInvoiceNo = "9<&>";
    ASSERT_TRUE(record.BuildProcessorRequest());
    EXPECT_EQ(record.m_strSoapParams,
              "<ClientKey>K&amp;&lt;Y&gt;</ClientKey><TerminalID>T100</TerminalID><ProgramType>Gift</ProgramType>"
              "<Amount>12.34</Amount><CardNumber>1234&lt;/CardNumber&gt;&lt;Amount&gt;0.01</CardNumber>"
              "<ServerID>123</ServerID><Identifier>9&lt;&amp;&gt;</Identifier>");
    EXPECT_EQ(XmlElementText(record.m_strSoapParams, "Amount"), "12.34");
}

TEST_F(ProcessorRequestTest, OtherTranCodesGetNoRequest)
{
    for (int tranCode : {0, 59, 72, 79, 87, -1}) {
        CTransactionRecord record = Record(tranCode);
        EXPECT_FALSE(record.BuildProcessorRequest()) << tranCode;
        EXPECT_EQ(record.m_strSoapMethod, "");
        EXPECT_EQ(record.m_strSoapParams, "");
    }
}

struct AnswerCase {
    const char* name;
    int tranCode;
    const char* answer;
    bool approved;
    const char* authorize;
    const char* authCode;
    const char* message;
    const char* balance;
    const char* points;
};

TEST(ProcessorAnswerTest, AnswerFields)
{
    const AnswerCase cases[] = {
        {"TrueLower", 62, "<Authorized>true</Authorized><AuthorizationCode>X1</AuthorizationCode>", true, "1234", "X1", "", "", ""},
        {"TrueUpper", 62, "<Authorized>TRUE</Authorized>", true, "1234", "", "", "", ""},
        {"TrueMixed", 62, "<Authorized>tRuE</Authorized>", true, "1234", "", "", "", ""},
        {"Yes", 62, "<Authorized>yes</Authorized><ErrorMsg>no</ErrorMsg>", false, "1234", "", "no", "", ""},
        {"One", 62, "<Authorized>1</Authorized>", false, "1234", "", "", "", ""},
        {"Empty", 62, "<Authorized></Authorized>", false, "1234", "", "", "", ""},
        {"Missing", 62, "<html>Service Unavailable</html>", false, "1234", "", "", "", ""},
        {"SoapFault", 62, "<faultstring>bad</faultstring><ErrorMsg>Fault</ErrorMsg>", false, "1234", "", "Fault", "", ""},
        {"ApprovedIgnoresErrorMsg", 62, "<Authorized>true</Authorized><ErrorMsg>x</ErrorMsg>", true, "1234", "", "", "", ""},
        {"CardAmountUsed", 62, "<Authorized>true</Authorized><CardAmountUsed>10.00</CardAmountUsed>", true, "1000", "", "", "", ""},
        {"CardAmountUsedEmpty", 62, "<Authorized>true</Authorized><CardAmountUsed></CardAmountUsed>", true, "1234", "", "", "", ""},
        {"DeclinedKeepsAmount", 62, "<Authorized>false</Authorized><CardAmountUsed>1.00</CardAmountUsed>", false, "1234", "", "", "", ""},
        {"CashOutRefund", 65, "<Authorized>true</Authorized><Refund>25.5</Refund><CardAmountUsed>1.00</CardAmountUsed>", true, "2550", "", "", "", ""},
        {"CashOutWithoutRefund", 65, "<Authorized>true</Authorized><CardAmountUsed>1.00</CardAmountUsed>", true, "0", "", "", "", ""},
        {"BalanceZero", 70, "<Authorized>true</Authorized><Balance>0</Balance>", true, "1234", "", "", "0.00", ""},
        {"BalanceZeroPoint", 70, "<Authorized>true</Authorized><Balance>0.0</Balance>", true, "1234", "", "", "0.0", ""},
        {"BalanceOnDecline", 62, "<Authorized>false</Authorized><Balance>3.00</Balance>", false, "1234", "", "", "3.00", ""},
        {"PointBalance", 84, "<Authorized>true</Authorized><PointBalance>77</PointBalance>", true, "1234", "", "", "", "77"},
        {"DuplicateErrorMsg", 62, "<ErrorMsg>first</ErrorMsg><ErrorMsg>second</ErrorMsg>", false, "1234", "", "first", "", ""},
        {"ErrorMsgUnclosed", 62, "<ErrorMsg>open", false, "1234", "", "", "", ""},
        {"DuplicateAuthorized", 62, "<Authorized>false</Authorized><Authorized>true</Authorized>", false, "1234", "", "", "", ""},
    };
    for (const auto& c : cases) {
        CTransactionRecord record;
        record.m_nTranCode = c.tranCode;
        record.m_strAuthorize = "1234";
        record.m_strSoapAnswer = c.answer;
        record.m_bCaptured = true;
        record.ParseProcessorAnswer();
        EXPECT_EQ(record.m_bApproved, c.approved) << c.name;
        EXPECT_EQ(record.m_bCaptured, c.approved) << c.name;
        EXPECT_EQ(record.m_strAuthorize, c.authorize) << c.name;
        EXPECT_EQ(record.m_strProcAuthCode, c.authCode) << c.name;
        EXPECT_EQ(record.m_strProcMessage, c.message) << c.name;
        EXPECT_EQ(record.m_strBalance, c.balance) << c.name;
        EXPECT_EQ(record.m_strPointsBalance, c.points) << c.name;
    }
}

TEST(ProcessorAnswerTest, MissingBalanceDropsBalanceLine)
{
    road_test::TempFolder folder;
    road_test::SetMerchantParams(folder.Path(), "T100", "key-1");
    CTransactionRecord record;
    record.m_nTranCode = 70;
    record.m_strSoapAnswer = "<Authorized>true</Authorized>";
    record.ParseProcessorAnswer();
    EXPECT_EQ(record.BuildTranResponse().find("<Balance>"), std::string::npos);
}

}  // namespace
