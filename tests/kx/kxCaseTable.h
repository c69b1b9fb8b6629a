// Rows for the kx tables: each names what it shows, computes its value and gives the expected one,
// so one parameterised test runs a whole family of edge cases.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kx/kxString.h"

namespace kx_test {

struct TextCase {
    const char* name;
    std::function<std::string()> actual;
    std::string expected;
};

struct NumberCase {
    const char* name;
    std::function<long long()> actual;
    long long expected;
};

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

inline void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
inline void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

// Bytes with NULs and high bytes, as a row's expected text.
inline std::string Bytes(const char* bytes, std::size_t length) { return std::string(bytes, length); }

// Fields of a split, each in brackets, with the count first: "2:[a][b]".
inline std::string Joined(int count, const std::vector<kxString>& fields)
{
    std::string text = std::to_string(count) + ":";
    for (const kxString& field : fields)
        text += "[" + field.Str() + "]";
    return text;
}

constexpr long long kNpos = kxString::npos;

}  // namespace kx_test

// Declares a parameterised suite whose rows are TextCase or NumberCase values.
#define KX_TEXT_TABLE(Suite, ...)                                                           \
    class Suite : public ::testing::TestWithParam<kx_test::TextCase> {};                    \
    TEST_P(Suite, GivesExpectedText) { EXPECT_EQ(GetParam().actual(), GetParam().expected); } \
    INSTANTIATE_TEST_SUITE_P(Rows, Suite, ::testing::ValuesIn(std::vector<kx_test::TextCase>{__VA_ARGS__}), \
                             kx_test::CaseName<kx_test::TextCase>)

#define KX_NUMBER_TABLE(Suite, ...)                                                              \
    class Suite : public ::testing::TestWithParam<kx_test::NumberCase> {};                       \
    TEST_P(Suite, GivesExpectedValue) { EXPECT_EQ(GetParam().actual(), GetParam().expected); }   \
    INSTANTIATE_TEST_SUITE_P(Rows, Suite, ::testing::ValuesIn(std::vector<kx_test::NumberCase>{__VA_ARGS__}), \
                             kx_test::CaseName<kx_test::NumberCase>)
