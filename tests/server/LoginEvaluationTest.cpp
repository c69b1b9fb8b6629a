// The login message judged at its ETX, the challenge answer and the login-data echo, without sockets.
#include "server/LoginEvaluation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/CryptoService.h"
#include "core/ParamSettings.h"
#include "tests/server/ServerTestSupport.h"
#include "tools/common/PosClientCrypto.h"

namespace {

const std::string RS = "\x1E", US = "\x1F", DC1 = "\x11", DC2 = "\x12", ETX = "\x03";

const std::vector<std::uint8_t> kExpected = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                             0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
const std::string kAnswer = "0123456789ABCDEF1032547698BADCFE";

struct EvaluationCase {
    const char* name;
    std::string text;
    bool passwordRequired;
    std::string password;
    bool challengeUsable;
    LoginResult result;
    std::string loginData;  // as written by the evaluation ("-" when left untouched)
};

void PrintTo(const EvaluationCase& c, std::ostream* os) { *os << c.name; }

std::string Answered(const std::string& answer) { return RS + answer + US; }

std::vector<EvaluationCase> Cases()
{
    const std::string ok = Answered(kAnswer);
    const std::string data = DC1 + "ABCD" + DC2;
    return {
        {"Verified", ok + data + ETX, false, "", true, LR_VERIFIED, "ABCD"},
        {"NoRsAtAll", "hello" + ETX, false, "", true, LR_CHALLENGE_FAILED, "-"},
        {"RsWithoutUs", RS + kAnswer + data + ETX, false, "", true, LR_CHALLENGE_FAILED, "-"},
        {"LowerCaseAnswer", Answered("0123456789abcdef1032547698badcfe") + data + ETX, false, "", true,
         LR_CHALLENGE_FAILED, "-"},
        {"WrongByte", Answered("0123456789ABCDEF1032547698BADCFF") + data + ETX, false, "", true, LR_CHALLENGE_FAILED,
         "-"},
        {"OddLengthAnswer", Answered(kAnswer + "0") + data + ETX, false, "", true, LR_CHALLENGE_FAILED, "-"},
        {"ShortAnswer", Answered(kAnswer.substr(0, 30)) + data + ETX, false, "", true, LR_CHALLENGE_FAILED, "-"},
        {"AnswerOverDecodeBuffer", Answered(std::string(258, '0')) + data + ETX, false, "", true,
         LR_CHALLENGE_FAILED, "-"},
        {"ChallengeNotDrawnRefusesEvenEmptyAnswer", Answered("") + data + ETX, false, "", false,
         LR_CHALLENGE_FAILED, "-"},
        {"ChallengeNotDrawnRefusesTheAnswer", ok + data + ETX, false, "", false, LR_CHALLENGE_FAILED, "-"},
        {"NoLoginData", ok + ETX, false, "", true, LR_NO_LOGIN_DATA, "-"},
        {"Dc1WithoutDc2", ok + DC1 + "AB" + ETX, false, "", true, LR_NO_LOGIN_DATA, "-"},
        {"PasswordRight", ok + data + "s3cret" + ETX, true, "s3cret", true, LR_VERIFIED, "ABCD"},
        {"PasswordWrongCase", ok + data + "S3CRET" + ETX, true, "s3cret", true, LR_PASSWORD_FAILED, "ABCD"},
        {"PasswordMissing", ok + data + ETX, true, "s3cret", true, LR_PASSWORD_FAILED, "ABCD"},
        {"PasswordWithNothingBefore", "pw" + ETX + ok + data, true, "pw", true, LR_PASSWORD_FAILED, "ABCD"},
        {"PasswordWithOneCharacterBefore", "xpw" + ETX + ok + data, true, "pw", true, LR_VERIFIED, "ABCD"},
        {"EmptyPasswordAccepted", ok + data + ETX, true, "", true, LR_VERIFIED, "ABCD"},
        {"EmptyPasswordEtxFirst", ETX + ok + data, true, "", true, LR_PASSWORD_FAILED, "ABCD"},
        {"ChallengeCheckedBeforePassword", Answered("00") + data + "bad" + ETX, true, "pw", true,
         LR_CHALLENGE_FAILED, "-"},
        {"PasswordCheckedBeforeLoginData", ok + "bad" + ETX, true, "pw", true, LR_PASSWORD_FAILED, "-"},
    };
}

class LoginEvaluationTest : public testing::TestWithParam<EvaluationCase> {};

TEST_P(LoginEvaluationTest, JudgesTheMessageAtItsEtx)
{
    const EvaluationCase& c = GetParam();
    std::string loginData = "-";
    const LoginPasswordRule rule(c.passwordRequired, c.password);
    const std::uint8_t* expected = c.challengeUsable ? kExpected.data() : nullptr;
    EXPECT_EQ(EvaluateLoginText(c.text, expected, 16, rule, loginData), c.result);
    EXPECT_EQ(loginData, c.loginData);
}

INSTANTIATE_TEST_SUITE_P(Messages, LoginEvaluationTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<EvaluationCase>& info) { return info.param.name; });

TEST(LoginPasswordRuleTest, OnlyAnExactUpperCaseYRequiresThePassword)
{
    const struct {
        const char* use;
        bool required;
    } cases[] = {{"Y", true}, {"y", false}, {"N", false}, {"", false}, {"YES", false}};
    for (const auto& c : cases) {
        // Straight from a set: the store would refuse the values YN1 does not accept.
        CParamSettings settings;
        settings.SetDefaults();
        settings.m_params.m_map[PARAM_USE_PASSWORD].m_strValue = c.use;
        settings.m_params.m_map[PARAM_PASSWORD].m_strValue = "pw";
        const LoginPasswordRule rule = LoginPasswordRule::FromSettings(settings);
        EXPECT_EQ(rule.required, c.required) << c.use;
        EXPECT_EQ(rule.password, "pw");
    }
}

// The echo is checked against the test client's own login-key encryption, not the server's.
TEST(LoginEchoTest, EchoIsTheDecodedDataUnderTheLoginKey)
{
    const CryptoSettings material = CryptoSettings::Defaults();
    auto expectedEcho = [&](const std::vector<std::uint8_t>& bytes) {
        return PosClientCrypto::ToHex(PosClientCrypto::LoginKeyEncrypt(material.loginKeyText, material.loginKeyMask, bytes));
    };
    EXPECT_EQ(BuildLoginEcho("00112233AABB"), expectedEcho({0x00, 0x11, 0x22, 0x33, 0xAA, 0xBB}));
    // Lower-case digits decode as 0.
    EXPECT_EQ(BuildLoginEcho("aa1b"), expectedEcho({0x00, 0x10}));
    EXPECT_EQ(BuildLoginEcho(std::string(510, 'F')), expectedEcho(std::vector<std::uint8_t>(255, 0xFF)));
    EXPECT_EQ(BuildLoginEcho("ABC"), "");
    EXPECT_EQ(BuildLoginEcho(std::string(512, 'F')), "");
    EXPECT_EQ(BuildLoginEcho(""), "");
}

}  // namespace
