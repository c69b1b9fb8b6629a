// Reading the processor's HTTP answer without sockets: when a text is complete, the cap, chunked
// coding, and what Parse takes from the status line and the body.
#include "gateway/HttpResponse.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Ends with its own CRLF, so a case appends header lines directly, and a bare "\r\n" straight
// after it is already the empty line that closes the headers.
const std::string kOk = "HTTP/1.1 200 OK\r\n";

// One text with two independent verdicts, the reader's completeness and the parser's result. They
// may differ: EmptyBody200 is Complete for the reader, since nothing more is due, yet Parse fails
// because there is no body to use.
struct AnswerCase {
    const char* name;
    std::string text;
    HttpCompleteness completeness;
    bool parsed;
    // Expected after a failed Parse too: a text cut off after a good status line still gives 200.
    // Zero is expected only where no status line was recognised.
    int status;
    // Empty for each failing case, even when body bytes had arrived: LengthBodyFirstPartOnly holds
    // 60 of its 120 bytes and must hand out none of them.
    std::string body;
    std::string error;  // GetParseError after a failed Parse
};

// The filler has no CR or LF, so its length is the only thing about it that can affect framing.
std::string Body(std::size_t n) { return std::string(n, 'x'); }

// The cases move from length framing through header line ends and status lines to chunked coding
// and the cap. A new framing rule needs a case here for both reader and parser, because one test
// checks the two against the same row.
std::vector<AnswerCase> AnswerCases()
{
    // Plays no part in framing. It stands before the length in some cases to show that other
    // headers are passed over.
    const std::string type = "Content-Type: text/xml; charset=utf-8\r\n";
    // Incomplete means more bytes could still finish the text, Malformed that none can. In
    // ChunkedDataLongerThanSize the size is 2, so after "ab" a line end must follow; the "c" found
    // there settles it. In ChunkedBeforeLastChunk the data is in order and only the closing zero
    // chunk is still to come.
    return {
        {"LengthBodyWhole", kOk + type + "Content-Length: 120\r\n\r\n" + Body(120),
         HttpCompleteness::Complete, true, 200, Body(120), ""},
        {"LengthBodyFirstPartOnly", kOk + "Content-Length: 120\r\n\r\n" + Body(60),
         HttpCompleteness::Incomplete, false, 200, "", kTextIncompleteResponse},
        {"LengthLowerCase", kOk + "content-length: 5\r\n\r\nabcde", HttpCompleteness::Complete, true, 200, "abcde", ""},
        {"LengthWithoutBlank", kOk + "Content-Length:57\r\n\r\n" + Body(56),
         HttpCompleteness::Incomplete, false, 200, "", kTextIncompleteResponse},
        {"LengthWithTwoBlanks", kOk + "Content-Length:  57\r\n\r\n" + Body(57),
         HttpCompleteness::Complete, true, 200, Body(57), ""},
        {"LengthBodyLongerIsCut", kOk + "Content-Length: 3\r\n\r\nabcdef", HttpCompleteness::Complete, true, 200, "abc", ""},
        {"NoLengthCompleteAtEmptyLine", kOk + type + "\r\n<a>1</a>", HttpCompleteness::Complete, true, 200, "<a>1</a>", ""},
        {"NoLengthNoBodyYet", kOk + type + "\r\n", HttpCompleteness::Complete, false, 200, "", kTextEmptyBody},
        {"HeadersNotEnded", kOk + "Content-Length: 4\r\n", HttpCompleteness::Incomplete, false, 200, "", kTextIncompleteResponse},
        // One line rule for reader and parser: every CR is left out, so "\r\r\n" is an empty line.
        {"HeadersEndAtCrCrLf", kOk + "Content-Length: 2\r\n\r\r\nab", HttpCompleteness::Complete, true, 200, "ab", ""},
        {"HeadersEndAtCrCrLfWithoutLength", kOk + "\r\r\n<a/>", HttpCompleteness::Complete, true, 200, "<a/>", ""},
        {"CrInsideTheLengthName", kOk + "Content-\rLength: 4\r\n\r\nab", HttpCompleteness::Incomplete, false, 200, "",
         kTextIncompleteResponse},
        {"LoneCrIsNoLineEnd", kOk + "Content-Length: 2\r\r<a/>", HttpCompleteness::Incomplete, false, 200, "",
         kTextIncompleteResponse},
        {"LineEndsWithoutCarriageReturn", "HTTP/1.1 200 OK\nContent-Length: 2\n\nab", HttpCompleteness::Complete, true, 200, "ab", ""},
        {"SoapFault500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 12\r\n\r\n<soap:Fault>",
         HttpCompleteness::Complete, true, 500, "<soap:Fault>", ""},
        {"EmptyBody200", kOk + "Content-Length: 0\r\n\r\n", HttpCompleteness::Complete, false, 200, "", kTextEmptyBody},
        {"EmptyBody404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", HttpCompleteness::Complete, false, 404, "", "HTTP:404"},
        {"NoStatusLine", "Content-Length: 2\r\n\r\nab", HttpCompleteness::Complete, false, 0, "", kTextInvalidResponse},
        {"StatusLineLowerCase", "http/1.1 200 OK\r\n\r\nab", HttpCompleteness::Complete, false, 0, "", kTextInvalidResponse},
        {"EmptyText", "", HttpCompleteness::Incomplete, false, 0, "", kTextInvalidResponse},
        {"ChunkedWhole", kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         HttpCompleteness::Complete, true, 200, "hello world", ""},
        {"ChunkedAnyCase", kOk + "transfer-encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", HttpCompleteness::Complete, true, 200, "abc", ""},
        {"ChunkedNotCompleteAtEmptyLine", kOk + "Transfer-Encoding: chunked\r\n\r\n", HttpCompleteness::Incomplete,
         false, 200, "", kTextIncompleteResponse},
        {"ChunkedBeforeLastChunk", kOk + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", HttpCompleteness::Incomplete,
         false, 200, "", kTextIncompleteResponse},
        {"ChunkedLastChunkWithoutEmptyLine", kOk + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n",
         HttpCompleteness::Incomplete, false, 200, "", kTextIncompleteResponse},
        {"ChunkedHexSizeExtensionTrailer",
         kOk + "Transfer-Encoding: chunked\r\n\r\nA;name=v\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n",
         HttpCompleteness::Complete, true, 200, "0123456789", ""},
        {"ChunkedWinsOverLength", kOk + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
         HttpCompleteness::Complete, true, 200, "ab", ""},
        {"ChunkedBadSize", kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", HttpCompleteness::Malformed,
         false, 200, "", kTextInvalidChunked},
        {"ChunkedDataLongerThanSize", kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
         HttpCompleteness::Malformed, false, 200, "", kTextInvalidChunked},
        {"LengthOverCap", kOk + "Content-Length: 1048577\r\n\r\nab", HttpCompleteness::TooLarge, false, 200, "",
         kTextResponseTooLarge},
        {"LengthOverflowsInt", kOk + "Content-Length: 99999999999999999999\r\n\r\nab", HttpCompleteness::TooLarge,
         false, 200, "", kTextResponseTooLarge},
        {"ChunkSizeOverCap", kOk + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\nab", HttpCompleteness::TooLarge,
         false, 200, "", kTextResponseTooLarge},
    };
}

class HttpAnswerTest : public testing::TestWithParam<AnswerCase> {};

// Runs reader, header split and parser over the same text, so that a change to one of them that
// leaves the others behind shows up as a disagreement.
TEST_P(HttpAnswerTest, CompletenessAndParse)
{
    const AnswerCase& c = GetParam();
    EXPECT_EQ(CheckHttpResponse(c.text), c.completeness);
    // The parser's split agrees with the reader on where the headers end.
    CHttpResponse splitter;
    std::list<std::string> headers;
    std::string split;
    splitter.SplitHeaders(c.text, headers, split);
    // The position just past the empty line, or npos while the headers are still open. For
    // LineEndsWithoutCarriageReturn it is 16 + 18 + 1 = 35, and substr(35) is "ab". The split body
    // is compared raw, so a chunked body still has its size lines here.
    const std::size_t end = FindHeaderEnd(c.text);
    EXPECT_EQ(split, end == std::string::npos ? "" : c.text.substr(end));
    CHttpResponse response;
    EXPECT_EQ(response.Parse(c.text), c.parsed);
    EXPECT_EQ(response.m_nStatusCode, c.status);
    EXPECT_EQ(response.m_strBody, c.body);
    // A successful Parse must leave no error text, whatever the row says; the row's error counts
    // only for failures.
    EXPECT_EQ(response.GetParseError(), c.parsed ? "" : c.error);
}

INSTANTIATE_TEST_SUITE_P(Answers, HttpAnswerTest, testing::ValuesIn(AnswerCases()),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// Whether a whole answer leaves its connection fit for the next request: the answer keeps it open
// and its framing ends it exactly where the text ends.
struct ReusableCase {
    const char* name;
    std::string text;
    bool reusable;
};

// GoogleTest finds this by argument type and prints the case name when a test fails, instead of
// the struct's raw bytes.
void PrintTo(const ReusableCase& c, std::ostream* os) { *os << c.name; }

class HttpReusableTest : public testing::TestWithParam<ReusableCase> {};

// Parse has to succeed first, as a text that was not understood says nothing about its connection.
// Reset must then withdraw the permission, so an object cleared for the next answer cannot pass on
// the verdict of the last one.
TEST_P(HttpReusableTest, ConnectionIsReusableOnlyAfterAnAnswerThatKeepsItAndEndsWhereItsTextEnds)
{
    CHttpResponse response;
    ASSERT_TRUE(response.Parse(GetParam().text)) << response.GetParseError();
    EXPECT_EQ(response.IsConnectionReusable(), GetParam().reusable);
    response.Reset();
    EXPECT_FALSE(response.IsConnectionReusable());
}

// HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless told to keep alive, and another
// version is not reused. Without a length or chunks only the closing connection could mark the
// body's end. Bytes past the end, such as the "c" after a length of 2, would be taken for the
// start of the next answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpReusableTest,
    testing::Values(ReusableCase{"Http11WithLength", kOk + "Content-Length: 2\r\n\r\nab", true},
                    ReusableCase{"Http11Chunked", kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", true},
                    ReusableCase{"ConnectionClose", kOk + "Connection: close\r\nContent-Length: 2\r\n\r\nab", false},
                    ReusableCase{"ConnectionCloseAnyCaseInAList", kOk + "connection: Upgrade, CLOSE\r\nContent-Length: 2\r\n\r\nab", false},
                    ReusableCase{"ConnectionKeepAliveOnHttp11", kOk + "Connection: Keep-Alive\r\nContent-Length: 2\r\n\r\nab", true},
                    ReusableCase{"Http10", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nab", false},
                    ReusableCase{"Http10KeepAlive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nab", true},
                    ReusableCase{"OtherVersion", "HTTP/2 200 OK\r\nContent-Length: 2\r\n\r\nab", false},
                    ReusableCase{"NoFraming", kOk + "\r\nab", false},
                    ReusableCase{"BytesPastTheLength", kOk + "Content-Length: 2\r\n\r\nabc", false},
                    ReusableCase{"BytesPastTheLastChunk", kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\nX", false}),
    [](const testing::TestParamInfo<ReusableCase>& info) { return std::string(info.param.name); });

TEST(HttpAnswerCapTest, WholeTextIsCappedAtOneMebibyte)
{
    const std::string headers = kOk + "Content-Length: ";
    // The headers take 17 + 16 = 33 bytes, which leaves 1048576 - 33 - 11 = 1048532 for the body.
    // The 11 holds only while that number has seven digits; the size assertion below catches a cap
    // or header change that breaks this.
    const std::size_t room = kMaxHttpResponseBytes - headers.size() - 11;  // "NNNNNNN\r\n\r\n" is 11 bytes
    const std::string fits = headers + std::to_string(room) + "\r\n\r\n" + Body(room);
    ASSERT_EQ(fits.size(), kMaxHttpResponseBytes);
    EXPECT_EQ(CheckHttpResponse(fits), HttpCompleteness::Complete);

    // One byte more, 1048533, is still seven digits, so the announced total is 1048577. It is
    // refused on the headers alone, before a single body byte has been read.
    const std::string announced = headers + std::to_string(room + 1) + "\r\n\r\n";
    EXPECT_EQ(CheckHttpResponse(announced), HttpCompleteness::TooLarge);
    // The announced length is fully met here, yet the surplus byte takes the text over the cap:
    // received bytes count as well as announced ones.
    EXPECT_EQ(CheckHttpResponse(fits + "x"), HttpCompleteness::TooLarge);
    EXPECT_EQ(CheckHttpResponse(kOk + "\r\n" + Body(kMaxHttpResponseBytes)), HttpCompleteness::TooLarge);
}

TEST(HttpAnswerCapTest, DechunkedDataIsCapped)
{
    std::string data;
    // The limit counts decoded data only: four bytes fit a limit of 4 although the coded text is
    // longer.
    EXPECT_TRUE(DechunkBody("4\r\nabcd\r\n0\r\n\r\n", data, 4));
    EXPECT_EQ(data, "abcd");
    // Chunks add up: 4 + 1 = 5 exceeds the limit, though each chunk alone would fit.
    EXPECT_FALSE(DechunkBody("4\r\nabcd\r\n1\r\ne\r\n0\r\n\r\n", data, 4));
    // The text is only 51 bytes, below the cap of 60, but its size line announces hexadecimal 40,
    // which is 64 bytes, so it is refused before the data arrives.
    EXPECT_EQ(CheckHttpResponse(kOk + "Transfer-Encoding: chunked\r\n\r\n40\r\n", 60), HttpCompleteness::TooLarge);
}

struct HeaderLineCase {
    std::string line;
    bool isLength;
    // Compared only when isLength is true; the zero in the other rows is a filler.
    int length;
};

// Leading digits count and the rest is dropped, so "12x" gives 12 and "abc" gives 0. 2147483648 is
// one more than an int holds and must stick at INT_MAX: a wrapped, negative value would slip under
// the size cap.
TEST(HttpHeaderLineTest, ContentLengthLines)
{
    const std::vector<HeaderLineCase> cases = {
        {"Content-Length: 57", true, 57},
        {"content-length:57", true, 57},
        {"CONTENT-LENGTH:  57", true, 57},
        {"Content-Length:\t 57", true, 57},
        {"Content-Length: 12x", true, 12},
        {"Content-Length: abc", true, 0},
        {"Content-Length:", true, 0},
        {"Content-Length: 2147483648", true, INT_MAX},
        {"Content-Length 57", false, 0},
        {"Content-Len", false, 0},
        {"XContent-Length: 57", false, 0},
        {"Content-Type: text/xml", false, 0},
        {"", false, 0},
    };
    for (const HeaderLineCase& c : cases) {
        EXPECT_EQ(IsContentLengthLine(c.line), c.isLength) << c.line;
        if (c.isLength) {
            EXPECT_EQ(GetContentLength(c.line), c.length) << c.line;
        }
    }
}

// The coding is found in any letter case and at the end of a list, but only under its own header
// name.
TEST(HttpHeaderLineTest, ChunkedLines)
{
    EXPECT_TRUE(IsChunkedEncodingLine("Transfer-Encoding: chunked"));
    EXPECT_TRUE(IsChunkedEncodingLine("TRANSFER-ENCODING:gzip, CHUNKED"));
    EXPECT_FALSE(IsChunkedEncodingLine("Transfer-Encoding: identity"));
    EXPECT_FALSE(IsChunkedEncodingLine("X-Note: chunked"));
}

TEST(HttpSplitHeadersTest, LinesBodyAndLeftover)
{
    CHttpResponse response;
    std::list<std::string> headers;
    std::string body;
    // The count includes the status line. Only the first empty line splits; the one between line1
    // and line2 belongs to the body and must survive unchanged.
    EXPECT_EQ(response.SplitHeaders("HTTP/1.1 200 OK\r\nA: 1\r\n\r\nline1\r\n\r\nline2", headers, body), 2);
    EXPECT_EQ(headers, (std::list<std::string>{"HTTP/1.1 200 OK", "A: 1"}));
    EXPECT_EQ(body, "line1\r\n\r\nline2");

    // The CR inside "A:\r 1" vanishes without ending the line, which leaves "A: 1".
    EXPECT_EQ(response.SplitHeaders("HTTP/1.1 200 OK\r\nA:\r 1\r\n\r\r\nbody", headers, body), 2);
    EXPECT_EQ(headers.back(), "A: 1");
    EXPECT_EQ(body, "body");

    // The last line has no line end but is still returned. The body must come back empty although
    // the same string held "body" from the call before.
    EXPECT_EQ(response.SplitHeaders("HTTP/1.1 200 OK\r\nA: 1", headers, body), 2);
    EXPECT_EQ(headers.back(), "A: 1");
    EXPECT_EQ(body, "");
}

TEST(HttpResetTest, ClearsStatusBodyAndError)
{
    CHttpResponse response;
    // The missing body makes Parse fail while the status is kept, so Reset has both a code and an
    // error to clear.
    ASSERT_FALSE(response.Parse("HTTP/1.1 503 Busy\r\n\r\n"));
    EXPECT_EQ(response.m_nStatusCode, 503);
    response.Reset();
    EXPECT_EQ(response.m_nStatusCode, 0);
    EXPECT_EQ(response.GetParseError(), "");
    // The same object parses again after a failure and a Reset, which shows that nothing of the
    // 503 lingers; this time there is a body for Reset to clear.
    ASSERT_TRUE(response.Parse(kOk + "\r\nab"));
    response.Reset();
    EXPECT_EQ(response.m_strBody, "");
}

}  // namespace
