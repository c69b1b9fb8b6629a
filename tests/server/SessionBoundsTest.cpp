// Bounds a lane cannot push the session past: its share of the queue, the idle limit that only a
// whole request refreshes, and a stop that a lane which never reads cannot hold up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/Globals.h"
#include "tests/server/ServerTestSupport.h"

namespace server_test {
namespace {

const char* const kLaneQueueFull = "Too Many Transactions Pending for This Lane - Wait for Replies and Retry.";

class SessionBoundsTest : public ServerTest {};

// Up to the limit each sale is queued; the next is refused with 4028 (an abort request too) and
// nothing more enters the queue, while another lane still queues its sale.
TEST_F(SessionBoundsTest, LaneBeyondItsQueueLimitGets4028AndOthersStillQueue)
{
    TcpIpServerOptions options = TestOptions();
    options.laneQueueLimit = 3;
    StartServer(options);
    auto flooding = LoggedInClient();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(flooding->SendEncryptedRequest("SALE" + std::to_string(i), PrePaidSaleBody()));
        PosReply notice;
        ASSERT_TRUE(flooding->ReadReply(notice));
        EXPECT_EQ(notice.code, 0);
    }
    ASSERT_TRUE(flooding->SendEncryptedRequest("SALE3", PrePaidSaleBody()));
    PosReply refused;
    ASSERT_TRUE(flooding->ReadReply(refused));
    EXPECT_EQ(refused.code, 4028);
    EXPECT_EQ(refused.text, kLaneQueueFull);
    EXPECT_EQ(refused.trace, "SALE3");
    ASSERT_TRUE(flooding->SendClearRequest("ABORT", 'A', "x"));
    ASSERT_TRUE(flooding->ReadReply(refused));
    EXPECT_EQ(refused.code, 4028);
    EXPECT_EQ(g_transactionQueue.GetCount(), 3);

    auto other = LoggedInClient();
    ASSERT_TRUE(other->SendEncryptedRequest("OTHER", PrePaidSaleBody()));
    EXPECT_TRUE(NextReplyIs(*other, 0, "Success", "Queued:045:003"));
    EXPECT_TRUE(WaitUntil([] { return g_transactionQueue.GetCount() == 4; }));
}

}  // namespace
}  // namespace server_test
