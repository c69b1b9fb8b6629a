// Request body parsing and validation: item splitting, the stored forms of the header fields, the
// order of checks (the first failed check decides), the gift-card and loyalty rules and the card
// rules, and the loyalty Price x Units product that must fit an amount text.
#include <gtest/gtest.h>

#include <string>

#include "RequestRoadFixtures.h"
#include "core/TransactionRecord.h"

namespace {

using road_test::Body;
using road_test::Items;
using road_test::LoyaltySubtract;
using road_test::PrePaidSale;
using road_test::With;

// Parses a decrypted body as the envelope leaves it.
CTransactionRecord Parse(const std::string& body)
{
    CTransactionRecord record;
    record.m_strRequest = body;
    // ParseIfDecoded leaves a record of another kind untouched, so this must be set before the
    // call or nothing is parsed.
    record.m_nKind = RK_TRANSACTION;
    record.ParseIfDecoded();
    return record;
}

// Builds the body from items. Tests that need stray separators or items without an equals sign use
// the string overload instead.
CTransactionRecord Parse(const Items& items) { return Parse(Body(items)); }

// One row: the items of a body, the result code expected and the transaction code expected. A
// tranCode of 0 marks a refused request, from which the test derives the expected kind and name.
struct CheckCase {
    const char* name;
    Items items;
    int code;
    int tranCode;
};

// Keeps failure output to the row's name instead of a dump of its members.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class OrderOfChecks : public ::testing::TestWithParam<CheckCase> {};

// Rows with two faults expect the code of the earlier check, which pins the order. TranType is
// looked at twice: its absence is reported before a missing InvoiceNo, but a wrong value only
// after a missing RefNo. TranTypeBeforeInvoice thus gives 100201, while RefNoBeforeTranType gives
// 4025.
TEST_P(OrderOfChecks, FirstFailedCheckDecides)
{
    const CheckCase& c = GetParam();
    const CTransactionRecord record = Parse(c.items);
    EXPECT_EQ(record.m_nResultCode, c.code);
    // A request refused late must still end with 0. AccountTooShort carries a valid Sale, which
    // would be 62 on success, yet it expects 0 because the card check fails.
    EXPECT_EQ(record.m_nTranCode, c.tranCode);
    EXPECT_EQ(record.m_nKind, c.tranCode == 0 ? RK_CLEAR_REPLY : RK_TRANSACTION);
    if (c.tranCode == 0) {
        EXPECT_EQ(record.m_strTranCodeName, "INVALID");
    }
}

// Two valid bodies from which most rows differ by one or two items, so the changed items alone
// explain the code. They must be defined before the table, which copies from them during
// initialisation.
const Items kSale = PrePaidSale();
const Items kLoyalty = LoyaltySubtract();

// The same TranCode word maps by TranType: Issue is 60 for PrePaid and 80 for Loyalty, Balance 70
// and 86. Account numbers pass from 4 to 22 characters. The long Units rows guard against
// wrap-around: 99999999 cents x 4295 would shrink to 3266105 in 32 bits and pass, and the 30-digit
// Units text is 1 modulo 2 to the 64th. Leading zeros do not count, so a long text worth 3 is
// accepted.
const CheckCase kCheckCases[] = {
    {"EmptyBody", {}, 4019, 0},
    {"TStreamMissingBeatsAll", {{"Other", "x"}}, 4019, 0},
    {"TStreamNotTransaction", With(kSale, "TStream", "Admin"), 100221, 0},
    {"TStreamLowerCase", With(kSale, "TStream", "transaction"), 100221, 0},
    {"MerchantMissingWhateverElse", {{"TStream", "Transaction"}, {"TranType", "bad"}}, 4018, 0},
    {"TranTypeMissing", With(kSale, "TranType", nullptr), 100201, 0},
    {"TranTypeBeforeInvoice", With(With(kSale, "TranType", nullptr), "InvoiceNo", nullptr), 100201, 0},
    {"InvoiceMissing", With(kSale, "InvoiceNo", nullptr), 4022, 0},
    {"InvoiceBeforeRefNo", With(With(kSale, "InvoiceNo", nullptr), "RefNo", nullptr), 4022, 0},
    {"RefNoMissing", With(kSale, "RefNo", nullptr), 4025, 0},
    {"RefNoBeforeTranType", With(With(kSale, "RefNo", nullptr), "TranType", "Credit"), 4025, 0},
    {"TranTypeUnknown", With(kSale, "TranType", "Credit"), 100201, 0},
    {"TranTypeLowerCase", With(kSale, "TranType", "prepaid"), 100201, 0},
    {"TranCodeMissing", With(kSale, "TranCode", nullptr), 100219, 0},
    {"TranCodeOfOtherType", With(kSale, "TranCode", "Subtract"), 100219, 0},
    {"TranCodeBeforeCard", With(With(kSale, "TranCode", "sale"), "AcctNo", nullptr), 100219, 0},
    {"NoCard", With(kSale, "AcctNo", nullptr), 100204, 0},
    {"AccountTooShort", With(kSale, "AcctNo", "123"), 100204, 0},
    {"AccountShortest", With(kSale, "AcctNo", "1234"), 1003, 62},
    {"AccountLongest", With(kSale, "AcctNo", "1234567890123456789012"), 1003, 62},
    {"AccountTooLong", With(kSale, "AcctNo", "12345678901234567890123"), 100204, 0},
    {"ExpDateThreeChars", With(kSale, "ExpDate", "123"), 100205, 0},
    {"ExpDateBeforeAccountLength", With(With(kSale, "ExpDate", "123"), "AcctNo", "12"), 100205, 0},
    {"ExpDateAbsent", With(kSale, "ExpDate", nullptr), 1003, 62},
    {"Track2ShortBeforeEquals", With(With(kSale, "AcctNo", nullptr), "Track2", "123=4567"), 100204, 0},
    {"Track2IgnoresExpDate", With(With(kSale, "AcctNo", nullptr), "Track2", "1234567890123=99"), 1003, 62},
    {"CardBeforePurchase", With(With(kSale, "AcctNo", "1"), "Purchase", "bad"), 100204, 0},
    {"PurchaseMissing", With(kSale, "Purchase", nullptr), 100211, 0},
    {"PurchaseOneDecimal", With(kSale, "Purchase", "12.5"), 100211, 0},
    {"PurchaseTooLong", With(kSale, "Purchase", "1234567.89"), 100211, 0},
    {"PurchaseTwoDots", With(kSale, "Purchase", "1.2.3"), 100211, 0},
    {"SaleZero", With(kSale, "Purchase", "0.00"), 100208, 0},
    {"SaleNegativeIsDigits", With(kSale, "Purchase", "-5.00"), 1003, 62},
    {"BalanceWithoutPurchase", With(With(kSale, "TranCode", "Balance"), "Purchase", nullptr), 1003, 70},
    {"CashOutZero", With(With(kSale, "TranCode", "CashOut"), "Purchase", "0.00"), 1003, 65},
    {"CashOutWithoutPurchase", With(With(kSale, "TranCode", "CashOut"), "Purchase", nullptr), 1003, 65},
    {"ReturnWithoutPurchase", With(With(kSale, "TranCode", "Return"), "Purchase", nullptr), 100211, 0},
    {"VoidSaleWithoutAuthCode", With(kSale, "TranCode", "VoidSale"), 100206, 0},
    {"VoidSaleWithAuthCode", With(With(kSale, "TranCode", "VoidSale"), "AuthCode", "A1"), 1003, 66},
    {"AmountBeforeAuthCode", With(With(kSale, "TranCode", "VoidSale"), "Purchase", "0.00"), 100208, 0},
    {"Issue", With(kSale, "TranCode", "Issue"), 1003, 60},
    {"NoNSFSale", With(kSale, "TranCode", "NoNSFSale"), 1003, 71},
    {"Reload", With(kSale, "TranCode", "Reload"), 1003, 64},
    {"VoidIssue", With(With(kSale, "TranCode", "VoidIssue"), "AuthCode", "A"), 1003, 61},
    {"VoidReturn", With(With(kSale, "TranCode", "VoidReturn"), "AuthCode", "A"), 1003, 67},
    {"VoidReload", With(With(kSale, "TranCode", "VoidReload"), "AuthCode", "A"), 1003, 68},
    {"VoidCashOut", With(With(kSale, "TranCode", "VoidCashOut"), "AuthCode", "A"), 1003, 69},
    {"LoyaltySubtract", kLoyalty, 1003, 84},
    {"LoyaltyTranCodeOfOtherType", With(kLoyalty, "TranCode", "Sale"), 100219, 0},
    {"LoyaltyFormatMissing", With(kLoyalty, "Format", nullptr), 100234, 0},
    {"LoyaltyFormatThree", With(kLoyalty, "Format", "3"), 100234, 0},
    {"LoyaltyFormatBeforeCard", With(With(kLoyalty, "Format", "0"), "Track2", nullptr), 100234, 0},
    {"LoyaltyCard", With(kLoyalty, "Track2", nullptr), 100204, 0},
    {"LoyaltyPurchaseMissing", With(kLoyalty, "Purchase", nullptr), 100211, 0},
    {"LoyaltyBalanceNeedsPurchase", With(With(kLoyalty, "TranCode", "Balance"), "Purchase", nullptr), 100211, 0},
    {"LoyaltyPointsMissing", With(kLoyalty, "Points", nullptr), 100235, 0},
    {"LoyaltyPointsLetter", With(kLoyalty, "Points", "1a"), 100235, 0},
    {"LoyaltyPointsEmpty", With(kLoyalty, "Points", ""), 1003, 84},
    {"LoyaltyUnitsMissing", With(kLoyalty, "Units", nullptr), 100236, 0},
    {"LoyaltyUnitsNegative", With(kLoyalty, "Units", "-3"), 100236, 0},
    {"LoyaltyPriceMissing", With(kLoyalty, "Price", nullptr), 100237, 0},
    {"LoyaltyPriceBad", With(kLoyalty, "Price", "1.5"), 100237, 0},
    {"LoyaltyPromoMissing", With(kLoyalty, "PromoID", nullptr), 100238, 0},
    {"LoyaltyVoidAddWithoutAuthCode", With(kLoyalty, "TranCode", "VoidAdd"), 100206, 0},
    {"LoyaltyVoidSubtract", With(With(kLoyalty, "TranCode", "VoidSubtract"), "AuthCode", "Z"), 1003, 85},
    {"LoyaltyVoidIssue", With(With(kLoyalty, "TranCode", "VoidIssue"), "AuthCode", "Z"), 1003, 81},
    {"LoyaltyIssue", With(kLoyalty, "TranCode", "Issue"), 1003, 80},
    {"LoyaltyAdd", With(kLoyalty, "TranCode", "Add"), 1003, 82},
    {"LoyaltyBalance", With(kLoyalty, "TranCode", "Balance"), 1003, 86},
    // Price x Units: 64-bit product, refused above the largest amount text (999999.99).
    {"ProductAtLimit", With(With(kLoyalty, "Price", "999999.99"), "Units", "1"), 1003, 84},
    {"ProductOverLimit", With(With(kLoyalty, "Price", "500000.00"), "Units", "2"), 100236, 0},
    {"ProductOver32Bits", With(With(kLoyalty, "Price", "999999.99"), "Units", "4295"), 100236, 0},
    {"UnitsLongDigitString", With(kLoyalty, "Units", "184467440737095516160000000001"), 100236, 0},
    {"UnitsLongLeadingZeros", With(kLoyalty, "Units", "000000000000000000000000000003"), 1003, 84},
    {"ProductIgnoredWithPurchase", With(With(kLoyalty, "Purchase", "2.00"), "Units", "99999999999999"), 1003, 84},
    {"ProductIgnoredForBalance", With(With(kLoyalty, "TranCode", "Balance"), "Units", "99999999999999"), 1003, 86},
};

INSTANTIATE_TEST_SUITE_P(RequestParsing, OrderOfChecks, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The body holds an item without an equals sign, an empty item between two separators, a repeated
// key and a last item with no separator after it. The first two are skipped, the later Memo
// replaces the earlier one, and the last item is still read.
TEST(RequestParsingTest, ItemSplitting)
{
    const std::string fs(1, kCharFS);
    const CTransactionRecord record = Parse("Memo=first" + fs + "noequals" + fs + fs + "Memo=second" + fs +
                                            "Name==v" + fs + "TStream=Transaction" + fs + "MerchantID=1");
    // A missing TStream would give 4019 and a missing MerchantID 4018, so 100201, for the absent
    // TranType, shows that both were found.
    EXPECT_EQ(record.m_nResultCode, 100201);  // parsing went past the header keys of the last item
    EXPECT_EQ(record.m_strMemo, "second");
    // Only the first equals sign divides key from value; the second belongs to the value.
    EXPECT_EQ(record.m_strName, "=v");
    EXPECT_EQ(record.m_strMerchantID, "1");
}

// Overlong values are shortened, not refused, and the side that is kept matters. Name, ShiftID,
// Memo and AuthCode keep their first characters, but InvoiceNo keeps its last 10 and RefNo its
// last 12, so ABCDEFGHIJKL is stored as CDEFGHIJKL. TerminalID loses its leading zeros, and an
// OperatorID with a letter in it is stored empty.
TEST(RequestParsingTest, HeaderFieldsStoredForms)
{
    const struct {
        const char* key;
        const char* value;
        // A pointer to member lets one loop check a different field in each row; MerchantID needs
        // this most, since one value fills both the id and the suffix.
        platform::WipingString CTransactionRecord::*member;
        const char* stored;
    } cases[] = {
        {"TerminalID", "0042", &CTransactionRecord::m_strTerminalID, "42"},
        {"Name", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", &CTransactionRecord::m_strName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {"OperatorID", "12345678", &CTransactionRecord::m_strOperatorID, "123456"},
        {"OperatorID", "12a4", &CTransactionRecord::m_strOperatorID, ""},
        {"ShiftID", "0123456789012345678901", &CTransactionRecord::m_strShiftID, "01234567890123456789"},
        {"TerminalName", "Lane-Name-Longer-Than-20", &CTransactionRecord::m_strTerminalName, "Lane-Name-Longer-Tha"},
        {"Memo", "a memo that is too long", &CTransactionRecord::m_strMemo, "a memo that is too l"},
        {"InvoiceNo", "ABCDEFGHIJKL", &CTransactionRecord::m_strInvoiceNo, "CDEFGHIJKL"},
        {"RefNo", "0123456789ABCDEF", &CTransactionRecord::m_strRefNo, "456789ABCDEF"},
        {"MerchantID", "123=456", &CTransactionRecord::m_strMerchantIDSuffix, "456"},
        {"MerchantID", "123==456", &CTransactionRecord::m_strMerchantIDSuffix, "456"},
        {"MerchantID", "123==456", &CTransactionRecord::m_strMerchantID, "123"},
        {"MerchantID", "123", &CTransactionRecord::m_strMerchantIDSuffix, ""},
        {"AuthCode", "ABCDEFGHIJKLMNOP", &CTransactionRecord::m_strAuthCode, "ABCDEFGHIJKL"},
    };
    for (const auto& c : cases) {
        Items items = With(PrePaidSale(), c.key, c.value);
        // VoidSale is refused without an AuthCode, so this row runs under a transaction that is
        // known to read the field.
        if (std::string(c.key) == "AuthCode") {
            items = With(items, "TranCode", "VoidSale");
        }
        const CTransactionRecord record = Parse(items);
        // Each of these values must still lead to an accepted request, even where the stored form
        // is empty.
        EXPECT_EQ(record.m_nResultCode, 1003) << c.key << "=" << c.value;
        EXPECT_EQ(record.*c.member, c.stored) << c.key << "=" << c.value;
    }
}

TEST(RequestParsingTest, SignatureKeepsFirst2048)
{
    // The temporary string lives until the end of the full expression, and With copies its text
    // into the items, so passing c_str() here is valid.
    const CTransactionRecord record = Parse(With(PrePaidSale(), "Signature", std::string(3000, 'S').c_str()));
    EXPECT_EQ(record.m_strSignature, std::string(2048, 'S'));
}

// The comparison is case-sensitive, and both another spelling and an absent item leave the flag
// off.
TEST(RequestParsingTest, DuplicateOverrideExactWord)
{
    EXPECT_TRUE(Parse(With(PrePaidSale(), "Duplicate", "Override")).m_bDuplicateOverride);
    EXPECT_FALSE(Parse(With(PrePaidSale(), "Duplicate", "override")).m_bDuplicateOverride);
    EXPECT_FALSE(Parse(PrePaidSale()).m_bDuplicateOverride);
}

TEST(RequestParsingTest, PrePaidSaleFields)
{
    const CTransactionRecord record = Parse(PrePaidSale());
    EXPECT_EQ(record.m_nKind, RK_TRANSACTION);
    EXPECT_EQ(record.m_strTranCodeName, "Sale");
    EXPECT_EQ(record.m_strCardType, "PrePaid");
    EXPECT_EQ(record.m_strAcctNo, "6050110000001234");
    EXPECT_EQ(record.m_strCardNumber, "6050110000001234");
    EXPECT_EQ(record.m_strExpDate, "1230");
    // The card came from AcctNo, not from Track2, which is what this flag tells apart.
    EXPECT_FALSE(record.m_bSwiped);
    // Amounts are stored as digits without the point, so 12.34 becomes 1234. The authorised amount
    // starts out equal to the purchase.
    EXPECT_EQ(record.m_strPurchase, "1234");
    EXPECT_EQ(record.m_strAuthorize, "1234");
    EXPECT_EQ(record.m_strTStream, "Transaction");
}

// With Track2 the account is the text before the equals sign. The one-character ExpDate shows that
// the item is neither checked nor stored for a swiped card, whereas a keyed card with a
// three-character date is refused with 100205.
TEST(RequestParsingTest, SwipedCardTakesAccountBeforeEquals)
{
    const CTransactionRecord record =
        Parse(With(With(With(PrePaidSale(), "AcctNo", nullptr), "Track2", "1234567890123=2512XYZ"), "ExpDate", "1"));
    EXPECT_EQ(record.m_nResultCode, 1003);
    EXPECT_TRUE(record.m_bSwiped);
    EXPECT_EQ(record.m_strAcctNo, "1234567890123");
    EXPECT_EQ(record.m_strExpDate, "");
}

// Both the minus sign and the point are dropped, so -5.00 becomes 500. That is why a negative sale
// gets past the check that refuses 0.00.
TEST(RequestParsingTest, NegativePurchaseBecomesDigits)
{
    EXPECT_EQ(Parse(With(PrePaidSale(), "Purchase", "-5.00")).m_strPurchase, "500");
}

// An absent Purchase counts as 0.00 for this transaction, and taking out the point leaves three
// zeros, not a single one.
TEST(RequestParsingTest, PrePaidBalanceWithoutPurchaseIsZeroDigits)
{
    const CTransactionRecord record = Parse(With(With(PrePaidSale(), "TranCode", "Balance"), "Purchase", nullptr));
    EXPECT_EQ(record.m_strPurchase, "000");
    EXPECT_EQ(record.m_strAuthorize, "000");
}

// A Purchase other than zero is authorised as it stands, so 2.00 gives 200 whatever the price.
// With 0.00 the amount is Price x Units in cents: 150 x 3 = 450. Balance ignores both and gives
// 000, even with a Purchase of 5.00. An empty Units counts as zero, and the product is written
// without padding, hence "0" beside "000".
TEST(RequestParsingTest, LoyaltyAuthorizedAmount)
{
    const struct {
        const char* purchase;
        const char* price;
        const char* units;
        const char* tranCode;
        const char* authorize;
    } cases[] = {
        {"0.00", "1.50", "3", "Subtract", "450"},
        {"2.00", "1.50", "3", "Subtract", "200"},
        {"0.00", "999999.99", "1", "Add", "99999999"},
        {"0.00", "1.50", "", "Add", "0"},
        {"5.00", "1.50", "3", "Balance", "000"},
    };
    for (const auto& c : cases) {
        // The empty Units text keeps the item in the body, which is accepted; passing nullptr
        // would remove it and lead to 100236.
        const CTransactionRecord record = Parse(With(With(With(With(LoyaltySubtract(), "Purchase", c.purchase), "Price",
                                                                    c.price), "Units", c.units), "TranCode", c.tranCode));
        EXPECT_EQ(record.m_nResultCode, 1003) << c.tranCode << " " << c.price << " x " << c.units;
        EXPECT_EQ(record.m_strAuthorize, c.authorize) << c.tranCode << " " << c.price << " x " << c.units;
    }
}

TEST(RequestParsingTest, LoyaltyFields)
{
    const CTransactionRecord record = Parse(LoyaltySubtract());
    EXPECT_EQ(record.m_strCardType, "Loyalty");
    EXPECT_EQ(record.m_strFormat, "1");
    EXPECT_EQ(record.m_strPoints, "10");
    EXPECT_EQ(record.m_strUnits, "3");
    EXPECT_EQ(record.m_strPrice, "150");
    EXPECT_EQ(record.m_strPromoID, "P7");
    EXPECT_EQ(record.m_strAcctNo, "7001234567890");
    EXPECT_TRUE(record.m_bSwiped);
}

// The body is a valid sale that would give 1003 and 62 if it were parsed. Keeping the kind, the
// 4005 set beforehand and a transaction code of 0 shows that ParseIfDecoded left the record alone,
// so an envelope's verdict is not overwritten.
TEST(RequestParsingTest, OtherKindsAreNotParsed)
{
    for (int kind : {RK_ABORT, RK_CLEAR_REPLY}) {
        CTransactionRecord record;
        record.m_strRequest = Body(PrePaidSale());
        record.m_nKind = kind;
        record.m_nResultCode = 4005;
        record.ParseIfDecoded();
        EXPECT_EQ(record.m_nKind, kind);
        EXPECT_EQ(record.m_nResultCode, 4005);
        EXPECT_EQ(record.m_nTranCode, 0);
    }
}

}  // namespace
