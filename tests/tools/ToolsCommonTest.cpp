// What the operators' tools stand on: the demo processor's certificate files (made once, then
// read; a half set is never replaced) and the lane client's request items.
#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tests/core/CoreTestFiles.h"
#include "tools/common/LaneRequest.h"
#include "tools/common/ServerIdentity.h"

namespace {

namespace fs = std::filesystem;

TEST(ServerIdentity, MadeOnFirstUseThenReadWithTheKeyPrivate)
{
    core_test::TempFolder folder("identity_test");
    const fs::path dir = folder.Path() / "demo-processor";
    std::string error;
    const auto first = LoadOrMakeServerIdentity(dir, error);
    ASSERT_TRUE(first) << error;
    const std::string ca = core_test::ReadFile(dir / kIdentityCaFile);
    EXPECT_EQ(fs::status(dir / kIdentityKeyFile).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    const auto second = LoadOrMakeServerIdentity(dir, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(X509_cmp(first->certificate, second->certificate), 0) << "the same certificate, so the trust lasts";
    EXPECT_EQ(X509_cmp(first->ca, second->ca), 0);
    EXPECT_EQ(core_test::ReadFile(dir / kIdentityCaFile), ca);
    EXPECT_EQ(X509_check_host(second->certificate, "localhost", 0, 0, nullptr), 1);
}

TEST(ServerIdentity, HalfSetIsRefusedAndLeftAlone)
{
    core_test::TempFolder folder("identity_test");
    std::string error;
    ASSERT_TRUE(LoadOrMakeServerIdentity(folder.Path(), error)) << error;
    fs::remove(folder.Path() / kIdentityKeyFile);
    EXPECT_FALSE(LoadOrMakeServerIdentity(folder.Path(), error));
    EXPECT_NE(error.find(kIdentityKeyFile), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(folder.Path() / kIdentityKeyFile));
}

struct LaneItemsCase {
    const char* name;
    std::vector<std::string> arguments;
    bool built;
    const char* body;  // of a built request
};

class LaneItemsTest : public testing::TestWithParam<LaneItemsCase> {};

TEST_P(LaneItemsTest, ItemsGoOverTheDefaults)
{
    const LaneItemsCase& c = GetParam();
    LaneItems items;
    std::string error;
    EXPECT_EQ(BuildLaneItems(c.arguments, items, error), c.built) << error;
    if (c.built) {
        EXPECT_EQ(LaneRequestBody(items), c.body);
    }
}

const LaneItemsCase kLaneItems[] = {
    {"DefaultsReplacedAndAdded", {"TranType=Loyalty", "Purchase=1.00"}, true,
     "TStream=Transaction\x1cTranType=Loyalty\x1cMerchantID=1\x1cTerminalID=1\x1cOperatorID=1\x1cInvoiceNo=1\x1cRefNo=1"
     "\x1cMemo=lane client\x1cPurchase=1.00"},
    {"ValueMayHoldEquals", {"MerchantID=123=456"}, true,
     "TStream=Transaction\x1cTranType=PrePaid\x1cMerchantID=123=456\x1cTerminalID=1\x1cOperatorID=1\x1cInvoiceNo=1\x1cRefNo=1"
     "\x1cMemo=lane client"},
    {"FieldSeparatorInAValue", {"Memo=a\x1c" "AcctNo=1"}, false, ""},
    {"EtxInAValue", {"Memo=a\x03"}, false, ""},
    {"NoEquals", {"Sale"}, false, ""},
    {"EmptyKey", {"=1"}, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, LaneItemsTest, testing::ValuesIn(kLaneItems),
                         [](const testing::TestParamInfo<LaneItemsCase>& info) { return std::string(info.param.name); });

}  // namespace
