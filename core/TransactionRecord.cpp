// Construction of a transaction record and the TranCode words.
#include "core/TransactionRecord.h"

#include "core/Vocabulary.h"

std::string GetTranCodeName(int tranCode)
{
    switch (tranCode) {
    case 60: case 80: return std::string(vocab::kWordIssue);
    case 61: case 81: return std::string(vocab::kWordVoidIssue);
    case 62: return std::string(vocab::kWordSale);
    case 63: return std::string(vocab::kWordReturn);
    case 64: return std::string(vocab::kWordReload);
    case 65: return std::string(vocab::kWordCashOut);
    case 66: return std::string(vocab::kWordVoidSale);
    case 67: return std::string(vocab::kWordVoidReturn);
    case 68: return std::string(vocab::kWordVoidReload);
    case 69: return std::string(vocab::kWordVoidCashOut);
    case 70: case 86: return std::string(vocab::kWordBalance);
    case 71: return std::string(vocab::kWordNoNSFSale);
    case 82: return std::string(vocab::kWordAdd);
    case 83: return std::string(vocab::kWordVoidAdd);
    case 84: return std::string(vocab::kWordSubtract);
    case 85: return std::string(vocab::kWordVoidSubtract);
    default: return "INVALID";
    }
}

CTransactionRecord::CTransactionRecord() : m_strTranCodeName(GetTranCodeName(0)) {}
