// Tests of the crypto service against the independent test client: container start-up paths and their
// log lines, the public-key text, session-key decryption and encryption, the login key, and the hex codec.
#include "core/CryptoService.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

#include "core/Logger.h"
#include "tests/core/CoreTestFiles.h"
#include "tools/common/PosClientCrypto.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::chrono::seconds kFlushLimit{5};
const char kContainerFile[] = "HXXHIvphMpstyciVU_YCLS_6K335045-84NH-517n-Q533-9ZAS0WU8JH30_.pem";

// Runs each test in a fresh temporary working folder, so that the process log ("NORVANE_LOGS" in the
// working folder) and the key folder are the test's own; reads what the log gained since a mark.
class CryptoServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
        std::filesystem::create_directory(m_folder / "NORVANE_LOGS");
        settings = CryptoSettings::Defaults();
        settings.keyFolder = m_folder / "keys";
        settings.keyBits = 1024;
        MarkLog();
    }
    void TearDown() override {
        GetLogger()->Flush(kFlushLimit);
        std::filesystem::current_path(m_previous);
    }

    std::map<std::filesystem::path, std::string> ReadLogFiles() {
        EXPECT_TRUE(GetLogger()->Flush(kFlushLimit));
        std::map<std::filesystem::path, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder / "NORVANE_LOGS"))
            files[entry.path()] = core_test::ReadFile(entry.path());
        return files;
    }
    void MarkLog() { m_mark = ReadLogFiles(); }
    std::string LogSinceMark() {
        std::string added;
        for (const auto& [path, text] : ReadLogFiles())
            added += text.substr(std::min(text.size(), m_mark[path].size()));
        return added;
    }
    // True when every line appears in the new log text, in this order.
    ::testing::AssertionResult LoggedInOrder(const std::vector<std::string>& lines) {
        std::string log = LogSinceMark();
        std::size_t at = 0;
        for (const std::string& line : lines) {
            at = log.find(line, at);
            if (at == std::string::npos)
                return ::testing::AssertionFailure() << "missing or out of order: " << line << "\nlog:\n" << log;
            at += line.size();
        }
        return ::testing::AssertionSuccess();
    }

    std::string StartedText(CCryptoService& service) {
        service.Configure(settings);
        EXPECT_TRUE(service.StartCrypto());
        return service.GetPublicKeyText();
    }
    std::unique_ptr<PosClientCrypto> ClientFor(CCryptoService& service, int sessionBits) {
        auto client = PosClientCrypto::ParsePublicKeyText(service.GetPublicKeyText());
        EXPECT_NE(client, nullptr);
        if (client) {
            EXPECT_TRUE(client->NewSessionKey(sessionBits));
        }
        return client;
    }
    std::filesystem::path ContainerFile() const { return settings.keyFolder / kContainerFile; }

    CryptoSettings settings;
    CCryptoService service;

private:
    core_test::TempFolder m_temp{"crypto-service"};  // goes after TearDown has left it
    const std::filesystem::path m_folder = m_temp.Path();
    std::filesystem::path m_previous;
    std::map<std::filesystem::path, std::string> m_mark;
};

void ExpectPublicKeyTextShape(const std::string& text, std::size_t blobBytes) {
    ASSERT_EQ(text.size(), 2 + 2 * blobBytes);
    EXPECT_EQ(text.front(), '\x11');
    EXPECT_EQ(text.back(), '\x12');
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF", 1), text.size() - 1);
}

// ---- Start-up ----

TEST_F(CryptoServiceTest, FirstStartMakesTheContainerAndKeyWithTheStepLines) {
    std::string text = StartedText(service);
    ExpectPublicKeyTextShape(text, 20 + 128);
    EXPECT_TRUE(std::filesystem::exists(ContainerFile()));
    EXPECT_TRUE(LoggedInOrder({"Trying ::CtAcCt('A')", "Failed ('A') with [0x80090016] Keyset does not exist",
                               "NTE_BAD_KEYSET and NTE_BAD_KEY_STATE handler", "Trying ::CryptAcquireContext('B')",
                               "Success on Trying ::CryptAcquireContext('B')", "Trying ::CtGtUKy('GA')",
                               "Failed ('GA') with [0x8009000d] Key does not exist.", "Failure is NTE_NO_KEY",
                               "Trying ::CryptGenKey('GB')", "Success on Trying CryptGenKey('GB')"}));
    EXPECT_EQ(LogSinceMark().find("Attempting to Start"), std::string::npos);
}

TEST_F(CryptoServiceTest, SecondStartFindsTheKeyAndGivesTheSameText) {
    std::string first = StartedText(service);
    EXPECT_TRUE(service.StopCrypto());
    MarkLog();
    CCryptoService again;
    EXPECT_EQ(StartedText(again), first);
    EXPECT_TRUE(LoggedInOrder({"Trying ::CtAcCt('A')", "Success on Trying ::CtAcCt('A')", "Trying ::CtGtUKy('GA')",
                               "Success on Trying CtGtUKy('GA')"}));
    EXPECT_EQ(LogSinceMark().find("Failed"), std::string::npos);
    again.StopCrypto();
}

TEST_F(CryptoServiceTest, CorruptContainerIsDeletedAndMadeAnew) {
    std::string first = StartedText(service);
    service.StopCrypto();
    std::ofstream(ContainerFile(), std::ios::trunc) << "-----BEGIN PRIVATE KEY-----\nbroken\n";
    MarkLog();
    std::string second = StartedText(service);
    ExpectPublicKeyTextShape(second, 20 + 128);
    EXPECT_NE(second, first);
    EXPECT_TRUE(LoggedInOrder(
        {"Failed ('A') with [0x8009000b] Key not valid for use in specified state.",
         "NTE_BAD_KEYSET and NTE_BAD_KEY_STATE handler", "Trying ::CryptAcquireContext('B')",
         "Failed ('B') with [0x8009000f] Object already exists.", "Trying ::CryptAcquireContext('C')",
         "Success on Trying ::CryptAcquireContext('C')", "Deleted Keyset ...", "Trying ::CryptAcquireContext('D')",
         "Success on Trying ::CryptAcquireContext('D')", "Failure is NTE_NO_KEY", "Success on Trying CryptGenKey('GB')"}));
}

TEST_F(CryptoServiceTest, ContainerThatCannotBeDeletedEndsTheStart) {
    std::filesystem::create_directories(ContainerFile() / "occupied");  // a folder that will not go away
    service.Configure(settings);
    EXPECT_FALSE(service.StartCrypto());
    EXPECT_TRUE(LoggedInOrder({"Failed ('A') with [0x8009000b]", "Failed ('B') with [0x8009000f]",
                               "Trying ::CryptAcquireContext('C')", "Failed ('C') with [0x80090010] Access denied.",
                               "Error 80090010  Access denied. Attempting to Start 128 bit Crypto\r\n",
                               "Unable to Delete Keyset..."}));
    EXPECT_EQ(service.GetPublicKeyText(), "");
    EXPECT_TRUE(service.StopCrypto());
}

TEST_F(CryptoServiceTest, OtherOpenFailureGoesOnAndFailsAtTheExport) {
    std::ofstream(settings.keyFolder.string()) << "a file where the key folder should be";
    service.Configure(settings);
    EXPECT_FALSE(service.StartCrypto());
    EXPECT_TRUE(LoggedInOrder({"Failed ('A') with [0x80090020]",
                               "Not Handled When Failure is not NTE_BAD_KEYSET and is not NTE_BAD_KEY_STATE",
                               "Trying ::CtGtUKy('GA')", "Failed ('GA') with [0x80090001]",
                               "Not Handled When Failure is not NTE_NO_KEY",
                               "Error 80090003  Bad Key. Attempting to Start 128 bit Crypto\r\n"}));
    Bytes challenge(16, 0);
    EXPECT_FALSE(service.GenRandom(16, challenge.data()));
    std::uint32_t length = 16;
    EXPECT_FALSE(service.EncryptWithLoginKey(challenge.data(), &length, 16));
    EXPECT_TRUE(service.StopCrypto());
}

TEST_F(CryptoServiceTest, DefaultSettingsUseA2048BitKeyThatRoundTrips) {
    CryptoSettings defaults = CryptoSettings::Defaults();
    EXPECT_EQ(defaults.keyBits, 2048);
    ASSERT_EQ(defaults.loginKeyText.size(), 60u);
    ASSERT_EQ(defaults.loginKeyMask.size(), 60u);
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_TRUE(defaults.loginKeyText[i] > ' ' && defaults.loginKeyText[i] < 0x7F);
        EXPECT_LE(defaults.loginKeyMask[i], 1);
    }
    settings.keyBits = 2048;
    ExpectPublicKeyTextShape(StartedText(service), 20 + 256);
    auto client = ClientFor(service, 128);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->ServerKeyBits(), 2048);
    std::string plain;
    ASSERT_TRUE(service.DecryptWithKeyBlob(client->SessionKeyBlob().data(),
                                           static_cast<std::uint32_t>(client->SessionKeyBlob().size()),
                                           client->EncryptHex("TranCode=Sale"), plain));
    EXPECT_EQ(plain, "TranCode=Sale");
}

// With the crypto library's legacy provider out of reach RC4 does not work: the start fails with
// the start-failure line before it touches the key container. The library is loaded once per
// process, so the check runs in a fresh child process whose module folder is empty.
TEST_F(CryptoServiceTest, StartWithoutWorkingRc4FailsWithTheStartLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path noModules = settings.keyFolder.parent_path() / "no-modules";
    EXPECT_EXIT(
        {
            std::filesystem::create_directories(noModules);
            ::setenv("OPENSSL_MODULES", noModules.c_str(), 1);
            service.Configure(settings);
            const bool started = service.StartCrypto();
            const bool logged = LoggedInOrder({"Error 80090008  ", " Attempting to Start 128 bit Crypto\r\n"});
            const bool untouched = !std::filesystem::exists(ContainerFile());
            std::fprintf(stderr, "started=%d logged=%d untouched=%d\n", started, logged, untouched);
            std::exit(!started && logged && untouched ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "started=0 logged=1 untouched=1");
}

TEST_F(CryptoServiceTest, StopWithoutStartOrTwiceIsHarmlessAndKeepsTheText) {
    EXPECT_TRUE(service.StopCrypto());
    EXPECT_TRUE(service.StopCrypto());
    EXPECT_EQ(service.GetPublicKeyText(), "");
    std::string text = StartedText(service);
    EXPECT_TRUE(service.StopCrypto());
    EXPECT_TRUE(service.StopCrypto());
    EXPECT_EQ(service.GetPublicKeyText(), text);
    Bytes buffer(16, 0);
    EXPECT_FALSE(service.GenRandom(16, buffer.data()));
}

// ---- Session keys ----

class CryptoServiceSessionKey : public CryptoServiceTest, public ::testing::WithParamInterface<int> {};

TEST_P(CryptoServiceSessionKey, ClientAndServerUnderstandEachOther) {
    StartedText(service);
    auto client = ClientFor(service, GetParam());
    ASSERT_NE(client, nullptr);
    const Bytes& blob = client->SessionKeyBlob();
    auto blobLength = static_cast<std::uint32_t>(blob.size());
    std::string request(300, 'R');
    std::string plain;
    ASSERT_TRUE(service.DecryptWithKeyBlob(blob.data(), blobLength, client->EncryptHex(request), plain));
    EXPECT_EQ(plain, request);

    std::string cipherHex;
    ASSERT_TRUE(service.EncryptWithKeyBlob(blob.data(), blobLength, cipherHex, "ZorvikXReturnCode=1000"));
    EXPECT_EQ(cipherHex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    std::string reply;
    ASSERT_TRUE(client->DecryptHex(cipherHex, reply));
    EXPECT_EQ(reply, "ZorvikXReturnCode=1000");
}

INSTANTIATE_TEST_SUITE_P(SessionKeyBits, CryptoServiceSessionKey, ::testing::Values(40, 128));

TEST_F(CryptoServiceTest, RefusedHexLeavesNoLogLineAndThePlainTextUntouched) {
    StartedText(service);
    auto client = ClientFor(service, 128);
    ASSERT_NE(client, nullptr);
    const Bytes& blob = client->SessionKeyBlob();
    std::string good = client->EncryptHex("ABCD");
    MarkLog();
    for (const std::string& hex : {std::string(), std::string("ABC"), good.substr(1), std::string("ABC\0DE", 6)}) {
        std::string plain = "untouched";
        EXPECT_FALSE(service.DecryptWithKeyBlob(blob.data(), static_cast<std::uint32_t>(blob.size()), hex, plain))
            << hex;
        EXPECT_EQ(plain, "untouched");
    }
    EXPECT_EQ(LogSinceMark(), "");
}

TEST_F(CryptoServiceTest, HexBeforeANulCountsAndLowerCaseDigitsDecodeAsZero) {
    StartedText(service);
    auto client = ClientFor(service, 128);
    ASSERT_NE(client, nullptr);
    const Bytes& blob = client->SessionKeyBlob();
    auto blobLength = static_cast<std::uint32_t>(blob.size());
    std::string upper = client->EncryptHex(std::string(8, 'x'));
    std::string plain;
    // Only the digits before the NUL are decrypted.
    ASSERT_TRUE(service.DecryptWithKeyBlob(blob.data(), blobLength, upper.substr(0, 6) + std::string(1, '\0') + "ABC",
                                           plain));
    EXPECT_EQ(plain, "xxx");
    // "0a" and "a0" decode to the byte 0, the same as "00".
    std::string zeros;
    std::string lower;
    ASSERT_TRUE(service.DecryptWithKeyBlob(blob.data(), blobLength, "0000", zeros));
    ASSERT_TRUE(service.DecryptWithKeyBlob(blob.data(), blobLength, "0aa0", lower));
    EXPECT_EQ(lower, zeros);
    std::string expected;
    ASSERT_TRUE(client->DecryptHex("0000", expected));
    EXPECT_EQ(zeros, std::string(expected.c_str()));
}

TEST_F(CryptoServiceTest, DecryptedPlainTextEndsAtTheFirstNulByte) {
    StartedText(service);
    auto client = ClientFor(service, 40);
    ASSERT_NE(client, nullptr);
    std::string plain;
    ASSERT_TRUE(service.DecryptWithKeyBlob(client->SessionKeyBlob().data(),
                                           static_cast<std::uint32_t>(client->SessionKeyBlob().size()),
                                           client->EncryptHex(std::string("AB\0CD", 5)), plain));
    EXPECT_EQ(plain, "AB");
}

TEST_F(CryptoServiceTest, BadBlobIsRefusedByBothOperationsWithoutALogLine) {
    StartedText(service);
    auto client = ClientFor(service, 128);
    ASSERT_NE(client, nullptr);
    Bytes damaged = client->SessionKeyBlob();
    damaged[5] = 0x66;  // RC2 in place of RC4
    Bytes truncated(client->SessionKeyBlob().begin(), client->SessionKeyBlob().end() - 2);
    std::string cipherHex = client->EncryptHex("ABC");
    MarkLog();
    for (const Bytes& blob : {damaged, truncated, Bytes()}) {
        std::string plain = "untouched";
        std::string reply = "untouched";
        auto length = static_cast<std::uint32_t>(blob.size());
        EXPECT_FALSE(service.DecryptWithKeyBlob(blob.data(), length, cipherHex, plain));
        EXPECT_FALSE(service.EncryptWithKeyBlob(blob.data(), length, reply, "ABC"));
        EXPECT_EQ(plain, "untouched");
        EXPECT_EQ(reply, "untouched");
    }
    service.StopCrypto();  // a stopped service opens no blob at all
    std::string plain;
    EXPECT_FALSE(service.DecryptWithKeyBlob(client->SessionKeyBlob().data(),
                                            static_cast<std::uint32_t>(client->SessionKeyBlob().size()), cipherHex,
                                            plain));
    EXPECT_EQ(LogSinceMark(), "");
}

TEST_F(CryptoServiceTest, ConcurrentRequestsEachGetTheirOwnSessionKey) {
    StartedText(service);
    constexpr int kThreads = 4;
    constexpr int kRounds = 10;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            auto client = PosClientCrypto::ParsePublicKeyText(service.GetPublicKeyText());
            for (int round = 0; client && round < kRounds; ++round) {
                std::string request = "lane " + std::to_string(t) + " round " + std::to_string(round);
                std::string plain;
                std::string cipherHex;
                std::string reply;
                bool ok = client->NewSessionKey(round % 2 == 0 ? 128 : 40) &&
                          service.DecryptWithKeyBlob(client->SessionKeyBlob().data(),
                                                     static_cast<std::uint32_t>(client->SessionKeyBlob().size()),
                                                     client->EncryptHex(request), plain) &&
                          service.EncryptWithKeyBlob(client->SessionKeyBlob().data(),
                                                     static_cast<std::uint32_t>(client->SessionKeyBlob().size()),
                                                     cipherHex, plain) &&
                          client->DecryptHex(cipherHex, reply) && reply == request;
                failures[t] += ok ? 0 : 1;
            }
            failures[t] += client ? 0 : kRounds;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

// ---- Login key and random bytes ----

struct LoginCase {
    const char* what;
    std::string text;
    Bytes mask;
};

class CryptoServiceLoginKey : public CryptoServiceTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(CryptoServiceLoginKey, ServerAndClientEncryptTheChallengeAlike) {
    if (!GetParam().text.empty()) {
        settings.loginKeyText = GetParam().text;
        settings.loginKeyMask = GetParam().mask;
    }
    StartedText(service);
    Bytes challenge(16, 0);
    ASSERT_TRUE(service.GenRandom(16, challenge.data()));
    Bytes first = challenge;
    Bytes second = challenge;
    std::uint32_t length = 16;
    ASSERT_TRUE(service.EncryptWithLoginKey(first.data(), &length, 16));
    ASSERT_TRUE(service.EncryptWithLoginKey(second.data(), &length, 16));
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(first, second);  // each call starts the key stream afresh
    EXPECT_NE(first, challenge);
    EXPECT_EQ(first, PosClientCrypto::LoginKeyEncrypt(settings.loginKeyText, settings.loginKeyMask, challenge));
    length = 17;
    EXPECT_FALSE(service.EncryptWithLoginKey(first.data(), &length, 16));  // more data than room
}

INSTANTIATE_TEST_SUITE_P(
    Material, CryptoServiceLoginKey,
    ::testing::Values(LoginCase{"defaults", "", {}},
                      // 0xFE + 2 and 0xFF + 1 wrap to 0 and are hashed as 1; mask values 2 and up select too
                      LoginCase{"wrapping", std::string("\xFE\xFFxy\xFE\xFF", 6), {0, 0, 1, 2, 0, 0}}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return info.param.what; });

TEST_F(CryptoServiceTest, MaskShorterThanTheMaterialFailsTheStart) {
    settings.loginKeyMask.resize(10);
    service.Configure(settings);
    EXPECT_FALSE(service.StartCrypto());
    EXPECT_TRUE(LoggedInOrder({"Error 80090005  Bad Data. Attempting to Start 128 bit Crypto"}));
    std::string log = LogSinceMark();
    EXPECT_EQ(log.find(settings.loginKeyText.substr(0, 10)), std::string::npos);  // the material is never logged
    service.StopCrypto();
}

// ---- Hex codec and helpers ----

TEST(CryptoServiceHexCodec, BytesToHexIsUpperCaseHighNibbleFirst) {
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x0F};
    EXPECT_EQ(CHexCodec::BytesToHex(3, bytes), "00AB0F");
    EXPECT_EQ(CHexCodec::BytesToHex(0, bytes), "");
}

TEST(CryptoServiceHexCodec, HexPairToByteReadsOnlyUpperCaseDigits) {
    struct Case {
        char high, low;
        std::uint8_t byte;
    };
    for (const Case& c : {Case{'0', '0', 0x00}, Case{'F', 'F', 0xFF}, Case{'A', '9', 0xA9}, Case{'0', 'a', 0x00},
                          Case{'a', '1', 0x01}, Case{'G', 'G', 0x00}, Case{'7', ' ', 0x70}})
        EXPECT_EQ(CHexCodec::HexPairToByte(c.high, c.low), c.byte) << c.high << c.low;
}

TEST(CryptoServiceMaterial, KeepsCharactersWhoseMaskIsNotOne) {
    const std::uint8_t mask[] = {0, 1, 2, 1, 0};
    EXPECT_EQ(SelectMaskedChars("abcde", mask), "ace");
    EXPECT_EQ(SelectMaskedChars("", mask), "");
}

TEST(CryptoServiceErrorText, ShortTextForProviderNumbersEmptyOtherwise) {
    EXPECT_EQ(GetSystemErrorText(0x80090016), "Keyset does not exist");
    EXPECT_EQ(GetSystemErrorText(0x8009000B), "Key not valid for use in specified state.");
    EXPECT_EQ(GetSystemErrorText(0x8009000D), "Key does not exist.");
    EXPECT_EQ(GetSystemErrorText(1234567), "");
}

}  // namespace
