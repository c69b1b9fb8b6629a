// Request body parsing and validation: the Key=Value items of a decrypted request, the header
// fields, the gift-card and loyalty rules and the card rules. The first failed check decides the
// result code.
#include "core/TransactionRecord.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/CmdResponse.h"
#include "core/MoneyText.h"
#include "core/TextHelpers.h"
#include "core/Vocabulary.h"

namespace {

using ItemMap = CTransactionRecord::ItemMap;

// Null means the key is absent, which the rules treat differently from a key with an empty value.
// The pointer leads into the map, so it must not be used after the map in ParseFields is gone.
const std::string* Find(const ItemMap& items, std::string_view key)
{
    const auto it = items.find(std::string(key));
    return it == items.end() ? nullptr : &it->second;
}

// An empty text passes, since there is no character to fail. A sign, a space or a decimal point
// fails, so "12.5" is refused.
bool AllDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void StoreItem(ItemMap& items, const std::string& item)
{
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos) {
        // Only the first '=' splits, so "K=a=b" stores "a=b" under "K"; StoreMerchant and the
        // Track2 rule depend on finding the later '=' in the value. When a key is repeated, its
        // last value wins.
        items[item.substr(0, eq)] = item.substr(eq + 1);
    }
}

// Items separated by FS, each split at its first '='; items without '=' are dropped.
ItemMap SplitItems(const std::string& body)
{
    ItemMap items;
    std::string item;
    item.reserve(body.size());  // never moved to a larger buffer, which would leave the old one unwiped
    for (char c : body) {
        if (c != kCharFS) {
            item += c;
            continue;
        }
        StoreItem(items, item);
        // Wiped before clear(), which resets the length but leaves the bytes in the buffer, where
        // a shorter next item would cover only some of them.
        OPENSSL_cleanse(item.data(), item.size());
        item.clear();
    }
    // The last item has no FS behind it, so the loop has not stored it. After a trailing FS the
    // item is empty and StoreItem drops it.
    StoreItem(items, item);
    platform::WipeString(item);
    return items;
}

// Holds the card between ReadCard and FinishTranCode, so that a request refused in between leaves
// the record's card members untouched. The destructor wipes the account on every return path, and
// copying is disabled so that no second copy is made.
struct CardEntry {
    CardEntry() = default;
    CardEntry(const CardEntry&) = delete;
    CardEntry& operator=(const CardEntry&) = delete;
    ~CardEntry() { OPENSSL_cleanse(account.data(), account.size()); }

    std::string account;
    std::string expDate;
};

// The card rules of both TranTypes: Track2 (swiped, kept in the record's flag) or AcctNo (keyed),
// ExpDate, account length. 0 when the card passed, else the code of the failed rule.
int ReadCard(CTransactionRecord& record, const ItemMap& items, CardEntry& card)
{
    const std::string* track2 = Find(items, vocab::kKeyTrack2);
    const std::string* acctNo = Find(items, vocab::kKeyAcctNo);
    if (track2 == nullptr && acctNo == nullptr) {
        return 100204;
    }
    // Track2 wins when both items are present; AcctNo and ExpDate are then not looked at.
    record.m_bSwiped = track2 != nullptr;
    if (record.m_bSwiped) {
        // The account ends before the first '=': "12345678=2512" gives "12345678". Without a '='
        // the whole text is taken and the length rule below decides.
        card.account = track2->substr(0, track2->find('='));
    } else {
        card.account = *acctNo;
        const std::string* expDate = Find(items, vocab::kKeyExpDate);
        // ExpDate may be missing on a keyed card, but one that is present must have exactly 4
        // characters, so an empty value is refused. Its characters are not checked.
        if (expDate != nullptr && expDate->size() != 4) {
            return 100205;
        }
        card.expDate = expDate != nullptr ? *expDate : std::string();
    }
    // Lengths 4 to 22 pass, both included. Only the length is tested, and a wrong one gives the
    // same code as a missing card.
    return card.account.size() < 4 || card.account.size() > 22 ? 100204 : 0;
}

// Stores the code of a failed check; false, for the TranType rules to return.
bool Fail(CTransactionRecord& record, int code)
{
    record.m_nResultCode = code;
    return false;
}

// A missing item counts as invalid, so callers report it with the same code as a malformed amount.
bool IsValidAmount(const std::string* value) { return value != nullptr && IsValidAmountText(*value); }

// Returns the number of the exactly matching word, or 0 when the item is missing or unknown. No
// table may therefore use 0 as a number.
template <std::size_t N>
int TranCodeOf(const std::string* word, const std::pair<std::string_view, int> (&table)[N])
{
    if (word == nullptr) {
        return 0;
    }
    for (const auto& [text, number] : table) {
        if (text == *word) {
            return number;
        }
    }
    return 0;
}

// These numbers must stay within 60 to 71, the range BuildProcessorRequest treats as gift card
// calls. A new one also needs a case in MethodOf, which takes unlisted codes for voids.
constexpr std::pair<std::string_view, int> kPrePaidCodes[] = {
    {vocab::kWordIssue, 60},     {vocab::kWordSale, 62},       {vocab::kWordNoNSFSale, 71},
    {vocab::kWordReturn, 63},    {vocab::kWordReload, 64},     {vocab::kWordCashOut, 65},
    {vocab::kWordVoidIssue, 61}, {vocab::kWordVoidSale, 66},   {vocab::kWordVoidReturn, 67},
    {vocab::kWordVoidReload, 68}, {vocab::kWordVoidCashOut, 69}, {vocab::kWordBalance, 70},
};

// Some words also stand in the gift card table with other numbers (Issue is 80 here and 60 there),
// so the TranType must be known before a word is looked up. BuildProcessorRequest expects 80 to
// 86.
constexpr std::pair<std::string_view, int> kLoyaltyCodes[] = {
    {vocab::kWordIssue, 80},   {vocab::kWordAdd, 82},          {vocab::kWordSubtract, 84},
    {vocab::kWordVoidIssue, 81}, {vocab::kWordVoidAdd, 83},    {vocab::kWordVoidSubtract, 85},
    {vocab::kWordBalance, 86},
};

// Must name the same transaction codes that MethodOf sends as Transaction_Void. That call carries
// m_strAuthCode, which FinishTranCode demands and stores only for the codes listed here.
bool IsVoid(int tranCode)
{
    switch (tranCode) {
    case 61: case 66: case 67: case 68: case 69: case 81: case 83: case 85: return true;
    default: return false;
    }
}

// An absent key leaves the member as it was.
void StoreLeft(const ItemMap& items, std::string_view key, std::size_t count, std::string& member)
{
    if (const std::string* value = Find(items, key)) {
        member = LeftChars(*value, count);
    }
}

// MerchantID: the text before the first '=', and the text after it without its leading '='.
void StoreMerchant(CTransactionRecord& record, const std::string& value)
{
    // "123=45" and "123==45" both give the ID "123" and the suffix "45". Without a '=' the whole
    // value is the ID and the suffix is empty.
    const std::size_t eq = value.find('=');
    record.m_strMerchantID = value.substr(0, eq);
    std::string suffix = eq == std::string::npos ? std::string() : value.substr(eq);
    // For a suffix that is empty or nothing but '=', the search returns npos and the erase removes
    // everything.
    suffix.erase(0, suffix.find_first_not_of('='));
    record.m_strMerchantIDSuffix = suffix;
}

// Fields that are stored when present and never refused.
void StoreTerminalFields(CTransactionRecord& record, const ItemMap& items)
{
    const std::string* operatorId = Find(items, vocab::kKeyOperatorID);
    // An operator ID with other characters is passed over without an error, and the member keeps
    // its value.
    if (operatorId != nullptr && AllDigits(*operatorId)) {
        record.m_strOperatorID = LeftChars(*operatorId, 6);
    }
    StoreLeft(items, vocab::kKeyShiftID, 20, record.m_strShiftID);
    StoreLeft(items, vocab::kKeyTerminalName, 20, record.m_strTerminalName);
    StoreLeft(items, vocab::kKeySignature, 2048, record.m_strSignature);
    StoreLeft(items, vocab::kKeyMemo, 20, record.m_strMemo);
    const std::string* duplicate = Find(items, vocab::kKeyDuplicate);
    record.m_bDuplicateOverride = duplicate != nullptr && *duplicate == vocab::kWordOverride;
}

// The header checks in their order; 0 when all passed, else the code of the first failure.
int ReadHeader(CTransactionRecord& record, const ItemMap& items)
{
    // Each field is stored as soon as its own check is passed, so a later failure leaves the
    // earlier ones in the record: a missing InvoiceNo still leaves the merchant and terminal
    // fields filled.
    const std::string* tstream = Find(items, vocab::kKeyTStream);
    if (tstream == nullptr) {
        return 4019;
    }
    if (*tstream != vocab::kTStreamTransaction) {
        return 100221;
    }
    record.m_strTStream = *tstream;
    if (const std::string* terminalId = Find(items, vocab::kKeyTerminalID)) {
        record.m_strTerminalID = RightChars(*terminalId, 2);
    }
    StoreLeft(items, vocab::kKeyName, 30, record.m_strName);
    const std::string* merchant = Find(items, vocab::kKeyMerchantID);
    if (merchant == nullptr) {
        return 4018;
    }
    StoreMerchant(record, *merchant);
    StoreTerminalFields(record, items);
    // Only presence is checked here; ParseFields compares the value. It dereferences the found
    // pointer without a null test, so this check must stay.
    if (Find(items, vocab::kKeyTranType) == nullptr) {
        return 100201;
    }
    const std::string* invoice = Find(items, vocab::kKeyInvoiceNo);
    if (invoice == nullptr) {
        return 4022;
    }
    record.m_strInvoiceNo = RightChars(*invoice, 10);
    const std::string* refNo = Find(items, vocab::kKeyRefNo);
    if (refNo == nullptr) {
        return 4025;
    }
    record.m_strRefNo = RightChars(*refNo, 12);
    return 0;
}

// Points and Units: stored as found; present and decimal digits only (an empty value passes).
bool ReadDigits(const ItemMap& items, std::string_view key, std::string& member)
{
    const std::string* value = Find(items, key);
    if (value == nullptr) {
        return false;
    }
    // Stored before the digit test, so a refused value remains in the member and the caller must
    // go by the return value.
    member = *value;
    return AllDigits(*value);
}

// The last steps of both TranType rules: card data, the AuthCode of a void, the TranCode.
bool FinishTranCode(CTransactionRecord& record, const ItemMap& items, const CardEntry& card, int tranCode,
                    std::string_view cardType)
{
    record.m_strAcctNo = card.account;
    record.m_strCardNumber = card.account;
    record.m_strExpDate = card.expDate;
    if (IsVoid(tranCode)) {
        const std::string* authCode = Find(items, vocab::kKeyAuthCode);
        if (authCode == nullptr) {
            return Fail(record, 100206);
        }
        record.m_strAuthCode = LeftChars(*authCode, 12);
    }
    // Set only after the last check, because ParseIfDecoded takes a nonzero m_nTranCode as the
    // sign that the request passed. Setting it before the AuthCode test would let a void without
    // one through.
    record.m_nTranCode = tranCode;
    record.m_strTranCodeName = GetTranCodeName(tranCode);
    record.m_strCardType = std::string(cardType);
    return true;
}

}  // namespace

// UnwrapRequest keeps RK_TRANSACTION only when decryption worked; for the other kinds m_strRequest
// is still the raw text and must not be split into items.
void CTransactionRecord::ParseIfDecoded()
{
    if (m_nKind != RK_TRANSACTION) {
        return;
    }
    ParseFields();
    // A refused request must change kind, or FinalizeReply would ignore the error text and send an
    // encrypted decline document built from the members.
    if (m_nTranCode == 0) {
        m_nKind = RK_CLEAR_REPLY;
    }
}

void CTransactionRecord::ParseFields()
{
    // Preset for the parse, and not reset when it succeeds: an accepted request still holds 1003
    // here. Success shows in m_nTranCode, which is why the results of the two TranType rules can
    // be dropped below.
    m_nResultCode = 1003;
    ItemMap items = SplitItems(m_strRequest);
    const int code = ReadHeader(*this, items);
    if (code != 0) {
        m_nResultCode = code;
    } else if (const std::string& tranType = *Find(items, vocab::kKeyTranType); tranType == vocab::kTranTypePrePaid) {
        ParsePrePaid(items);
    } else if (tranType == vocab::kTranTypeLoyalty) {
        ParseLoyalty(items);
    } else {
        m_nResultCode = 100201;
    }
}

// Checks run in the order TranCode, card, amount, AuthCode of a void, and the first failure sets
// the result code: an unknown TranCode without a card reports 100219, not 100204.
bool CTransactionRecord::ParsePrePaid(const ItemMap& items)
{
    // ReadCard sets this flag as well, but an unknown TranCode returns before it is called.
    m_bSwiped = false;
    const int tranCode = TranCodeOf(Find(items, vocab::kKeyTranCode), kPrePaidCodes);
    if (tranCode == 0) {
        return Fail(*this, 100219);
    }
    CardEntry card;
    if (const int code = ReadCard(*this, items, card); code != 0) {
        return Fail(*this, code);
    }
    // BuildPrePaidRequest leaves the Amount out for the same two codes, so both places must change
    // together.
    const bool amountOptional = tranCode == 70 || tranCode == 65;  // Balance, CashOut
    const std::string* purchase = Find(items, vocab::kKeyPurchase);
    if (purchase == nullptr && !amountOptional) {
        return Fail(*this, 100211);
    }
    // An amount that is present must be well formed even where it is optional.
    if (purchase != nullptr && !IsValidAmountText(*purchase)) {
        return Fail(*this, 100211);
    }
    m_strPurchase = AmountToDigits(purchase != nullptr ? *purchase : std::string("0.00"));
    m_strAuthorize = m_strPurchase;
    // A missing or malformed amount has already been refused with 100211; 100208 is for one that
    // passed the text check but is not above zero.
    if (!amountOptional && DecimalValue(m_strAuthorize) <= 0) {
        return Fail(*this, 100208);
    }
    return FinishTranCode(*this, items, card, tranCode, vocab::kTenderPrePaid);
}

// Format, card, Purchase, Points, Units, Price and PromoID are all required, for a balance request
// too, and are checked in that order after the TranCode.
bool CTransactionRecord::ParseLoyalty(const ItemMap& items)
{
    m_bSwiped = false;
    const int tranCode = TranCodeOf(Find(items, vocab::kKeyTranCode), kLoyaltyCodes);
    if (tranCode == 0) {
        return Fail(*this, 100219);
    }
    const std::string* format = Find(items, vocab::kKeyFormat);
    if (format == nullptr || (*format != vocab::kFormat1 && *format != vocab::kFormat2)) {
        return Fail(*this, 100234);
    }
    m_strFormat = *format;
    CardEntry card;
    if (const int code = ReadCard(*this, items, card); code != 0) {
        return Fail(*this, code);
    }
    const std::string* purchase = Find(items, vocab::kKeyPurchase);
    if (!IsValidAmount(purchase)) {
        return Fail(*this, 100211);
    }
    m_strPurchase = AmountToDigits(*purchase);
    m_strAuthorize = m_strPurchase;
    if (!ReadDigits(items, vocab::kKeyPoints, m_strPoints)) {
        return Fail(*this, 100235);
    }
    if (!ReadDigits(items, vocab::kKeyUnits, m_strUnits)) {
        return Fail(*this, 100236);
    }
    const std::string* price = Find(items, vocab::kKeyPrice);
    if (!IsValidAmount(price)) {
        return Fail(*this, 100237);
    }
    m_strPrice = AmountToDigits(*price);
    const std::string* promoId = Find(items, vocab::kKeyPromoID);
    if (promoId == nullptr) {
        return Fail(*this, 100238);
    }
    m_strPromoID = *promoId;
    // A balance request moves no money, so the purchase it had to carry is replaced by zero;
    // BuildLoyaltyRequest sends no Amount for it either.
    if (tranCode == 86) {
        m_strPurchase = m_strAuthorize = "000";
    } else if (DecimalValue(m_strAuthorize) <= 0) {
        // Units has no length limit: the product is taken in 64 bits and must fit an amount text.
        const std::int64_t units = DecimalValue(m_strUnits, kMaxAmountCents + 1);
        // With a zero Purchase the amount is price times units: a price of 250 cents and 4 units
        // give 1000. Units of kMaxAmountCents + 1 exceed the limit below at any price of 1 cent or
        // more.
        const std::int64_t total = DecimalValue(m_strPrice) * units;
        if (total > kMaxAmountCents) {
            return Fail(*this, 100236);
        }
        // The narrowing to int comes after the limit check, since an unchecked product could lose
        // its upper bits. Only m_strAuthorize takes the total; m_strPurchase stays as the client
        // sent it.
        m_strAuthorize = IntToText(static_cast<int>(total));
    }
    return FinishTranCode(*this, items, card, tranCode, vocab::kTenderLoyalty);
}
