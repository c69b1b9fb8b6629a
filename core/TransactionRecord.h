// One point-of-sale request from arrival to reply: envelope data, parsed fields, the processor
// call and its answer, the queue state and the framed reply. A value: every thread works on its
// own copy and publishes changes through the transaction queue. Its texts hold a request's clear
// text and card data, so each copy wipes them when it goes or is assigned over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <string>

#include "platform/CryptoProvider.h"
#include "platform/WipingString.h"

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
    using ItemMap = std::map<std::string, platform::WipingString>;  // the request's items: card data among them

    CTransactionRecord();
    CTransactionRecord(const CTransactionRecord&) = default;
    CTransactionRecord& operator=(const CTransactionRecord&) = default;
    // Hands the texts over without a copy: the source's buffers are wiped and its texts left empty.
    // Its numbers stay as they were (queue id, state, kind, codes), so it still names its entry.
    CTransactionRecord(CTransactionRecord&&) = default;
    CTransactionRecord& operator=(CTransactionRecord&&) = default;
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
    // What BuildProcessorRequest wrote into `from`: method, parameters and program type.
    void CopyProcessorRequest(const CTransactionRecord& from);
    bool BuildPrePaidRequest();
    bool BuildLoyaltyRequest();
    void ParseProcessorAnswer();

    // Envelope and state.
    platform::WipingString m_strSessionKey;        // the sealed key block, as hex
    platform::CryptoRc4Key m_sessionKey;  // opened from it once; wiped by every copy that goes
    platform::WipingString m_strTStream;
    platform::WipingString m_strTraceData;
    platform::WipingString m_strRequest;
    platform::WipingString m_strReply;
    int m_nResultCode = 1000;
    int m_nTranCode = 0;
    platform::WipingString m_strTranCodeName;
    int m_nProgramType = 0;
    int m_nQueueState = QS_NEW;
    int m_nKind = RK_CLEAR_REPLY;
    platform::WipingString m_strAuthCode;
    platform::WipingString m_strRefNo;
    platform::WipingString m_strInvoiceNo;
    platform::WipingString m_strClientId;

    // Card.
    platform::WipingString m_strAcctNo;
    platform::WipingString m_strExpDate;
    platform::WipingString m_strCardNumber;
    platform::WipingString m_strCardType;
    platform::WipingString m_strName;
    platform::WipingString m_strSignature;

    // Merchant.
    platform::WipingString m_strMerchantID;
    platform::WipingString m_strMerchantIDSuffix;

    // Amounts (digit amounts are decimal digits in cents).
    platform::WipingString m_strAuthorize;
    platform::WipingString m_strPurchase;
    platform::WipingString m_strPoints;
    platform::WipingString m_strPromoID;
    platform::WipingString m_strUnits;
    platform::WipingString m_strPrice;
    platform::WipingString m_strFormat;
    bool m_bSwiped = false;
    bool m_bDuplicateOverride = false;

    // Terminal.
    platform::WipingString m_strOperatorID;
    platform::WipingString m_strMemo;
    platform::WipingString m_strTerminalID;
    platform::WipingString m_strShiftID;
    platform::WipingString m_strTerminalName;

    // Processor call and answer.
    bool m_bApproved = false;
    bool m_bCaptured = false;
    platform::WipingString m_strSoapParams;
    platform::WipingString m_strSoapMethod;
    platform::WipingString m_strSoapAnswer;
    platform::WipingString m_strProcAuthCode;
    platform::WipingString m_strProcRefNo;
    platform::WipingString m_strCommError;
    platform::WipingString m_strProcMessage;
    platform::WipingString m_strCVVResult;
    platform::WipingString m_strAVSResult;
    platform::WipingString m_strBalance;
    platform::WipingString m_strPrePaidExp;
    platform::WipingString m_strPointsBalance;
    platform::WipingString m_strLoyaltyExp;
    platform::WipingString m_strAcqRefData;

    std::time_t m_tDispatched = 0;
    std::uint32_t m_nQueueId = 0;
};

using CTransactionList = std::list<CTransactionRecord>;
