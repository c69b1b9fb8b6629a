// Processor message mapping: a validated record becomes the SOAP method and parameter elements of
// its processor call, and the processor's answer, read by tag search, becomes the approval or
// decline with its amounts and balances.
#include "core/TransactionRecord.h"

#include <algorithm>
#include <cctype>

#include "core/MoneyText.h"
#include "core/ParamSettings.h"
#include "core/ParamSettingsStore.h"
#include "core/TextHelpers.h"
#include "core/XmlText.h"

namespace {

constexpr const char* kMethodVoid = "Transaction_Void";

const char* MethodOf(int tranCode)
{
    switch (tranCode) {
    case 60: case 80: return "Transaction_ActivateCard";
    case 62: case 71: case 84: return "Transaction_Sale";
    case 63: case 64: case 82: return "Transaction_AddValue";
    case 65: return "Transaction_DeactivateCard";
    case 70: case 86: return "Transaction_CardBalance";
    default: return kMethodVoid;  // 61, 66-69, 81, 83, 85
    }
}

// The text in upper case, or in lower case.
std::string WithCase(std::string text, bool upper)
{
    std::transform(text.begin(), text.end(), text.begin(), [upper](unsigned char c) {
        return static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
    });
    return text;
}

// Parameter values partly come from the point-of-sale client: escaped so that none can add or
// change an element of the processor request.
// The element and its escaped value are wiped when they go: they carry the card number and the client key.
void AddParam(std::string& params, const char* name, const std::string& value)
{
    const platform::WipingString element = XmlElement(name, platform::WipingString(XmlEscapeText(value)), 0, false);
    platform::AppendWiping(params, element);
}

// Method and parameters of one processor call; programType 0 gift card, 1 loyalty.
void BuildRequest(CTransactionRecord& record, int programType, bool withAmount)
{
    const std::string method = MethodOf(record.m_nTranCode);
    platform::WipingString params;
    const platform::WipingString clientKey = WithCase(GetParamValue(PARAM_CLIENT_KEY), true);
    AddParam(params, "ClientKey", clientKey);
    AddParam(params, "TerminalID", GetParamValue(PARAM_TERMINAL_ID));
    AddParam(params, "ProgramType", programType == 0 ? "Gift" : "Loyalty");
    if (method == kMethodVoid) {
        AddParam(params, "RequestAuthCode", record.m_strAuthCode);
    }
    if (withAmount) {
        AddParam(params, "Amount", CentsToAmountText(record.m_strAuthorize));
    }
    AddParam(params, "CardNumber", record.m_strCardNumber);
    AddParam(params, "ServerID", record.m_strOperatorID);
    AddParam(params, "Identifier", record.m_strInvoiceNo);
    record.m_strSoapMethod = method;
    record.m_strSoapParams = params;
    record.m_nProgramType = programType;
}

std::string AmountCents(const std::string& amountText) { return IntToText(AmountTextToCents(amountText)); }

}  // namespace

bool CTransactionRecord::BuildProcessorRequest()
{
    if (m_nTranCode >= 60 && m_nTranCode <= 71) {
        return BuildPrePaidRequest();
    }
    if (m_nTranCode >= 80 && m_nTranCode <= 86) {
        return BuildLoyaltyRequest();
    }
    return false;
}

void CTransactionRecord::CopyProcessorRequest(const CTransactionRecord& from)
{
    m_strSoapMethod = from.m_strSoapMethod;
    m_strSoapParams = from.m_strSoapParams;
    m_nProgramType = from.m_nProgramType;
}

bool CTransactionRecord::BuildPrePaidRequest()
{
    BuildRequest(*this, 0, m_nTranCode != 65 && m_nTranCode != 70);
    return true;
}

bool CTransactionRecord::BuildLoyaltyRequest()
{
    BuildRequest(*this, 1, m_nTranCode != 86);
    return true;
}

void CTransactionRecord::ParseProcessorAnswer()
{
    m_bApproved = false;
    m_bCaptured = false;
    if (WithCase(XmlElementText(m_strSoapAnswer, "Authorized"), false) == "true") {
        m_bApproved = true;
        m_bCaptured = true;
        m_strProcAuthCode = XmlElementText(m_strSoapAnswer, "AuthorizationCode");
        if (m_nTranCode == 65) {
            m_strAuthorize = AmountCents(XmlElementText(m_strSoapAnswer, "Refund"));
        } else if (const std::string used = XmlElementText(m_strSoapAnswer, "CardAmountUsed"); !used.empty()) {
            m_strAuthorize = AmountCents(used);
        }
    } else {
        m_strProcMessage = XmlElementText(m_strSoapAnswer, "ErrorMsg");
    }
    const std::string balance = XmlElementText(m_strSoapAnswer, "Balance");
    m_strBalance = balance == "0" ? std::string("0.00") : balance;
    m_strPointsBalance = XmlElementText(m_strSoapAnswer, "PointBalance");
    FinalizeReply(m_strSoapAnswer);
}
