// Tests of the shared text helpers: clamped substrings, token splitting and number text.
#include "core/TextHelpers.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    std::string text;
    bool result;
    std::vector<std::string> tokens;  // tokens 1..n in order
};

TEST(TextHelpersTest, SplitToTokensNumbersEveryRunBeforeASeparator)
{
    const std::vector<SplitCase> cases = {
        {"a;;b", true, {"a", "", "b"}},
        {"a;", true, {"a"}},
        {";a", true, {"", "a"}},
        {";", true, {""}},
        {";;", true, {"", ""}},
        {"abc", true, {"abc"}},
        {"2;10;0;", true, {"2", "10", "0"}},
        {"", false, {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        TokenTable tokens{{7, "stale"}};
        EXPECT_EQ(SplitToTokens(';', c.text, tokens), c.result);
        ASSERT_EQ(tokens.size(), c.tokens.size());
        for (unsigned n = 1; n <= c.tokens.size(); ++n)
            EXPECT_EQ(GetToken(tokens, n), c.tokens[n - 1]) << "token " << n;
        EXPECT_EQ(GetToken(tokens, static_cast<unsigned>(c.tokens.size() + 1)), "");
        EXPECT_EQ(GetToken(tokens, 0), "");
    }
}

TEST(TextHelpersTest, SplitToTokensUsesTheGivenSeparator)
{
    TokenTable tokens;
    ASSERT_TRUE(SplitToTokens('$', "1$2;3$", tokens));
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(GetToken(tokens, 1), "1");
    EXPECT_EQ(GetToken(tokens, 2), "2;3");
}

struct ClampCase {
    const char* what;
    std::string result;
    std::string expected;
};

TEST(TextHelpersTest, SubstringsClampAtBothEnds)
{
    const std::string t = "HTTP/1.1 200 OK";
    const std::vector<ClampCase> cases = {
        {"MidFrom inside", MidFrom(t, 9), "200 OK"},
        {"MidFrom at 0", MidFrom(t, 0), t},
        {"MidFrom at length", MidFrom(t, static_cast<int>(t.size())), ""},
        {"MidFrom past end", MidFrom(t, 100), ""},
        {"MidFrom negative", MidFrom(t, -3), t},
        {"MidCount status", MidCount(t, 9, 3), "200"},
        {"MidCount clipped", MidCount(t, 13, 10), "OK"},
        {"MidCount at length", MidCount(t, static_cast<int>(t.size()), 2), ""},
        {"MidCount zero count", MidCount(t, 2, 0), ""},
        {"MidCount negative count", MidCount(t, 2, -1), ""},
        {"MidCount negative pos", MidCount(t, -1, 4), "HTTP"},
        {"LeftChars inside", LeftChars(t, 4), "HTTP"},
        {"LeftChars too many", LeftChars(t, 99), t},
        {"LeftChars none", LeftChars(t, 0), ""},
        {"RightChars inside", RightChars(t, 2), "OK"},
        {"RightChars too many", RightChars(t, 99), t},
        {"RightChars none", RightChars(t, 0), ""},
        {"RightChars of empty", RightChars("", 3), ""},
    };
    for (const ClampCase& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
}

struct SpanCase {
    std::string text;
    bool cut;
    std::string rest;
    std::string inner;
};

// The session-key block and the masked spans of log lines are cut by the same rule.
TEST(TextHelpersTest, CutSpanTakesTheFirstOpenToTheFirstCloseAfterIt)
{
    const std::vector<SpanCase> cases = {
        {"a[key]b", true, "ab", "key"},
        {"[]", true, "", ""},
        {"a]b[c]d[e]", true, "a]bd[e]", "c"},
        {"a[b[c]d", true, "ad", "b[c"},
        {"a[bc", false, "a[bc", "untouched"},
        {"ab]c", false, "ab]c", "untouched"},
        {"", false, "", "untouched"},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        std::string text = c.text;
        std::string inner = "untouched";
        EXPECT_EQ(CutSpan(text, '[', ']', inner), c.cut);
        EXPECT_EQ(text, c.rest);
        EXPECT_EQ(inner, c.inner);
    }
}

TEST(TextHelpersTest, IntToTextIsPlainDecimal)
{
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(10), "10");
    EXPECT_EQ(IntToText(-42), "-42");
    EXPECT_EQ(IntToText(INT_MIN), "-2147483648");
}

}  // namespace
