// The request envelope: prefix and type character, the session-key block (after the STX only),
// decryption of the request with the client's sealed session key and encryption of the reply with
// the same key, also from a copy of the record.
#include <gtest/gtest.h>

#include <string>

#include "RequestRoadFixtures.h"
#include "core/TransactionRecord.h"

namespace {

using road_test::Body;

// One row of the envelope table. The request goes to SetRequest as it stands, and kind, code and
// trace are what the record must hold afterwards. The name becomes part of the test's name, so it
// must be unique and made of letters, digits and underscores.
struct EnvelopeCase {
    const char* name;
    std::string request;
    int kind;
    int code;
    std::string trace;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EnvelopeCase. Without it a failure would dump the raw bytes of the struct.
void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

// These are strings, not characters, because adding a char to a literal such as "LANE" would move
// the pointer instead of joining text. They must stay above the table, since globals of one source
// file are initialised in order of definition.
const std::string kFS(1, kCharFS);
const std::string kSTX(1, kCharSTX);
const std::string kDC1(1, kCharDC1);
const std::string kDC2(1, kCharDC2);
// With its two markers the block takes 154 characters. In BlockBeforeSTXShort the STX stands at
// index 162, but cutting the block leaves only 11 characters, so an offset taken before the cut
// would point past the end. In BlockBeforeSTXLong 409 characters remain and the stale offset would
// land inside the payload.
const std::string kKeyHex(152, 'A');  // long enough to shift a payload past the end of a short text

// Cases decided before any cipher call.
const EnvelopeCase kEnvelopeCases[] = {
    {"NoFS", "LANE" + kSTX + "TStream=Transaction", RK_CLEAR_REPLY, 4010, "LANE" + kSTX + "TStream=Transaction"},
    {"Empty", "", RK_CLEAR_REPLY, 4010, ""},
    // Without FS or STX the trace is the text before the first FS, at most 40 characters: never
    // the body, which may carry card data.
    {"NoSTX", "LANE" + kFS + "200body", RK_CLEAR_REPLY, 4010, "LANE"},
    {"NoFSLong", std::string(40, 'P') + "AcctNo=6050110000001234", RK_CLEAR_REPLY, 4010, std::string(40, 'P')},
    {"NoSTXLongPrefix", std::string(45, 'P') + kFS + "2AcctNo=6050110000001234", RK_CLEAR_REPLY, 4010,
     std::string(40, 'P')},
    {"FSLast", "LANE" + kSTX + kFS, RK_CLEAR_REPLY, 4010, "LANE" + kSTX},
    {"FSThenOne", "LANE" + kSTX + kFS + "2", RK_CLEAR_REPLY, 4010, "LANE" + kSTX},
    {"FSThenTwo", "LANE" + kSTX + kFS + "A0", RK_ABORT, 4010, "LANE" + kSTX},
    {"ClearText", "LANE" + kFS + "000" + kSTX + "TStream=Transaction", RK_CLEAR_REPLY, 4005, "LANE"},
    {"OldClient", "LANE" + kFS + "100" + kSTX + "ABCDEF", RK_CLEAR_REPLY, 4006, "LANE"},
    {"WeakEncryption", "LANE" + kFS + "E00" + kSTX + "ABCDEF", RK_CLEAR_REPLY, 4004, "LANE"},
    {"Abort", "LANE" + kFS + "A00" + kSTX + kDC1 + "zz", RK_ABORT, 4010, "LANE"},
    {"UnknownType", "LANE" + kFS + "X00" + kSTX + "ABCDEF", RK_CLEAR_REPLY, 4010, "LANE"},
    {"LowerCaseType", "LANE" + kFS + "e00" + kSTX + "ABCDEF", RK_CLEAR_REPLY, 4010, "LANE"},
    {"EmptyPrefix", kFS + "000" + kSTX + "x", RK_CLEAR_REPLY, 4005, ""},
    {"NoDC1", "LANE" + kFS + "200" + kSTX + "ABCDEF", RK_CLEAR_REPLY, 4011, "LANE"},
    {"DC1WithoutDC2", "LANE" + kFS + "200" + kSTX + kDC1 + "ABCD", RK_CLEAR_REPLY, 4011, "LANE"},
    {"DC2BeforeDC1", "LANE" + kFS + "200" + kSTX + kDC2 + "ABCD" + kDC1, RK_CLEAR_REPLY, 4011, "LANE"},
    {"EmptyBlock", "LANE" + kFS + "200" + kSTX + kDC1 + kDC2 + "ABCD", RK_CLEAR_REPLY, 4011, "LANE"},
    {"OddKeyText", "LANE" + kFS + "200" + kSTX + kDC1 + "ABC" + kDC2 + "ABCD", RK_CLEAR_REPLY, 4011, "LANE"},
    {"BlockBeforeSTXShort", "LANE" + kFS + "200" + kDC1 + kKeyHex + kDC2 + kSTX + "AB", RK_CLEAR_REPLY, 4011, "LANE"},
    {"BlockBeforeSTXLong", "LANE" + kFS + "200" + kDC1 + kKeyHex + kDC2 + kSTX + std::string(400, 'A'), RK_CLEAR_REPLY,
     4011, "LANE"},
    {"BlockAcrossSTX", "LANE" + kFS + "200" + kDC1 + "AB" + kSTX + "CD" + kDC2 + "ABCD", RK_CLEAR_REPLY, 4011, "LANE"},
    {"BlockInPrefix", "LA" + kDC1 + "AB" + kDC2 + "NE" + kFS + "200" + kSTX + "ABCD", RK_CLEAR_REPLY, 4011,
     "LA" + kDC1 + "AB" + kDC2 + "NE"},
};

class EnvelopeCases : public ::testing::TestWithParam<EnvelopeCase> {};

// Runs each row on a fresh record. The rows also fix precedence: type 2 without an STX gives 4010,
// not the 4011 of an unusable key block, and a lower-case e is an unknown type, not E.
TEST_P(EnvelopeCases, KindCodeAndTrace)
{
    const EnvelopeCase& c = GetParam();
    CTransactionRecord record;
    record.SetRequest(c.request);
    // Kind and code must be checked separately, because 4010 is shared: type A gives RK_ABORT with
    // it, type X gives RK_CLEAR_REPLY.
    EXPECT_EQ(record.m_nKind, c.kind);
    EXPECT_EQ(record.m_nResultCode, c.code);
    EXPECT_EQ(record.m_strTraceData, c.trace);
    EXPECT_EQ(record.GetRequestText(), c.request);  // only a decrypted body replaces the text
    EXPECT_EQ(record.m_nTranCode, 0);
}

INSTANTIATE_TEST_SUITE_P(RequestEnvelope, EnvelopeCases, ::testing::ValuesIn(kEnvelopeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ExtractSessionKey takes the text between the first DC1 and the next DC2 as the key and cuts both
// markers out with it. Here "12" and "34" close up to "1234", and the second block stays in the
// text.
TEST(RequestEnvelopeTest, ExtractSessionKeyCutsTheBlock)
{
    CTransactionRecord record;
    std::string text = "A" + kSTX + "12" + kDC1 + "0A1B" + kDC2 + "34" + kDC1 + "FF" + kDC2;
    ASSERT_TRUE(record.ExtractSessionKey(text));
    EXPECT_EQ(record.m_strSessionKey, "0A1B");
    EXPECT_EQ(text, "A" + kSTX + "1234" + kDC1 + "FF" + kDC2);

    // The same record is used again on purpose: it still holds 0A1B, so the empty key below shows
    // that a failed extraction clears the old one while leaving the text as it was.
    std::string unclosed = "x" + kDC1 + "AB";
    EXPECT_FALSE(record.ExtractSessionKey(unclosed));
    EXPECT_EQ(record.m_strSessionKey, "");
    EXPECT_EQ(unclosed, "x" + kDC1 + "AB");
}

// Uses a plain TEST, not the crypto fixture, since both calls must be refused on the state of the
// key text alone.
TEST(RequestEnvelopeTest, NoSessionKeyNoCipherCall)
{
    CTransactionRecord record;
    std::string out = "untouched";
    EXPECT_FALSE(record.DecryptRequest("ABCD", out));
    EXPECT_FALSE(record.EncryptReply(out, "plain"));
    // Three hex digits do not make whole bytes, so a key that is present but odd in length is
    // refused just like an empty one.
    record.m_strSessionKey = "ABC";
    EXPECT_FALSE(record.DecryptRequest("ABCD", out));
    EXPECT_FALSE(record.EncryptReply(out, "plain"));
    // A refused call leaves the caller's output string as it was.
    EXPECT_EQ(out, "untouched");
}

// The service and the client are shared by the suite, but SetUp makes a new session key before
// each test. A request and the key blob it is compared with must therefore come from the same
// test.
class EncryptedEnvelopeTest : public road_test::CryptoFixture {};

// Cutting the block out leaves the same ciphertext in both layouts, so the results must match.
// Code 1003 with transaction code 62 shows that the decrypted sale was also parsed and accepted.
TEST_F(EncryptedEnvelopeTest, BlockAfterSTXOrAfterCiphertextDecryptsAlike)
{
    const std::string body = Body(road_test::PrePaidSale());
    for (bool blockAfterCiphertext : {false, true}) {
        CTransactionRecord record;
        record.SetRequest(EncryptedRequest("LANE01", body, blockAfterCiphertext));
        EXPECT_EQ(record.m_nKind, RK_TRANSACTION) << blockAfterCiphertext;
        EXPECT_EQ(record.m_nResultCode, 1003) << blockAfterCiphertext;
        EXPECT_EQ(record.m_nTranCode, 62) << blockAfterCiphertext;
        EXPECT_EQ(record.GetRequestText(), body) << blockAfterCiphertext;
        EXPECT_EQ(record.m_strTraceData, "LANE01");
        // The record keeps the key in its sealed hex form, as the client sent it; EncryptReply
        // works from this text later.
        EXPECT_EQ(record.m_strSessionKey, s_client->SessionKeyBlobHex());
    }
}

// Decryption succeeds here, so the body replaces the request text, and only then does the TStream
// value fail. The code is the parser's 100221, not 4011, and the kind drops back to a clear reply.
TEST_F(EncryptedEnvelopeTest, DecryptedBodyFailingACheck)
{
    CTransactionRecord record;
    record.SetRequest(EncryptedRequest("LANE02", "TStream=Admin", false));
    EXPECT_EQ(record.m_nKind, RK_CLEAR_REPLY);
    EXPECT_EQ(record.m_nResultCode, 100221);
    EXPECT_EQ(record.GetRequestText(), "TStream=Admin");
}

TEST_F(EncryptedEnvelopeTest, CipherFailuresGive4011)
{
    const std::string head = std::string("LANE") + kFS + "200" + kSTX;
    const std::string cipher = s_client->EncryptHex("TStream=Transaction");
    std::string badBlob = s_client->SessionKeyBlobHex();
    // Swapping four characters for four hex digits keeps the blob's length and its hex valid, so
    // the refusal has to come from the key's content.
    badBlob.replace(0, 4, "FFFF");  // no longer a simple-key blob
    const std::string cases[] = {
        head + kDC1 + badBlob + kDC2 + cipher,
        head + kDC1 + kKeyHex + kDC2 + cipher,
        head + KeyBlock() + cipher + "A",       // odd ciphertext hex
        head + KeyBlock(),                      // no ciphertext
        // A block before the STX would shift the payload: refused even where the hex still fits.
        std::string("LANE") + kFS + "200" + KeyBlock() + kSTX + cipher,
    };
    for (const auto& request : cases) {
        CTransactionRecord record;
        record.SetRequest(request);
        EXPECT_EQ(record.m_nKind, RK_CLEAR_REPLY);
        EXPECT_EQ(record.m_nResultCode, 4011);
        EXPECT_EQ(record.m_strTraceData, "LANE");
        // The request text changes only after a successful decryption, so a failure at this stage
        // must leave the whole envelope in place.
        EXPECT_EQ(record.GetRequestText(), request);
    }
}

// The sealed key has to travel with the record, because the reply may be encrypted from a copy and
// the client can read it only with the session key it sent.
TEST_F(EncryptedEnvelopeTest, CopyEncryptsReplyWithTheRequestKey)
{
    CTransactionRecord record;
    record.SetRequest(EncryptedRequest("LANE03", Body(road_test::PrePaidSale()), true));
    ASSERT_EQ(record.m_nKind, RK_TRANSACTION);
    CTransactionRecord copy;
    // Declaring the copy first makes this an assignment to an existing record, not a copy
    // construction.
    copy = record;
    std::string cipherHex;
    ASSERT_TRUE(copy.EncryptReply(cipherHex, "reply text"));
    std::string plain;
    ASSERT_TRUE(s_client->DecryptHex(cipherHex, plain));
    EXPECT_EQ(plain, "reply text");
    // The reply must consist of upper-case hex digits only; npos means that no other character was
    // found.
    EXPECT_EQ(cipherHex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

}  // namespace
