// Evaluation of the login message at its ETX, the challenge answer check and the login-data echo.
#include "server/LoginEvaluation.h"

#include <openssl/crypto.h>

#include "core/CmdResponse.h"
#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/ParamSettingsStore.h"

namespace {

constexpr std::size_t kAnswerBytes = 128;
constexpr std::size_t kEchoBytes = 256;

// The text strictly between the first `open` and the first `close` at or after it.
bool TextBetween(const std::string& text, char open, char close, std::string& between)
{
    const std::size_t begin = text.find(open);
    if (begin == std::string::npos) return false;
    const std::size_t end = text.find(close, begin);
    if (end == std::string::npos) return false;
    between = text.substr(begin + 1, end - begin - 1);
    return true;
}

bool PasswordMatches(const std::string& text, std::size_t etx, const LoginPasswordRule& rule)
{
    const std::size_t n = rule.password.size();
    if (etx < n + 1) return false;
    return text.compare(etx - n, n, rule.password) == 0;
}

}  // namespace

LoginPasswordRule LoginPasswordRule::FromParameters()
{
    CParamSettings settings;
    g_paramSettingsStore.GetParamSettings(settings);
    return FromSettings(settings);
}

LoginPasswordRule LoginPasswordRule::FromSettings(const CParamSettings& settings)
{
    CParamMap params = settings.GetParams();
    return LoginPasswordRule(params.GetValue(PARAM_USE_PASSWORD) == "Y", params.GetValue(PARAM_PASSWORD));
}

LoginPasswordRule::~LoginPasswordRule() { OPENSSL_cleanse(password.data(), password.size()); }

bool CheckChallengeAnswer(const std::string& answer, const std::uint8_t* expected, std::uint32_t count)
{
    if (expected == nullptr || answer.size() % 2 != 0 || answer.size() / 2 > kAnswerBytes) return false;
    if (answer.size() / 2 != count) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (CHexCodec::HexPairToByte(answer[2 * i], answer[2 * i + 1]) != expected[i]) return false;
    }
    return true;
}

LoginResult EvaluateLoginText(const std::string& text, const std::uint8_t* expected, std::uint32_t count,
                              const LoginPasswordRule& rule, std::string& loginData)
{
    const std::size_t etx = text.find(kCharETX);
    std::string answer;
    if (!TextBetween(text, kCharRS, kCharUS, answer)) return LR_CHALLENGE_FAILED;
    if (!CheckChallengeAnswer(answer, expected, count)) return LR_CHALLENGE_FAILED;
    std::string data;
    const bool hasLoginData = TextBetween(text, kCharDC1, kCharDC2, data);
    if (hasLoginData) loginData = data;
    if (rule.required && !PasswordMatches(text, etx, rule)) return LR_PASSWORD_FAILED;
    return hasLoginData ? LR_VERIFIED : LR_NO_LOGIN_DATA;
}

std::string BuildLoginEcho(const std::string& loginData)
{
    if (loginData.size() >= 2 * kEchoBytes || loginData.size() % 2 != 0) return "";
    std::uint8_t bytes[kEchoBytes] = {};
    std::uint32_t length = static_cast<std::uint32_t>(loginData.size() / 2);
    for (std::uint32_t i = 0; i < length; ++i) bytes[i] = CHexCodec::HexPairToByte(loginData[2 * i], loginData[2 * i + 1]);
    if (!g_cryptoService.EncryptWithLoginKey(bytes, &length, kEchoBytes)) {
        Log(GetLogger(), "Encryption failed on Random Block!!!");
    }
    std::string echo = CHexCodec::BytesToHex(length, bytes);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return echo;
}
