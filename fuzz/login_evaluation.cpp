// The login evaluation of any message holding an ETX, against a fixed challenge and a password
// rule the input picks; the echo of whatever login data it finds is built too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CryptoService.h"
#include "core/Globals.h"
#include "fuzz/FuzzCheck.h"
#include "server/LoginEvaluation.h"

namespace {

const std::uint8_t kChallenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The echo is encrypted with the login key: the crypto service runs on a throw-away key folder.
    return StartThrowAwayCrypto();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool required = (data[0] & 1) != 0;
    const std::uint32_t count = (data[0] & 2) != 0 ? 8 : 4;  // the answer must be exactly this long
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (text.find('\x03') == std::string::npos) text += '\x03';
    LoginPasswordRule rule(required, "pa55word");
    std::string loginData;
    const LoginResult result = EvaluateLoginText(text, kChallenge, count, rule, loginData);
    FUZZ_CHECK(result == LR_VERIFIED || result == LR_PASSWORD_FAILED || result == LR_CHALLENGE_FAILED ||
               result == LR_NO_LOGIN_DATA);
    const std::string echo = BuildLoginEcho(loginData);
    FUZZ_CHECK(echo.size() % 2 == 0);
    FUZZ_CHECK(!CheckChallengeAnswer(text, nullptr, count));  // no challenge accepts nothing
    SettleLog();
    return 0;
}
