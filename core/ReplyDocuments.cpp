// Reply documents of a transaction record: the return-code table and the error reply, the
// approval/decline document with its TranResponse block, and the final framing (encrypted with
// the request's session key, clear, or none for an abort).
#include "core/TransactionRecord.h"

#include <map>

#include "core/CmdResponse.h"
#include "core/Logger.h"
#include "core/MoneyText.h"
#include "core/ParamSettings.h"
#include "core/ParamSettingsStore.h"
#include "core/XmlText.h"

namespace {

// BuildErrorReply puts "Invalid Field - " before the text of a code within these bounds, both
// included. A field code added to the table above 100238 needs the upper bound moved with it.
constexpr int kFirstFieldCode = 100201;
constexpr int kLastFieldCode = 100238;
constexpr int kUndefinedCode = 8888;
// Shared by table entry 4020 and the fallback in FinalizeReply, so both ways of reporting a failed
// encryption give the same text.
constexpr const char* kEncryptFailedText = "Internal Server Error! Could Not Encrypt Response CALL PROVIDER.";

const std::map<int, const char*>& ReturnTexts()
{
    // Built once, on the first call, and only read afterwards. The field range has gaps (100217,
    // 100227 and 100229), and 4003 has no entry because its text comes from the record.
    static const std::map<int, const char*> texts = {
        {100, "Card Type Not Accepted"},
        {1001, "General Failure."},
        {1003, "Invalid Command Format."},
        {1004, "Insufficient Fields "},
        {1006, "QUENDAL API Not Initialized."},
        {1007, "Timeout on Response"},
        {1010, "User Abort."},
        {1011, "Empty command string."},
        {4001, "Unable To Parse Quendal Response."},
        {4002, "Unable to parse response from QUENDAL(Tran Type not distinguishable)."},
        {4004, "Weak Encryption Request NOT supported."},
        {4005, "Clear Text Request NOT supported."},
        {4006, "Old Client NOT Supported"},
        {4010, "Unrecognized Request Format."},
        {4011, "Error occured while decrypting request."},
        {4017, "Invalid Check Digit. Check Acct Number."},
        {4018, "Merchant ID Missing."},
        {4019, "TStream Type Missing."},
        {4020, kEncryptFailedText},
        {4021, "Data MUST BE Magnetically Entered."},
        {4022, "Invoice Number Missing."},
        {4023, "Data MUST BE MICR (Magnetic or Manual)."},
        {4024, "Internal Server Error - Auth Thread Failed to Start Retry Trans/Restart GIFTVexo!"},
        {4025, "Reference Number Missing."},
        {4027, "GIFTVexo is Being Requested to ShutDown Restart Giftvexo!"},
        {kLaneQueueFullCode, "Too Many Transactions Pending for This Lane - Wait for Replies and Retry."},
        {100201, "Transaction Type"},
        {100202, "Operator Id"},
        {100203, "Memo"},
        {100204, "Account Number"},
        {100205, "Expiration Date"},
        {100206, "Auth Code"},
        {100207, "Reference Number"},
        {100208, "Auth Amount"},
        {100209, "Cash Back Amount"},
        {100210, "Gratuity Amount"},
        {100211, "Purchase Amount"},
        {100212, "Mag Stripe"},
        {100213, "Pin Block"},
        {100214, "DervdKey"},
        {100215, "State Code"},
        {100216, "Date of Birth"},
        {100218, "Routing #"},
        {100219, "Invalid TranCode."},
        {100220, "Merchant ID."},
        {100221, "TStream Type."},
        {100222, "Batch Number"},
        {100223, "Batch Item Count."},
        {100224, "MICR Input Type"},
        {100225, "Driver's License"},
        {100226, "Sequence Number"},
        {100228, "Card Type"},
        {100230, "Tax Amount"},
        {100231, "MAC Value"},
        {100232, "Account Selection"},
        {100233, "Sequence Number"},
        {100234, "Format"},
        {100235, "Points(x)"},
        {100236, "Units(x)"},
        {100237, "Price(x)"},
        {100238, "PromoID(x)"},
    };
    return texts;
}

// One element line of the TranResponse block; nothing for an empty value.
void AddLine(std::string& block, int tabs, const char* name, const std::string& value)
{
    block += XmlElement(name, value, tabs, true);
}

}  // namespace

// Looks up the text for m_nResultCode and passes a clear error document to FinalizeReply. That
// document is sent only when m_nKind is RK_CLEAR_REPLY, so the kind must be settled before this
// call.
std::string CTransactionRecord::BuildErrorReply()
{
    std::string text;
    if (m_nResultCode == 4003) {
        text = m_strCommError;
    } else if (const auto it = ReturnTexts().find(m_nResultCode); it != ReturnTexts().end()) {
        text = it->second;
    } else {
        // The replacement is written back to the record, so the code in the document and the one
        // left in the member agree.
        m_nResultCode = kUndefinedCode;
        text = "Error to be defined.";
    }
    // Tested after the lookup, on the code that may just have been replaced: 100204 gives "Invalid
    // Field - Account Number", while 100217 has become 8888 by now and gets no prefix.
    if (m_nResultCode >= kFirstFieldCode && m_nResultCode <= kLastFieldCode) {
        text = "Invalid Field - " + text;
    }
    return FinalizeReply(CCmdResponse().Build(m_nResultCode, "E", text, m_strTraceData));
}

// Writes the elements in a fixed order, and AddLine drops those without a value. Besides building
// text it may fill m_strProcRefNo.
std::string CTransactionRecord::BuildTranResponse()
{
    std::string block = "\t<TranResponse>\r\n";
    // This value comes from the parameter set in force when the reply is built, not from the
    // MerchantID that the request carried.
    AddLine(block, 2, "MerchantID", GetParamValue(PARAM_TERMINAL_ID));
    AddLine(block, 2, "TerminalID", m_strTerminalID);
    // Account number and expiry date must be masked here, because FinalizeReply logs the finished
    // document in clear.
    AddLine(block, 2, "AcctNo", MaskAccountNumber(m_strAcctNo));
    AddLine(block, 2, "ExpDate", MaskAll(m_strExpDate));
    AddLine(block, 2, "CardType", m_strCardType);
    AddLine(block, 2, "TranCode", m_strTranCodeName);
    AddLine(block, 2, "AuthCode", m_strProcAuthCode);
    if (m_bApproved) {
        block += std::string("\t\t<CaptureStatus>") + (m_bCaptured ? "Captured" : "NotCaptured") + "</CaptureStatus>\r\n";
    }
    // When the processor gave no reference number, the one from the request is echoed. If that is
    // empty too, the RefNo line is left out.
    if (m_strProcRefNo.empty() && !m_strRefNo.empty()) {
        m_strProcRefNo = m_strRefNo;
    }
    AddLine(block, 2, "RefNo", m_strProcRefNo);
    AddLine(block, 2, "InvoiceNo", m_strInvoiceNo);
    AddLine(block, 2, "AVSResult", m_strAVSResult);
    AddLine(block, 2, "CVVResult", m_strCVVResult);
    AddLine(block, 2, "OperatorID", m_strOperatorID);
    AddLine(block, 2, "Format", m_strFormat);
    AddLine(block, 2, "Memo", m_strMemo);
    block += "\t\t<Amount>\r\n";
    AddLine(block, 3, "Purchase", m_strPurchase.empty() ? std::string() : CentsToAmountText(m_strPurchase));
    AddLine(block, 3, "Authorize", m_strAuthorize.empty() ? std::string() : CentsToAmountText(m_strAuthorize));
    // ParseProcessorAnswer fills the money balance and the points balance whatever the program, so
    // the choice is made here: type 0 shows Balance and PrePaidExp, type 1 shows LoyaltyExp and
    // the points.
    const bool prePaid = m_nProgramType == 0;
    AddLine(block, 3, "Balance", prePaid ? m_strBalance : std::string());
    block += "\t\t</Amount>\r\n";
    AddLine(block, 2, "PrePaidExp", prePaid ? m_strPrePaidExp : std::string());
    AddLine(block, 2, "LoyaltyExp", m_nProgramType == 1 ? m_strLoyaltyExp : std::string());
    // The Items wrapper is appended by hand, so it needs its own test for an empty value; the
    // Amount wrapper above is written even when it has no lines inside.
    if (m_nProgramType == 1 && !m_strPointsBalance.empty()) {
        block += "\t\t<Items>\r\n";
        AddLine(block, 3, "PointsBalance", m_strPointsBalance);
        block += "\t\t</Items>\r\n";
    }
    AddLine(block, 2, "AcqRefData", m_strAcqRefData);
    block += "\t</TranResponse>\r\n";
    return block;
}

std::string CTransactionRecord::BuildRStream()
{
    CCmdResponse response;
    response.m_strResponseOrigin = "Processor";
    // The code is 0 for a decline as well; the outcome is told by "A" or "D", and a decline takes
    // its message from the processor's ErrorMsg.
    const std::string fragment = response.BuildFragment(0, m_bApproved ? "A" : "D", m_strProcMessage, m_strTraceData);
    return kRStreamHead + fragment + BuildTranResponse() + kRStreamTail;
}

// m_nKind decides what is sent. `text` is used only for RK_CLEAR_REPLY; a transaction reply is
// built from the record's members instead, and any other kind leaves m_strReply as it was.
std::string CTransactionRecord::FinalizeReply(const std::string& text)
{
    if (m_nKind == RK_TRANSACTION) {
        const std::string document = BuildRStream();
        Log(GetLogger(), "Response Built [%s] for %s", CapLogText(document).c_str(), m_strClientId.c_str());
        std::string cipherHex;
        if (EncryptReply(cipherHex, document)) {
            m_strReply = FrameClientMessage(cipherHex, true);
        } else {
            // Without a usable session key the reply can only go out in clear, so the kind is
            // changed to match. The fallback carries the error and the trace data but nothing from
            // the TranResponse block.
            m_nKind = RK_CLEAR_REPLY;
            m_strReply = FrameClientMessage(CCmdResponse().Build(4020, "E", kEncryptFailedText, m_strTraceData), false);
        }
    } else if (m_nKind == RK_CLEAR_REPLY) {
        m_strReply = FrameClientMessage(text, false);
    }
    return m_strReply;
}
