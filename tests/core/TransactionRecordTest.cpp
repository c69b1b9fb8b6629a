// The transaction record as a value: its defaults, the TranCode words, and copies that keep the
// session key, flags and queue id.
#include "core/TransactionRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(TransactionRecordTest, DefaultRecord)
{
    CTransactionRecord record;
    EXPECT_EQ(record.m_nResultCode, 1000);
    EXPECT_EQ(record.m_nTranCode, 0);
    EXPECT_EQ(record.m_strTranCodeName, "INVALID");
    EXPECT_EQ(record.m_nKind, RK_CLEAR_REPLY);
    EXPECT_EQ(record.m_nQueueState, QS_NEW);
    EXPECT_EQ(record.m_nProgramType, 0);
    EXPECT_FALSE(record.m_bApproved);
    EXPECT_FALSE(record.m_bCaptured);
    EXPECT_FALSE(record.m_bSwiped);
    EXPECT_FALSE(record.m_bDuplicateOverride);
    EXPECT_EQ(record.m_tDispatched, 0);
    EXPECT_EQ(record.m_nQueueId, 0u);
    for (const std::string* text : {&record.m_strSessionKey, &record.m_strRequest, &record.m_strReply,
                                    &record.m_strClientId, &record.m_strAcctNo, &record.m_strSoapAnswer,
                                    &record.m_strProcRefNo, &record.m_strAcqRefData}) {
        EXPECT_TRUE(text->empty());
    }
}

struct TranCodeCase {
    int code;
    const char* word;
};

TEST(TransactionRecordTest, TranCodeNames)
{
    const std::vector<TranCodeCase> cases = {
        {60, "Issue"},        {61, "VoidIssue"},   {62, "Sale"},       {63, "Return"},
        {64, "Reload"},       {65, "CashOut"},     {66, "VoidSale"},   {67, "VoidReturn"},
        {68, "VoidReload"},   {69, "VoidCashOut"}, {70, "Balance"},    {71, "NoNSFSale"},
        {80, "Issue"},        {81, "VoidIssue"},   {82, "Add"},        {83, "VoidAdd"},
        {84, "Subtract"},     {85, "VoidSubtract"}, {86, "Balance"},
        {0, "INVALID"},       {59, "INVALID"},     {72, "INVALID"},    {79, "INVALID"},
        {87, "INVALID"},      {-1, "INVALID"},     {-60, "INVALID"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetTranCodeName(c.code), c.word) << c.code;
}

CTransactionRecord Filled()
{
    CTransactionRecord record;
    record.m_strSessionKey = "0102A0FF";
    record.m_strClientId = "lane4";
    record.m_nKind = RK_TRANSACTION;
    record.m_nQueueState = QS_ANSWERED;
    record.m_bApproved = true;
    record.m_nQueueId = 77;
    record.m_tDispatched = 1234;
    return record;
}

void ExpectSameAsFilled(const CTransactionRecord& record)
{
    EXPECT_EQ(record.m_strSessionKey, "0102A0FF");
    EXPECT_EQ(record.m_strClientId, "lane4");
    EXPECT_EQ(record.m_nKind, RK_TRANSACTION);
    EXPECT_EQ(record.m_nQueueState, QS_ANSWERED);
    EXPECT_TRUE(record.m_bApproved);
    EXPECT_EQ(record.m_nQueueId, 77u);
    EXPECT_EQ(record.m_tDispatched, 1234);
}

TEST(TransactionRecordTest, CopiesCarryTheSessionKeyFlagsAndQueueId)
{
    const CTransactionRecord original = Filled();
    CTransactionRecord constructed(original);
    ExpectSameAsFilled(constructed);
    CTransactionRecord assigned;
    assigned = original;
    ExpectSameAsFilled(assigned);
}

TEST(TransactionRecordTest, SelfAssignmentChangesNothing)
{
    CTransactionRecord record = Filled();
    const CTransactionRecord& alias = record;
    record = alias;
    ExpectSameAsFilled(record);
}

}  // namespace
