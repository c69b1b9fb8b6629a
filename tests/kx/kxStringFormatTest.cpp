// kxString formatting: results that are always whole (conversions with no bounded estimate, long
// texts, formats whose estimate is short), the length estimate's values and the arguments it walks.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cwchar>

#include "kxCaseTable.h"

// The rows pass their formats through a helper; each is a literal at its row.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

using kx_test::NumberCase;
using kx_test::TextCase;

// The arguments are taken by value and passed on through a C variadic call, so they must be plain
// values or pointers; a string object has to be given as c_str().
std::string Formatted(const char* format, auto... args)
{
    // The earlier content shows that Format replaces the text and does not append to it.
    kxString s("previous text");
    const unsigned length = s.Format(format, args...);
    // Checked for each row that comes through here, so the returned length and the stored length
    // cannot drift apart unnoticed.
    EXPECT_EQ(length, s.GetLength());
    return s.Str();
}

const std::string kLong(100000, 'L');

// The size 408 is 401 digits for 1e400, the point and six decimals; it needs a long double with a
// wider range than double. A width of -3000 means left-justified in 3000, hence "a", 2999 spaces
// and the bar. The unterminated array has no fourth byte, so a length scan must stop at the
// precision. "(nil)" is how glibc prints a null pointer.
KX_TEXT_TABLE(Formatting,
    TextCase{"NumberAndText", [] { return Formatted("%d-%s", 7, "x"); }, "7-x"},
    TextCase{"LongLongWhole", [] { return Formatted("%lld|%lld", LLONG_MIN, LLONG_MAX); }, "-9223372036854775808|9223372036854775807"},
    TextCase{"SizeTWhole", [] { return Formatted("%zu", SIZE_MAX); }, "18446744073709551615"},
    TextCase{"LongTextWhole", [] { return Formatted("[%s]", kLong.c_str()); }, "[" + kLong + "]"},
    TextCase{"NegativeStarWidthLeftJustifies", [] { return Formatted("%*s|", -3000, "a"); }, "a" + std::string(2999, ' ') + "|"},
    TextCase{"HexFloat", [] { return Formatted("%a", 1.0); }, "0x1p+0"},
    TextCase{"WideText", [] { return Formatted("%ls/%S", L"wide", L"also"); }, "wide/also"},
    TextCase{"LongDoubleWhole", [] { return std::to_string(Formatted("%Lf", 1e400L).size()); }, "408"},
    TextCase{"ArgumentsAfterSizedConversionsStayAligned", [] { return Formatted("%s %lld %zu %hhd %s %p", "a", 5LL, std::size_t{6}, 7, "b", nullptr); }, "a 5 6 7 b (nil)"},
    TextCase{"PrecisionReadsNoFurtherThanItAllows", [] { static const char unterminated[3] = {'a', 'b', 'c'}; return Formatted("%.3s|%.*s", unterminated, 2, unterminated); }, "abc|ab"},
    TextCase{"DoubleTextOfTheLibrary", [] { return Formatted("%+2.15f", 2.0); }, "+2.000000000000000"},
    TextCase{"PercentPercent", [] { return Formatted("100%%"); }, "100%"},
    TextCase{"TextEndsAtFirstNul", [] { return Formatted("a%cb", 0); }, "a"},
    TextCase{"EmptyResult", [] { return Formatted("%s", ""); }, ""},
    TextCase{"LongLiteralFormat", [] { const std::string f(20000, 'f'); return std::to_string(Formatted(f.c_str()).size()); }, "20000"});

TEST(Formatting, NullFormatEmptiesAndGivesZero)
{
    kxString s("kept?");
    const char* none = nullptr;
    EXPECT_EQ(s.Format(none), 0u);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(kxString::Formatted(none).IsEmpty());
}

TEST(Formatting, OwnTextAsFormatOrArgumentIsReadBeforeItIsReplaced)
{
    kxString path("/var/lib");
    // The format arguments point into the string that receives the result, so the new text must be
    // complete before the old buffer is changed or freed. The length is 8 + 1 + 2 = 11.
    EXPECT_EQ(path.Format("%s/%s", path.c_str(), "kx"), 11u);
    EXPECT_EQ(path.Str(), "/var/lib/kx");
    kxString format("<%d>");
    format.Format(format.c_str(), 5);
    EXPECT_EQ(format.Str(), "<5>");
}

TEST(Formatting, StaticAndConstructorFormsGiveTheSameText)
{
    EXPECT_EQ(kxString::Formatted("%05d%s", 42, "!").Str(), "00042!");
    // The leading kxFormatted argument selects the formatting constructor.
    EXPECT_EQ(kxString(kxFormatted, "%05d%s", 42, "!").Str(), "00042!");
}

unsigned Estimate(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The callee walks the list, after which its position here is indeterminate, so nothing more
    // may be read from it before va_end.
    const unsigned n = kxString::EstimateFormatLength(format, args);
    va_end(args);
    return n;
}

// Each total includes 1 beyond its parts. A literal character adds the length of the format from
// there on: "ab" gives 2 + 1 + 1 = 4. In "%lld%s" the integer adds 32 and the text 6, so 39; this
// total comes out only if the long long was taken from the list at its full size. The wide-text
// row yields 1 for true, as it checks a lower bound.
KX_NUMBER_TABLE(EstimateFormatLength,
    NumberCase{"EmptyFormat", [] { return Estimate(""); }, 1},
    NumberCase{"LiteralsCountTheRestOfTheFormat", [] { return Estimate("ab"); }, 4},
    NumberCase{"FixedWithPrecision", [] { return Estimate("%5.2f", 1.0); }, 321},
    NumberCase{"TextWithWidth", [] { return Estimate("%10s", "abc"); }, 11},
    NumberCase{"NullText", [] { return Estimate("%s", static_cast<const char*>(nullptr)); }, 7},
    NumberCase{"EmptyTextCountsOne", [] { return Estimate("%s", ""); }, 2},
    NumberCase{"AlternateHex", [] { return Estimate("%#x", 1u); }, 35},
    NumberCase{"Exponent", [] { return Estimate("%E", 2.0); }, 129},
    NumberCase{"ExponentThenText", [] { return Estimate("%E%s", 2.0, "abcd"); }, 133},
    NumberCase{"PercentPercent", [] { return Estimate("a%%b"); }, 8},
    NumberCase{"TrailingPercentEndsScan", [] { return Estimate("ab%"); }, 6},
    NumberCase{"CharacterWithWidth", [] { return Estimate("%5c", 'x'); }, 6},
    NumberCase{"StarWidth", [] { return Estimate("%*d", 40, 1); }, 41},
    NumberCase{"StarPrecisionOnText", [] { return Estimate("%.*s", 8, "abc"); }, 9},
    NumberCase{"IntegerWidthPlusPrecision", [] { return Estimate("%20.20d", 1); }, 41},
    NumberCase{"LongLongThenText", [] { return Estimate("%lld%s", LLONG_MIN, "abcdef"); }, 39},
    NumberCase{"SizeTThenText", [] { return Estimate("%zu%s", SIZE_MAX, "ab"); }, 35},
    NumberCase{"PointerThenText", [] { return Estimate("%p%s", static_cast<void*>(nullptr), "abc"); }, 36},
    NumberCase{"WideTextConsumed", [] { return Estimate("%ls%s", L"ab", "xyz") >= 3 + 1; }, 1},
    NumberCase{"CountConversionZero", [] { int n = 0; return Estimate("%n", &n); }, 1},
    NumberCase{"UnknownLetterZero", [] { return Estimate("%y"); }, 1});

}  // namespace
