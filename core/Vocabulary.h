// The words of the point-of-sale request language and the merchant-parameter constants.
// Every comparison against them is exact and case-sensitive.
#pragma once

#include <array>
#include <string_view>

namespace vocab {

// Card types
inline constexpr std::string_view kCardTypeAMEX = "AMEX";
inline constexpr std::string_view kCardTypeVISA = "VISA";
inline constexpr std::string_view kCardTypeMC = "M/C";
inline constexpr std::string_view kCardTypeDCLB = "DCLB";
inline constexpr std::string_view kCardTypeCART = "CART";
inline constexpr std::string_view kCardTypeDCVR = "DCVR";
inline constexpr std::string_view kCardTypeJCB = "JCB";
inline constexpr std::string_view kCardTypeOTHER = "OTHER";

// Tender types (PrePaid and Loyalty are stored as a record's card type)
inline constexpr std::string_view kTenderDebit = "DEBIT";
inline constexpr std::string_view kTenderPersonalCheck = "PersonalCheck";
inline constexpr std::string_view kTenderCompanyCheck = "CompanyCheck";
inline constexpr std::string_view kTenderFoodstamp = "Foodstamp";
inline constexpr std::string_view kTenderCash = "Cash";
inline constexpr std::string_view kTenderPrePaid = "PrePaid";
inline constexpr std::string_view kTenderLoyalty = "Loyalty";

// Program codes
inline constexpr std::array<std::string_view, 10> kProgramCodes = {"G01", "G02", "G03", "G04", "G05", "L01", "L02", "L03", "L04", "L05"};

// TStream values
inline constexpr std::string_view kTStreamTransaction = "Transaction";
inline constexpr std::string_view kTStreamAdmin = "Admin";
inline constexpr std::string_view kTStreamNorvane = "Norvane";

// Request keys, in the order of the request language
inline constexpr std::string_view kKeyTStream = "TStream";
inline constexpr std::string_view kKeyCardType = "CardType";
inline constexpr std::string_view kKeyTrack2 = "Track2";
inline constexpr std::string_view kKeyAcctNo = "AcctNo";
inline constexpr std::string_view kKeyExpDate = "ExpDate";
inline constexpr std::string_view kKeyDriversLicense = "DriversLicense";
inline constexpr std::string_view kKeyStateCode = "StateCode";
inline constexpr std::string_view kKeyDateOfBirth = "DateOfBirth";
inline constexpr std::string_view kKeyMICR = "MICR";
inline constexpr std::string_view kKeyRoutingNo = "RoutingNo";
inline constexpr std::string_view kKeyTranCode = "TranCode";
inline constexpr std::string_view kKeyTranType = "TranType";
inline constexpr std::string_view kKeyPurchase = "Purchase";
inline constexpr std::string_view kKeyCashBack = "CashBack";
inline constexpr std::string_view kKeyTax = "Tax";
inline constexpr std::string_view kKeyCustomerCode = "CustomerCode";
inline constexpr std::string_view kKeyAuthorize = "Authorize";
inline constexpr std::string_view kKeyGratuity = "Gratuity";
inline constexpr std::string_view kKeySelection = "Selection";
inline constexpr std::string_view kKeyPINBlock = "PINBlock";
inline constexpr std::string_view kKeyDervdKey = "DervdKey";
inline constexpr std::string_view kKeyMACValue = "MACValue";
inline constexpr std::string_view kKeySequenceNo = "SequenceNo";
inline constexpr std::string_view kKeyReversalQueNo = "ReversalQueNo";
inline constexpr std::string_view kKeyAuthCode = "AuthCode";
inline constexpr std::string_view kKeyRefNo = "RefNo";
inline constexpr std::string_view kKeyInvoiceNo = "InvoiceNo";
inline constexpr std::string_view kKeyAddress = "Address";
inline constexpr std::string_view kKeyZip = "Zip";
inline constexpr std::string_view kKeyShiftID = "ShiftID";
inline constexpr std::string_view kKeyTerminalName = "TerminalName";
inline constexpr std::string_view kKeySignature = "Signature";
inline constexpr std::string_view kKeyMerchantID = "MerchantID";
inline constexpr std::string_view kKeyTerminalID = "TerminalID";
inline constexpr std::string_view kKeyOperatorID = "OperatorID";
inline constexpr std::string_view kKeyMemo = "Memo";
inline constexpr std::string_view kKeyAcqRefData = "AcqRefData";
inline constexpr std::string_view kKeyCVVData = "CVVData";
inline constexpr std::string_view kKeyCVVResult = "CVVResult";
inline constexpr std::string_view kKeyAVSResult = "AVSResult";
inline constexpr std::string_view kKeyPrePaidExp = "PrePaidExp";
inline constexpr std::string_view kKeyDuplicate = "Duplicate";
inline constexpr std::string_view kKeyName = "Name";
inline constexpr std::string_view kKeyBatchNo = "BatchNo";
inline constexpr std::string_view kKeyBatchItemCount = "BatchItemCount";
inline constexpr std::string_view kKeyFormat = "Format";
inline constexpr std::string_view kKeyPoints = "Points";
inline constexpr std::string_view kKeyUnits = "Units";
inline constexpr std::string_view kKeyPrice = "Price";
inline constexpr std::string_view kKeyPromoID = "PromoID";
inline constexpr std::string_view kKeyDesc = "Desc";
inline constexpr std::string_view kKeyCreditPurchaseCount = "CreditPurchaseCount";
inline constexpr std::string_view kKeyCreditPurchaseAmount = "CreditPurchaseAmount";
inline constexpr std::string_view kKeyCreditReturnCount = "CreditReturnCount";
inline constexpr std::string_view kKeyCreditReturnAmount = "CreditReturnAmount";
inline constexpr std::string_view kKeyDebitPurchaseCount = "DebitPurchaseCount";
inline constexpr std::string_view kKeyDebitPurchaseAmount = "DebitPurchaseAmount";
inline constexpr std::string_view kKeyDebitReturnCount = "DebitReturnCount";
inline constexpr std::string_view kKeyDebitReturnAmount = "DebitReturnAmount";
inline constexpr std::string_view kKeyQuery = "Query";
inline constexpr std::string_view kKeyNumFields = "NumFields";

// TranType values (distinct constants from the tender words of the same spelling)
inline constexpr std::string_view kTranTypeAdministrative = "Administrative";
inline constexpr std::string_view kTranTypeCredit = "Credit";
inline constexpr std::string_view kTranTypeDebit = "Debit";
inline constexpr std::string_view kTranTypeCheckAuth = "CheckAuth";
inline constexpr std::string_view kTranTypeEBT = "EBT";
inline constexpr std::string_view kTranTypePrePaid = "PrePaid";
inline constexpr std::string_view kTranTypeLoyalty = "Loyalty";

// Loyalty Format values
inline constexpr std::string_view kFormat1 = "1";
inline constexpr std::string_view kFormat2 = "2";

// A list of texts of the request language that nothing reads
inline constexpr std::array<std::string_view, 7> kNumberTexts = {"2", "3", "4", "5", "6", "7", "8"};

// Transaction words
inline constexpr std::string_view kWordReader = "Reader";
inline constexpr std::string_view kWordKeyed = "Keyed";
inline constexpr std::string_view kWordSavings = "Savings";
inline constexpr std::string_view kWordChecking = "Checking";
inline constexpr std::string_view kWordSale = "Sale";
inline constexpr std::string_view kWordNoNSFSale = "NoNSFSale";
inline constexpr std::string_view kWordReturn = "Return";
inline constexpr std::string_view kWordIssue = "Issue";
inline constexpr std::string_view kWordReload = "Reload";
inline constexpr std::string_view kWordAdd = "Add";
inline constexpr std::string_view kWordSubtract = "Subtract";
inline constexpr std::string_view kWordCashOut = "CashOut";
inline constexpr std::string_view kWordVoidSale = "VoidSale";
inline constexpr std::string_view kWordVoidReturn = "VoidReturn";
inline constexpr std::string_view kWordVoidIssue = "VoidIssue";
inline constexpr std::string_view kWordVoidReload = "VoidReload";
inline constexpr std::string_view kWordVoidAdd = "VoidAdd";
inline constexpr std::string_view kWordVoidSubtract = "VoidSubtract";
inline constexpr std::string_view kWordVoidCashOut = "VoidCashOut";
inline constexpr std::string_view kWordPreAuth = "PreAuth";
inline constexpr std::string_view kWordAuthOnly = "AuthOnly";
inline constexpr std::string_view kWordVoiceAuth = "VoiceAuth";
inline constexpr std::string_view kWordPreAuthCapture = "PreAuthCapture";
inline constexpr std::string_view kWordOverride = "Override";
inline constexpr std::string_view kWordAdjust = "Adjust";
inline constexpr std::string_view kWordNone = "None";
inline constexpr std::string_view kWordIllegible = "Illegible";
inline constexpr std::string_view kWordBalance = "Balance";
inline constexpr std::string_view kWordReverseSale = "ReverseSale";
inline constexpr std::string_view kWordReverseReturn = "ReverseReturn";
inline constexpr std::string_view kWordBatchClear = "BatchClear";
inline constexpr std::string_view kWordBatchClose = "BatchClose";
inline constexpr std::string_view kWordBatchSummary = "BatchSummary";
inline constexpr std::string_view kWordItemDetail = "ItemDetail";
inline constexpr std::string_view kWordKeyChange = "KeyChange";

// Merchant-parameter numbers and data-type codes
inline constexpr int kHighestParam = 10;
inline constexpr int PARAM_FIRST = 0;
inline constexpr int PARAM_LAST = kHighestParam;
inline constexpr std::string_view kTypeNS1 = "NS1";
inline constexpr std::string_view kTypeYN1 = "YN1";
inline constexpr std::string_view kTypeAN1 = "AN1";
inline constexpr std::string_view kTypeAN2 = "AN2";

}  // namespace vocab
