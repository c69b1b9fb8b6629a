// The SOAP request written byte for byte, and the HTTP answer read over a real TLS session with
// the fake processor: records split, no Content-Length, a SOAP fault, an empty body, silence,
// a close in mid-answer, a chunked answer and one past the cap.
#include "gateway/SslSoapClient.h"

#include <string>

#include <gtest/gtest.h>

#include "core/Globals.h"
#include "gateway/ProcessorSettings.h"
#include "gateway/SspiProvider.h"
#include "tests/gateway/ProcessorTestHelpers.h"
#include "tools/common/FakeProcessor.h"

namespace {

// Shared by the builder test and the exchange tests. The parameters are a ready-made XML fragment
// holding a bare &, <, " and ', so any escaping by the builder would show up in the byte
// comparison.
CTransactionRecord SaleRecord()
{
    CTransactionRecord record;
    record.m_strSoapMethod = "Transaction_Sale";
    record.m_strSoapParams = "<CardNumber>6000&<1></CardNumber><Memo>a\"b'c</Memo>";
    return record;
}

TEST(SoapRequestBuildTest, RequestIsByteExact)
{
    g_strServiceNamespaceUri.Set("https://processor.test/ws/");
    // Null credentials are enough here because the test only builds text and never connects, which
    // is also why the host is filled in by hand.
    CSslSoapClient client(nullptr);
    client.m_strHost = "processor.test";
    ASSERT_TRUE(client.BuildSoapRequest(SaleRecord()));

    // Kept apart from the headers so that Content-Length can be computed from its real size.
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
        "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<soap:Body><Transaction_Sale xmlns=\"https://processor.test/ws/\">"
        "<CardNumber>6000&<1></CardNumber><Memo>a\"b'c</Memo>"  // reserved characters go as they are
        "</Transaction_Sale></soap:Body></soap:Envelope>";
    const std::string expected =
        "POST /Quendal.asmx HTTP/1.1\r\n"
        "Host: processor.test\r\n"
        "Content-Type: text/xml; charset=utf-8\r\n"
        "SOAPAction: \"https://processor.test/ws/Transaction_Sale\"\r\n"
        "Connection: Keep-Alive\r\n"
        "Cache-Control: no-cache\r\n"
        "Content-Length: " + std::to_string(body.size()) + "\r\n"
        "\r\n" + body;
    EXPECT_EQ(client.m_strRequest, expected);
    // The namespace is a process-wide global; left at the test value, it would end up in requests
    // built by later tests.
    g_strServiceNamespaceUri.Set(kDefaultServiceNamespaceUri);
}

TEST(SoapRequestBuildTest, CompletenessFollowsTheReceivedText)
{
    CSslSoapClient client(nullptr);
    // Two of the four announced body bytes are present, so the answer is incomplete until "cd"
    // arrives.
    client.m_strResponseText = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab";
    EXPECT_FALSE(client.IsResponseComplete());
    client.m_strResponseText += "cd";
    EXPECT_TRUE(client.IsResponseComplete());
}

const char kTextTimeout[] = "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)";

// Leaves the header block open: the caller must supply the blank line. NoContentLength passes
// "\r\n<a>1</a>", which ends the block at once.
std::string Headers(const std::string& more) { return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n" + more; }

struct ExchangeCase {
    // Becomes part of the test name, so it must be unique and hold only characters that gtest
    // accepts.
    const char* name;
    FakeAnswer answer;
    // The expected result of SendRequest, not whether bytes went out: in the failing cases too,
    // the fake must have received the request.
    bool sent;
    std::string body;   // on success
    std::string error;  // on failure: the last error text
    // Zero means the code is not checked.
    int code = 0;       // on failure, when it matters
};

std::vector<ExchangeCase> ExchangeCases()
{
    const std::string body120(120, 'b');
    const std::string whole120 = HttpAnswer("200 OK", body120);
    // The headers take 86 bytes, so cuts after 40 and 70 bytes both fall inside them, and both
    // chunks come with the last piece.
    const std::string chunked = Headers("Transfer-Encoding: chunked\r\n\r\n") + "4\r\n<ok>\r\n5\r\n</ok>\r\n0\r\n\r\n";
    FakeAnswer closeNotifyMidway;
    closeNotifyMidway.steps.push_back({whole120.substr(0, whole120.size() - 20)});
    // Ends the TLS session properly with 20 body bytes still owed. This must give the
    // end-of-session text, whereas DroppedInMidAnswer expects the timeout text.
    closeNotifyMidway.steps.back().closeNotify = true;
    FakeAnswer overCap;
    // Hex 100000 is 1048576 bytes of data, and no closing zero chunk follows, so the answer never
    // completes and only the cap can end it with the expected error.
    overCap.steps.push_back({Headers("Transfer-Encoding: chunked\r\n\r\n100000\r\n") + std::string(0x100000, 'z')});
    return {
        {"BodyInTwoRecords", FakeAnswer::Split(whole120, {whole120.size() - 60, 60}), true, body120, ""},
        {"NoContentLength", FakeAnswer::Text(Headers("\r\n<a>1</a>")), true, "<a>1</a>", ""},
        {"ChunkedOverThreeRecords", FakeAnswer::Split(chunked, {40, 30, 0}), true, "<ok></ok>", ""},
        {"SoapFault500", FakeAnswer::Text(HttpAnswer("500 Internal Server Error", "<soap:Fault/>")), false, "", "HTTP:500"},
        {"EmptyBody", FakeAnswer::Text(HttpAnswer("200 OK", "")), false, "", kTextEmptyBody},
        {"NoStatusLine", FakeAnswer::Text("<html>hello</html>\r\n\r\n"), false, "", kTextInvalidResponse},
        {"Silence", FakeAnswer::Silence(), false, "", kTextTimeout, 3010},
        {"LastRecordNeverArrives", FakeAnswer::Split(whole120, {whole120.size() - 60, 60}, std::chrono::seconds(30)), false, "",
         kTextTimeout, 3010},
        {"DroppedInMidAnswer", FakeAnswer::CloseMidway(whole120, whole120.size() - 30), false, "", kTextTimeout, 3010},
        {"SessionEndsInMidAnswer", closeNotifyMidway, false, "", "Host Signaled End of Session. (ReceiveAndDecrypt)"},
        {"AnnouncedPastTheCap", FakeAnswer::Text(Headers("Content-Length: 1048577\r\n\r\nab")), false, "",
         kTextResponseTooLarge, kCodeResponseTooLarge},
        {"ChunkedPastTheCap", overCap, false, "", kTextResponseTooLarge, kCodeResponseTooLarge},
    };
}

class SoapExchangeTest : public testing::TestWithParam<ExchangeCase> {
protected:
    void SetUp() override
    {
        // Comes first so that the setting is in force before the provider is initialised and a
        // client connects.
        gwtest::SetParams(m_folder.Path() / "params.dat", {{PARAM_VERIFY_CERTIFICATE, "N"}});
        ASSERT_TRUE(g_sspiProvider.Initialize()) << g_sspiProvider.GetLastErrorText();
        // The script is set before the fake starts, so no connection can find it missing. It holds
        // its own copy of the answer and ignores what was asked.
        m_fake.SetScript([answer = GetParam().answer](const FakeRequest&) { return answer; });
        ASSERT_TRUE(m_fake.Start());
    }

    gwtest::TempFolder m_folder;
    FakeProcessor m_fake;
};

TEST_P(SoapExchangeTest, AnswerIsReadByItsFraming)
{
    const ExchangeCase& c = GetParam();
    CSslSoapClient client(g_sspiProvider.GetCredentials());
    client.SetTimeouts({2000, 2000, 1500});
    ASSERT_TRUE(client.Connect("127.0.0.1", m_fake.Port())) << client.GetLastErrorText();
    ASSERT_TRUE(client.BuildSoapRequest(SaleRecord()));
    // Copied before sending, so the final comparison does not depend on what SendRequest leaves in
    // the client.
    const std::string request = client.m_strRequest;

    EXPECT_EQ(client.SendRequest(), c.sent) << client.GetLastErrorText();
    if (c.sent) {
        EXPECT_EQ(client.m_response.m_strBody, c.body);
    } else {
        EXPECT_EQ(client.GetLastErrorText(), c.error);
        if (c.code != 0) {
            EXPECT_EQ(client.GetLastErrorCode(), c.code);
        }
    }
    // Exactly one request also shows that a failed answer is not followed by a resend. It is an
    // ASSERT because front() needs an element.
    ASSERT_EQ(m_fake.RequestCount(), 1u);
    EXPECT_EQ(m_fake.Requests().front().text, request);  // the whole request reached the host unchanged
}

// Names each case by its text instead of its index, as in
// Exchanges/SoapExchangeTest.AnswerIsReadByItsFraming/SoapFault500.
INSTANTIATE_TEST_SUITE_P(Exchanges, SoapExchangeTest, testing::ValuesIn(ExchangeCases()),
                         [](const testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

}  // namespace
