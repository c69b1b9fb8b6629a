// One point-of-sale request from arrival to reply: envelope data, parsed fields, the processor
// call and its answer, the queue state and the framed reply. A value: every thread works on its
// own copy and publishes changes through the transaction queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <string>

#include "platform/CryptoProvider.h"

// Queue states; 4 is not used.
inline constexpr int QS_NEW = 0;
inline constexpr int QS_QUEUED = 1;
inline constexpr int QS_SENT = 2;
inline constexpr int QS_ABORTED = 3;
inline constexpr int QS_FAILED = 5;
inline constexpr int QS_NOT_STARTED = 6;
inline constexpr int QS_DELIVERED = 7;
inline constexpr int QS_ANSWERED = 8;

// Record kinds.
inline constexpr int RK_TRANSACTION = 0;
inline constexpr int RK_ABORT = 1;
inline constexpr int RK_CLEAR_REPLY = 2;

// A lane that already has its allowed number of requests in the queue gets this error reply.
inline constexpr int kLaneQueueFullCode = 4028;

// The trace echoed for a request without FS or STX is cut to this many characters.
inline constexpr std::size_t kMaxMalformedTrace = 40;

// The word of a TranCode number (60-71 PrePaid, 80-86 Loyalty), "INVALID" for any other.
std::string GetTranCodeName(int tranCode);

class CTransactionRecord {
public:
    using ItemMap = std::map<std::string, std::string>;

    CTransactionRecord();
    CTransactionRecord(const CTransactionRecord&) = default;
    CTransactionRecord& operator=(const CTransactionRecord&) = default;
    virtual ~CTransactionRecord() = default;

    // The one entry point for a new request: envelope, decryption, parsing and validation.
    CTransactionRecord& SetRequest(const std::string& text);

    std::string GetClientId() const { return m_strClientId; }
    std::string GetRequestText() const { return m_strRequest; }
    std::string GetReply() const { return m_strReply; }

    // Request envelope.
    void UnwrapRequest();
    bool ExtractSessionKey(std::string& text);
    bool OpenSessionKey();  // m_strSessionKey's key into m_sessionKey, unless already there
    bool DecryptRequest(const std::string& cipherHex, std::string& plain);
    bool EncryptReply(std::string& cipherHex, const std::string& plain);

    // Request body parsing and validation.
    void ParseIfDecoded();
    void ParseFields();
    bool ParsePrePaid(const ItemMap& items);
    bool ParseLoyalty(const ItemMap& items);

    // Reply documents.
    std::string BuildErrorReply();
    std::string BuildTranResponse();
    std::string BuildRStream();
    std::string FinalizeReply(const std::string& text);

    // Processor message mapping.
    bool BuildProcessorRequest();
    bool BuildPrePaidRequest();
    bool BuildLoyaltyRequest();
    void ParseProcessorAnswer();

    // Envelope and state.
    std::string m_strSessionKey;        // the sealed key block, as hex
    platform::CryptoRc4Key m_sessionKey;  // opened from it once; wiped by every copy that goes
    std::string m_strTStream;
    std::string m_strTraceData;
    std::string m_strRequest;
    std::string m_strReply;
    int m_nResultCode = 1000;
    int m_nTranCode = 0;
    std::string m_strTranCodeName;
    int m_nProgramType = 0;
    int m_nQueueState = QS_NEW;
    int m_nKind = RK_CLEAR_REPLY;
    std::string m_strAuthCode;
    std::string m_strRefNo;
    std::string m_strInvoiceNo;
    std::string m_strClientId;

    // Card.
    std::string m_strAcctNo;
    std::string m_strExpDate;
    std::string m_strCardNumber;
    std::string m_strCardType;
    std::string m_strName;
    std::string m_strSignature;

    // Merchant.
    std::string m_strMerchantID;
    std::string m_strMerchantIDSuffix;

    // Amounts (digit amounts are decimal digits in cents).
    std::string m_strAuthorize;
    std::string m_strPurchase;
    std::string m_strPoints;
    std::string m_strPromoID;
    std::string m_strUnits;
    std::string m_strPrice;
    std::string m_strFormat;
    bool m_bSwiped = false;
    bool m_bDuplicateOverride = false;

    // Terminal.
    std::string m_strOperatorID;
    std::string m_strMemo;
    std::string m_strTerminalID;
    std::string m_strShiftID;
    std::string m_strTerminalName;

    // Processor call and answer.
    bool m_bApproved = false;
    bool m_bCaptured = false;
    std::string m_strSoapParams;
    std::string m_strSoapMethod;
    std::string m_strSoapAnswer;
    std::string m_strProcAuthCode;
    std::string m_strProcRefNo;
    std::string m_strCommError;
    std::string m_strProcMessage;
    std::string m_strCVVResult;
    std::string m_strAVSResult;
    std::string m_strBalance;
    std::string m_strPrePaidExp;
    std::string m_strPointsBalance;
    std::string m_strLoyaltyExp;
    std::string m_strAcqRefData;

    std::time_t m_tDispatched = 0;
    std::uint32_t m_nQueueId = 0;
};

using CTransactionList = std::list<CTransactionRecord>;
