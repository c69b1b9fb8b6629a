// The login message of a point-of-sale client, judged without a socket: the challenge answer
// between RS and US, the login data between DC1 and DC2, the client/server password right before
// the ETX, and the encrypted echo of the login data that the verified client gets back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class CParamSettings;

enum LoginResult {
    LR_VERIFIED = 0,
    LR_TIMED_OUT = 1,
    LR_PASSWORD_FAILED = 2,
    LR_CHALLENGE_FAILED = 3,
    LR_NO_LOGIN_DATA = 4,
    LR_GOING_DOWN = 5,
};

// Around the challenge in the greeting, the answer in the login message and the echo in 2000.
inline constexpr char kCharRS = '\x1E';
inline constexpr char kCharUS = '\x1F';

// A login message without ETX may not grow past this (the request buffer's size).
inline constexpr std::size_t kMaxLoginMessage = 32767;

// Merchant parameters 3 and 4, read afresh for each login; the copy is wiped when done.
struct LoginPasswordRule {
    bool required = false;
    std::string password;

    static LoginPasswordRule FromParameters();  // one copy of the set in force
    static LoginPasswordRule FromSettings(const CParamSettings& settings);
    LoginPasswordRule() = default;
    LoginPasswordRule(bool isRequired, std::string text) : required(isRequired), password(std::move(text)) {}
    ~LoginPasswordRule();
    LoginPasswordRule(const LoginPasswordRule&) = delete;
    LoginPasswordRule& operator=(const LoginPasswordRule&) = delete;
    LoginPasswordRule(LoginPasswordRule&&) = default;
};

// Upper-case hex of exactly `count` bytes equal to `expected`; a null `expected` (a challenge that
// could not be drawn or encrypted) accepts nothing.
bool CheckChallengeAnswer(const std::string& answer, const std::uint8_t* expected, std::uint32_t count);

// Judges a text that holds an ETX. Writes loginData only when a DC1..DC2 pair was found.
LoginResult EvaluateLoginText(const std::string& text, const std::uint8_t* expected, std::uint32_t count,
                              const LoginPasswordRule& rule, std::string& loginData);

// The echo for the 2000 reply: the login data decoded from hex and encrypted with the login key,
// as upper-case hex; empty when the data is of odd length or 512 characters or longer.
std::string BuildLoginEcho(const std::string& loginData);
