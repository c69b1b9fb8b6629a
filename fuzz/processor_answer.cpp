// The processor's SOAP answer read into a transaction record (approval, codes, amounts, balances)
// and the reply built from it, for a PrePaid and a Loyalty transaction code the input picks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/TransactionRecord.h"
#include "fuzz/FuzzCheck.h"

namespace {

// PrePaid 60-71 and Loyalty 80-86, and one that names nothing.
const int kTranCodes[] = {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 80, 81, 82, 83, 84, 85, 86, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    CTransactionRecord record;
    record.m_nKind = (data[0] & 0x80) != 0 ? RK_TRANSACTION : RK_CLEAR_REPLY;
    record.m_nTranCode = kTranCodes[(data[0] & 0x7F) % (sizeof kTranCodes / sizeof kTranCodes[0])];
    record.m_strTranCodeName = GetTranCodeName(record.m_nTranCode);
    record.m_strAcctNo = "6050110000001234";
    record.m_strAuthorize = "1234";
    record.m_strSoapAnswer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    record.ParseProcessorAnswer();
    FUZZ_CHECK(!record.m_bCaptured || record.m_bApproved);
    // The card number never goes back whole, unless the processor's own answer put it there.
    const bool answerHoldsIt = record.m_strSoapAnswer.find(record.m_strAcctNo) != std::string::npos;
    FUZZ_CHECK(answerHoldsIt || record.BuildTranResponse().find(record.m_strAcctNo) == std::string::npos);
    SettleLog();
    return 0;
}
