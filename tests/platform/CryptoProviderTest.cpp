// Tests of the crypto provider layer: RC4 and MD5 known answers, the login-key derive rule, key
// containers on disk (and the refusal of one that is not ours alone), the public-key blob layout
// and the opening of sealed session keys.
#include "platform/CryptoProvider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "tools/common/PosClientCrypto.h"

namespace {

using platform::CryptoContainer;
using platform::CryptoHash;
using platform::CryptoRc4Key;
using platform::CryptoRsaKey;
using platform::kCryptoOk;
using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    EXPECT_TRUE(PosClientCrypto::FromHex(hex, bytes)) << hex;
    return bytes;
}

const char kName[] = "Test{Container}";

// A fresh, empty folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "crypto-provider-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// ---- RC4, MD5 and the derive rule ----

struct Rc4Case {
    const char* key;
    std::size_t offset;
    const char* stream;
};

class Rc4KnownAnswer : public ::testing::TestWithParam<Rc4Case> {};

TEST_P(Rc4KnownAnswer, KeyStreamMatchesPublishedVectors) {
    const Rc4Case& c = GetParam();
    CryptoRc4Key key;
    Bytes keyBytes = FromHex(c.key);
    ASSERT_EQ(key.SetKey(keyBytes.data(), keyBytes.size()), kCryptoOk);
    Bytes data(c.offset + 16, 0);
    ASSERT_EQ(key.Crypt(data.data(), data.size()), kCryptoOk);
    EXPECT_EQ(PosClientCrypto::ToHex(Bytes(data.begin() + static_cast<std::ptrdiff_t>(c.offset), data.end())),
              c.stream);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc6229, Rc4KnownAnswer,
    ::testing::Values(Rc4Case{"0102030405", 0, "B2396305F03DC027CCC3524A0A1118A8"},
                      Rc4Case{"0102030405", 16, "6982944F18FC82D589C403A47A0D0919"},
                      Rc4Case{"0102030405060708090A0B0C0D0E0F10", 0, "9AC7CC9A609D1EF7B2932899CDE41B97"},
                      Rc4Case{"0102030405060708090A0B0C0D0E0F10", 16, "5248C4959014126A6E8A84F11D1A9E1C"}));

TEST(CryptoRc4Key, EveryCallStartsTheKeyStreamAfresh) {
    CryptoRc4Key key;
    Bytes keyBytes = FromHex("0102030405060708090A0B0C0D0E0F10");
    ASSERT_EQ(key.SetKey(keyBytes.data(), keyBytes.size()), kCryptoOk);
    Bytes first(16, 0x5A);
    Bytes second = first;
    ASSERT_EQ(key.Crypt(first.data(), first.size()), kCryptoOk);
    ASSERT_EQ(key.Crypt(second.data(), second.size()), kCryptoOk);
    EXPECT_EQ(first, second);
    ASSERT_EQ(key.Crypt(first.data(), first.size()), kCryptoOk);  // and decrypting is the same call
    EXPECT_EQ(first, Bytes(16, 0x5A));
}

TEST(CryptoRc4Key, RefusesKeysOutsideFortyToOneHundredTwentyEightBits) {
    CryptoRc4Key key;
    Bytes bytes(17, 1);
    EXPECT_EQ(key.SetKey(bytes.data(), 4), platform::kNteBadLen);
    EXPECT_EQ(key.SetKey(bytes.data(), 17), platform::kNteBadLen);
    Bytes data(4, 0);
    EXPECT_EQ(key.Crypt(data.data(), data.size()), platform::kNteBadKey);  // no key set
}

struct Md5Case {
    const char* text;
    const char* digest;
};

class Md5KnownAnswer : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5KnownAnswer, DigestMatches) {
    std::unique_ptr<CryptoHash> hash;
    ASSERT_EQ(CryptoHash::CreateMd5(hash), kCryptoOk);
    std::string text = GetParam().text;
    ASSERT_EQ(hash->HashData(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), kCryptoOk);
    std::array<std::uint8_t, CryptoHash::kMd5Bytes> digest{};
    ASSERT_EQ(hash->GetHashValue(digest), kCryptoOk);
    EXPECT_EQ(PosClientCrypto::ToHex(Bytes(digest.begin(), digest.end())), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5KnownAnswer,
                         ::testing::Values(Md5Case{"", "D41D8CD98F00B204E9800998ECF8427E"},
                                           Md5Case{"abc", "900150983CD24FB0D6963F7D28E17F72"}));

TEST(CryptoHash, DerivedRc4KeyIsTheFirstSixteenDigestBytesWithoutSalt) {
    std::unique_ptr<CryptoHash> hash;
    ASSERT_EQ(CryptoHash::CreateMd5(hash), kCryptoOk);
    ASSERT_EQ(hash->HashData(reinterpret_cast<const std::uint8_t*>("abc"), 3), kCryptoOk);
    CryptoRc4Key key;
    ASSERT_EQ(hash->DeriveRc4Key(128, key), kCryptoOk);
    Bytes data(16, 0);
    ASSERT_EQ(key.Crypt(data.data(), data.size()), kCryptoOk);
    EXPECT_EQ(PosClientCrypto::ToHex(data), "2BE4E9C0308482EA75AE551293FBBDAD");
    EXPECT_EQ(hash->DeriveRc4Key(40, key), platform::kNteBadFlags);
}

TEST(CryptoGenRandom, FillsTheBufferAndRefusesNone) {
    Bytes first(32, 0);
    Bytes second(32, 0);
    ASSERT_EQ(platform::CryptoGenRandom(first.data(), first.size()), kCryptoOk);
    ASSERT_EQ(platform::CryptoGenRandom(second.data(), second.size()), kCryptoOk);
    EXPECT_NE(first, second);
    EXPECT_EQ(platform::CryptoGenRandom(nullptr, 4), platform::kNteBadData);
}

TEST(CryptoErrorText, KnownNumbersHaveTextOthersNone) {
    EXPECT_EQ(platform::CryptoErrorText(platform::kNteBadKeyset), "Keyset does not exist");
    EXPECT_EQ(platform::CryptoErrorText(platform::kNteNoKey), "Key does not exist.");
    EXPECT_FALSE(platform::CryptoErrorText(platform::kNteBadKeyState).empty());
    EXPECT_EQ(platform::CryptoErrorText(0x12345678), "");
    EXPECT_EQ(platform::CryptoErrorText(0), "");
}

// ---- Key containers ----

class CryptoContainerTest : public ::testing::Test {
protected:
    std::uint32_t Acquire(CryptoContainer::Action action) {
        return CryptoContainer::Acquire(folder.path, kName, action, container);
    }
    // Makes the container with a new 1024-bit pair.
    void MakeKeyPair() {
        ASSERT_EQ(Acquire(CryptoContainer::Action::Create), kCryptoOk);
        ASSERT_EQ(container->GenerateExchangeKey(1024, key), kCryptoOk);
    }
    Bytes PublicBlob() const {
        Bytes blob;
        EXPECT_EQ(key->ExportPublicKeyBlob(blob), kCryptoOk);
        return blob;
    }
    std::filesystem::path File() const { return CryptoContainer::FileFor(folder.path, kName); }

    TempFolder folder;
    std::unique_ptr<CryptoContainer> container;
    std::unique_ptr<CryptoRsaKey> key;
};

TEST_F(CryptoContainerTest, FileNameIsTheNameInSafeCharacters) {
    EXPECT_EQ(CryptoContainer::FileFor("/k", "Ab_1{2-3}/..x y"), std::filesystem::path("/k/Ab_1_2-3__..x_y.pem"));
}

TEST_F(CryptoContainerTest, LifeCycleOpenCreateGenerateReopenDelete) {
    EXPECT_EQ(Acquire(CryptoContainer::Action::Open), platform::kNteBadKeyset);
    EXPECT_EQ(container, nullptr);
    ASSERT_EQ(Acquire(CryptoContainer::Action::Create), kCryptoOk);
    EXPECT_EQ(container->GetExchangeKey(key), platform::kNteNoKey);
    ASSERT_EQ(container->GenerateExchangeKey(1024, key), kCryptoOk);
    Bytes firstBlob = PublicBlob();

    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream pem(File());
    std::string firstLine;
    std::getline(pem, firstLine);
    EXPECT_EQ(firstLine, "-----BEGIN PRIVATE KEY-----");  // PKCS#8, not encrypted
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);  // no temporary left

    EXPECT_EQ(Acquire(CryptoContainer::Action::Create), platform::kNteExists);
    ASSERT_EQ(Acquire(CryptoContainer::Action::Open), kCryptoOk);
    ASSERT_EQ(container->GetExchangeKey(key), kCryptoOk);
    EXPECT_EQ(PublicBlob(), firstBlob);

    EXPECT_EQ(Acquire(CryptoContainer::Action::Delete), kCryptoOk);
    EXPECT_EQ(container, nullptr);
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_EQ(Acquire(CryptoContainer::Action::Delete), platform::kNteBadKeyset);
}

TEST_F(CryptoContainerTest, UnreadableContentIsABadKeyState) {
    const std::vector<std::string> contents = {
        "", "garbage", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
        "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIBvTBXBgkqhkiG9w0BBQ0wSjApBgkqhkiG\n-----END ENCRYPTED PRIVATE KEY-----\n"};
    for (const std::string& content : contents) {
        std::ofstream(File(), std::ios::trunc) << content;
        EXPECT_EQ(Acquire(CryptoContainer::Action::Open), platform::kNteBadKeyState) << content;
    }
    std::filesystem::remove(File());
    std::filesystem::create_directory(File());  // a folder where the file should be
    EXPECT_EQ(Acquire(CryptoContainer::Action::Open), platform::kNteBadKeyState);
}

// A key pair that someone else could have put in place would let them open every lane's session
// key: a container whose file or folder is not ours alone is refused by every action, untouched.
struct UntrustedContainerCase {
    const char* name;
    bool asRootOnly;
    std::function<void(const std::filesystem::path& file)> spoil;
};

class UntrustedContainerTest : public CryptoContainerTest, public ::testing::WithParamInterface<UntrustedContainerCase> {};

TEST_P(UntrustedContainerTest, IsRefusedByEveryAction) {
    if (GetParam().asRootOnly && ::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    MakeKeyPair();
    GetParam().spoil(File());
    const std::string before = [&] {
        std::ifstream in(File(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    for (const auto action : {CryptoContainer::Action::Open, CryptoContainer::Action::Create, CryptoContainer::Action::Delete}) {
        EXPECT_EQ(Acquire(action), platform::kNtePerm);
        EXPECT_EQ(container, nullptr);
    }
    std::ifstream in(File(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_TRUE(CryptoContainer::CheckFiles(folder.path, kName).Refused());
}

INSTANTIATE_TEST_SUITE_P(
    Containers, UntrustedContainerTest,
    ::testing::Values(
        UntrustedContainerCase{"FileWritableByAll", false, [](const std::filesystem::path& file) { ::chmod(file.c_str(), 0666); }},
        UntrustedContainerCase{"FolderWritableByAll", false,
                               [](const std::filesystem::path& file) { ::chmod(file.parent_path().c_str(), 0777); }},
        UntrustedContainerCase{"LinkToAnotherPair", false,
                               [](const std::filesystem::path& file) {
                                   std::filesystem::rename(file, file.string() + ".other");
                                   std::filesystem::create_symlink(file.string() + ".other", file);
                               }},
        UntrustedContainerCase{"AnotherUsersFile", true,
                               [](const std::filesystem::path& file) { EXPECT_EQ(::chown(file.c_str(), 65534, 65534), 0); }}),
    [](const ::testing::TestParamInfo<UntrustedContainerCase>& info) { return std::string(info.param.name); });

TEST_F(CryptoContainerTest, NewKeyFolderIsTheOwnersAlone) {
    const mode_t oldMask = ::umask(0);
    std::unique_ptr<CryptoContainer> made;
    const std::uint32_t result = CryptoContainer::Acquire(folder.path / "keys", kName, CryptoContainer::Action::Create, made);
    ::umask(oldMask);
    ASSERT_EQ(result, kCryptoOk);
    struct stat status {};
    ASSERT_EQ(::stat((folder.path / "keys").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(CryptoContainerTest, RefusesKeyLengthsOutOfRange) {
    ASSERT_EQ(Acquire(CryptoContainer::Action::Create), kCryptoOk);
    EXPECT_EQ(container->GenerateExchangeKey(1020, key), platform::kNteBadFlags);
    EXPECT_EQ(container->GenerateExchangeKey(256, key), platform::kNteBadFlags);
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(CryptoContainerTest, PublicKeyBlobLayout) {
    MakeKeyPair();
    Bytes blob = PublicBlob();
    ASSERT_EQ(blob.size(), 8u + 12u + 128u);
    EXPECT_EQ(PosClientCrypto::ToHex(Bytes(blob.begin(), blob.begin() + 20)),
              "06020000"   // public-key blob, version 2, reserved
              "00A40000"   // RSA key exchange
              "52534131"   // "RSA1"
              "00040000"   // 1024 bits
              "01000100");  // exponent 65537
    EXPECT_NE(blob.back() & 0x80, 0);  // little-endian: the modulus' top byte comes last
    EXPECT_NE(blob[20] & 1, 0);        // and its odd lowest byte first
}

// ---- Sealed session keys ----

class CryptoSessionKeyTest : public CryptoContainerTest {
protected:
    void SetUp() override {
        MakeKeyPair();
        client = PosClientCrypto::ParsePublicKeyText("\x11" + PosClientCrypto::ToHex(PublicBlob()) + "\x12");
        ASSERT_NE(client, nullptr);
    }
    std::uint32_t Import(const Bytes& blob, CryptoRc4Key& sessionKey) const {
        return container->ImportSessionKey(blob.data(), blob.size(), sessionKey);
    }
    std::unique_ptr<PosClientCrypto> client;
};

TEST_F(CryptoSessionKeyTest, ClientSealedKeysOpenForFortyAndOneHundredTwentyEightBits) {
    for (int bits : {40, 128}) {
        ASSERT_TRUE(client->NewSessionKey(bits));
        CryptoRc4Key sessionKey;
        ASSERT_EQ(Import(client->SessionKeyBlob(), sessionKey), kCryptoOk) << bits;
        std::string plain = "a request body of some length";
        Bytes data(plain.begin(), plain.end());
        ASSERT_EQ(sessionKey.Crypt(data.data(), data.size()), kCryptoOk);
        EXPECT_EQ(PosClientCrypto::ToHex(data), client->EncryptHex(plain)) << bits;
    }
}

TEST_F(CryptoSessionKeyTest, FortyBitKeyCarriesElevenZeroSaltBytes) {
    Bytes keyBytes = FromHex("0102030405");
    ASSERT_TRUE(client->SetSessionKey(keyBytes));
    CryptoRc4Key opened;
    ASSERT_EQ(Import(client->SessionKeyBlob(), opened), kCryptoOk);
    CryptoRc4Key salted;
    Bytes saltedBytes = FromHex("01020304050000000000000000000000");
    ASSERT_EQ(salted.SetKey(saltedBytes.data(), saltedBytes.size()), kCryptoOk);
    Bytes a(16, 0);
    Bytes b(16, 0);
    ASSERT_EQ(opened.Crypt(a.data(), a.size()), kCryptoOk);
    ASSERT_EQ(salted.Crypt(b.data(), b.size()), kCryptoOk);
    EXPECT_EQ(a, b);
    EXPECT_NE(PosClientCrypto::ToHex(a), "B2396305F03DC027CCC3524A0A1118A8");  // not the bare 5-byte key
}

TEST_F(CryptoSessionKeyTest, RefusesEveryBlobThatIsNotAnRc4SimpleBlobForThisKey) {
    ASSERT_TRUE(client->NewSessionKey(128));
    const Bytes good = client->SessionKeyBlob();
    struct Case {
        const char* what;
        std::function<Bytes()> make;
    };
    auto patched = [&](std::size_t at, std::uint8_t value) {
        return [&good, at, value] {
            Bytes blob = good;
            blob[at] = value;
            return blob;
        };
    };
    auto sealedKeyOf = [this](std::size_t length) {
        return [this, length] {
            EXPECT_TRUE(client->SetSessionKey(Bytes(length, 7)));
            return client->SessionKeyBlob();
        };
    };
    std::vector<Case> cases = {
        {"empty", [] { return Bytes(); }},
        {"truncated", [&] { return Bytes(good.begin(), good.end() - 1); }},
        {"one byte too many", [&] { Bytes blob = good; blob.push_back(0); return blob; }},
        {"public-key blob type", patched(0, 6)},
        {"version 1", patched(1, 1)},
        {"reserved not zero", patched(2, 1)},
        {"RC2 instead of RC4", patched(5, 0x66)},
        {"exchange algorithm signature", patched(9, 0x24)},
        {"sealed bytes damaged", patched(12, static_cast<std::uint8_t>(good[12] ^ 0x55))},
        {"sealed top byte damaged", patched(good.size() - 1, static_cast<std::uint8_t>(good.back() ^ 0x01))},
        {"4-byte key", sealedKeyOf(4)},
        {"17-byte key", sealedKeyOf(17)},
    };
    for (const Case& c : cases) {
        CryptoRc4Key sessionKey;
        EXPECT_NE(Import(c.make(), sessionKey), kCryptoOk) << c.what;
        EXPECT_FALSE(sessionKey.HasKey()) << c.what;
    }
    CryptoRc4Key sessionKey;
    EXPECT_EQ(container->ImportSessionKey(nullptr, good.size(), sessionKey), platform::kNteBadData);
}

// A second container, in a folder of its own, with a pair of its own.
class CryptoTwoContainersTest : public CryptoSessionKeyTest {
protected:
    void SetUp() override {
        CryptoSessionKeyTest::SetUp();
        ASSERT_EQ(CryptoContainer::Acquire(otherFolder.path, kName, CryptoContainer::Action::Create, other), kCryptoOk);
        ASSERT_EQ(other->GenerateExchangeKey(1024, otherKey), kCryptoOk);
    }
    TempFolder otherFolder;
    std::unique_ptr<CryptoContainer> other;
    std::unique_ptr<CryptoRsaKey> otherKey;
};

TEST_F(CryptoTwoContainersTest, RefusesAKeySealedForAnotherContainer) {
    ASSERT_TRUE(client->NewSessionKey(128));
    CryptoRc4Key sessionKey;
    EXPECT_NE(other->ImportSessionKey(client->SessionKeyBlob().data(), client->SessionKeyBlob().size(), sessionKey),
              kCryptoOk);
}

// Each thread keeps a copy of the pair it last opened with: switching between containers, and
// several threads at once, every sealed key still opens with the pair of the container asked.
TEST_F(CryptoTwoContainersTest, ThreadsSwitchingBetweenContainersOpenEachWithItsOwnPair) {
    Bytes otherBlob;
    ASSERT_EQ(otherKey->ExportPublicKeyBlob(otherBlob), kCryptoOk);
    const std::string publicTexts[] = {"\x11" + PosClientCrypto::ToHex(PublicBlob()) + "\x12",
                                       "\x11" + PosClientCrypto::ToHex(otherBlob) + "\x12"};
    const CryptoContainer* containers[] = {container.get(), other.get()};
    std::atomic<int> wrong{0};
    auto lane = [&](int first) {
        for (int round = 0; round < 12; ++round) {
            const int which = (first + round) % 2;
            std::unique_ptr<PosClientCrypto> sealer = PosClientCrypto::ParsePublicKeyText(publicTexts[which]);
            CryptoRc4Key opened;
            const bool ok = sealer != nullptr && sealer->NewSessionKey(128) &&
                            containers[which]->ImportSessionKey(sealer->SessionKeyBlob().data(),
                                                                sealer->SessionKeyBlob().size(), opened) == kCryptoOk;
            std::string plain = "request";
            Bytes data(plain.begin(), plain.end());
            if (!ok || opened.Crypt(data.data(), data.size()) != kCryptoOk ||
                PosClientCrypto::ToHex(data) != sealer->EncryptHex(plain))
                ++wrong;
            // A key sealed for the other pair is refused, whatever this thread opened before.
            CryptoRc4Key refused;
            if (containers[1 - which]->ImportSessionKey(sealer->SessionKeyBlob().data(), sealer->SessionKeyBlob().size(),
                                                        refused) == kCryptoOk)
                ++wrong;
        }
    };
    lane(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(lane, t);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
