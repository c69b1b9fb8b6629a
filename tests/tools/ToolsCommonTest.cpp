// What the operators' tools stand on: the demo processor's certificate files (made once, then
// read; a half set is never replaced; the certificates public, the key private) and the lane
// client's request items.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Whether a process under another uid can open the file for reading (a child that drops to it).
bool ReadableAs(uid_t uid, const fs::path& file)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
        const int fd = open(file.c_str(), O_RDONLY);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The certificates are public, so that a server running as another user can trust the CA; the
// key is the owner's alone. A folder made under a strict umask can still be entered, and files of
// an older run (0600 certificates) become public when read.
TEST(ServerIdentity, CertificatesArePublicAndTheKeyPrivate)
{
    core_test::TempFolder folder("identity_test");
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path dir = folder.Path() / "demo-processor";
    const mode_t umaskBefore = umask(077);
    std::string error;
    const bool made = LoadOrMakeServerIdentity(dir, error) != nullptr;
    umask(umaskBefore);
    ASSERT_TRUE(made) << error;
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    const fs::perms publicFile = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    EXPECT_EQ(mode(dir / kIdentityCaFile), publicFile);
    EXPECT_EQ(mode(dir / kIdentityCertificateFile), publicFile);
    EXPECT_EQ(mode(dir / kIdentityKeyFile), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode(dir) & fs::perms::others_exec, fs::perms::others_exec);

    fs::permissions(dir / kIdentityCaFile, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(LoadOrMakeServerIdentity(dir, error)) << error;
    EXPECT_EQ(mode(dir / kIdentityCaFile), publicFile);

    if (geteuid() != 0) GTEST_SKIP() << "reading as another user needs the tests to run as root";
    EXPECT_TRUE(ReadableAs(65534, dir / kIdentityCaFile));
    EXPECT_FALSE(ReadableAs(65534, dir / kIdentityKeyFile));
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

// An item without its key may be a card number typed alone: the error names its place only.
TEST(LaneItemsErrorTest, ItemWithoutKeyIsNamedByItsPlace)
{
    LaneItems items;
    std::string error;
    EXPECT_FALSE(BuildLaneItems({"TranCode=Sale", "6050110000001234"}, items, error));
    EXPECT_EQ(error, "item 2 is not KEY=VALUE");
}

}  // namespace
