// kxString conversions: radix, bool, double and hex texts, the 32-bit readers on overflow and on
// "-1", the numeric and truth tests, the piece functions and shaping in place.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "kxCaseTable.h"

namespace {

using kx_test::Bytes;
using kx_test::NumberCase;
using kx_test::TextCase;

// Converts through a caller-owned buffer, as IntToRadix expects, and hands the result back as a
// string the table can compare.
std::string Radix(unsigned value, int radix)
{
    // The longest result is a 32-bit value in base 2: 32 digits and the terminator make 33. The
    // row RadixTwoOfMaxFillsTheBuffer uses all of it.
    char buffer[33];
    // A visible first character makes the rows for radix 1 and 37 meaningful: they expect empty
    // text, so the mark must have been overwritten and not merely left out.
    buffer[0] = '?';
    return kxString::IntToRadix(value, buffer, radix);
}

std::string WithBool(const char* before, bool value, int style)
{
    // Starting from known text lets a row tell an untouched string from an assigned one: style 4
    // must leave "x" as it was.
    kxString s(before);
    s.SetBool(value, style);
    return s.Str();
}

std::string Hex(const void* bytes, unsigned count)
{
    // The old content must vanish even when there is nothing to convert, since the rows for a null
    // pointer and for a zero count both expect empty text.
    kxString out("stale");
    kxString::BytesToHex(bytes, count, out);
    return out.Str();
}

std::string Padded(const char* text, bool left, const char* pad, unsigned total)
{
    kxString s(text);
    s.Pad(left, kxString(pad), total);
    return s.Str();
}

// Some results worked out: 35 * 36 + 10 in base 36 has the digits 35 and 10, so "za". Padding "ab"
// to 5 with "xy" needs three characters, so the second repeat is cut to "x". SetDouble with false
// returns the text and leaves the string alone. In HexOfOwnText the source bytes lie in the string
// being written, so they must be read before it is replaced.
KX_TEXT_TABLE(ValuesToText,
    TextCase{"RadixSixteen", [] { return Radix(255, 16); }, "ff"},
    TextCase{"RadixTwoOfZero", [] { return Radix(0, 2); }, "0"},
    TextCase{"RadixOneIsEmpty", [] { return Radix(5, 1); }, ""},
    TextCase{"RadixThirtySevenIsEmpty", [] { return Radix(5, 37); }, ""},
    TextCase{"RadixTenOfMax", [] { return Radix(4294967295u, 10); }, "4294967295"},
    TextCase{"RadixTwoOfMaxFillsTheBuffer", [] { return Radix(4294967295u, 2); }, std::string(32, '1')},
    TextCase{"RadixThirtySix", [] { return Radix(35 * 36 + 10, 36); }, "za"},
    TextCase{"RadixTenAsTheConstructor", [] { return kxString(123456u).Str() == Radix(123456u, 10) ? "same" : "differ"; }, "same"},
    TextCase{"BoolYesNo", [] { return WithBool("x", true, BOOL_Y_N); }, "Y"},
    TextCase{"BoolOneZero", [] { return WithBool("x", false, BOOL_ONE_ZERO); }, "0"},
    TextCase{"BoolTrueFalse", [] { return WithBool("x", false, BOOL_TRUE_FALSE); }, "false"},
    TextCase{"BoolUnknownStyleUnchanged", [] { return WithBool("x", true, 4); }, "x"},
    TextCase{"SetDoubleReturnsText", [] { kxString s("keep"); return s.SetDouble(2.0, false).Str() + "|" + s.Str(); }, "+2.000000000000000|keep"},
    TextCase{"SetDoubleAssigns", [] { kxString s("keep"); s.SetDouble(-2.5, true); return s.Str(); }, "-2.500000000000000"},
    TextCase{"HexOfBytes", [] { const unsigned char b[] = {0x00, 0xAB, 0x1F}; return Hex(b, 3); }, "00AB1F"},
    TextCase{"HexOfOwnText", [] { kxString s("\x01\xFE"); kxString::BytesToHex(s.data(), s.GetLength(), s); return s.Str(); }, "01FE"},
    TextCase{"HexOfNullIsEmpty", [] { return Hex(nullptr, 3); }, ""},
    TextCase{"HexOfZeroCountIsEmpty", [] { return Hex("ab", 0); }, ""},
    TextCase{"PadLeft", [] { return Padded("7", true, "0", 3); }, "007"},
    TextCase{"PadRightCutsTheRepeat", [] { return Padded("ab", false, "xy", 5); }, "abxyx"},
    TextCase{"PadWholeRepeats", [] { return Padded("ab", true, "xy", 6); }, "xyxyab"},
    TextCase{"PadTotalNotAboveLength", [] { return Padded("abc", true, "0", 3); }, "abc"},
    TextCase{"PadEmptyPad", [] { return Padded("a", true, "", 5); }, "a"},
    TextCase{"RepeatThree", [] { kxString s("ab"); return s.Repeat(3).Str(); }, "ababab"},
    TextCase{"RepeatZero", [] { kxString s("ab"); return s.Repeat(0).Str(); }, ""},
    TextCase{"RepeatStatic", [] { return kxString::Repeat(kxString("-"), 4).Str(); }, "----"},
    TextCase{"ReverseWhole", [] { kxString s("abc"); return s.Reverse().Str(); }, "cba"},
    TextCase{"ReverseStopsAtNul", [] { kxString s("ab\0cd", 5); return s.Reverse().Str(); }, Bytes("ba\0cd", 5)});

// Every reader of one text in one row: "long/ulong/int/uint/short/ushort".
std::string Readings(const char* text)
{
    const kxString s(text);
    // The fixed order of the six readers matters to each expected text, as a row is compared as
    // one string. A failure therefore shows next to each other how all the readers took the same
    // input.
    return std::to_string(s.ToLong()) + "/" + std::to_string(s.ToULong()) + "/" + std::to_string(s.ToInt()) +
           "/" + std::to_string(s.ToUInt()) + "/" + std::to_string(s.ToShort()) + "/" + std::to_string(s.ToUShort());
}

// Signed readers clamp: 2147483648 gives 2147483647. Unsigned ones accept a minus sign and wrap
// while the magnitude fits 32 bits, so "-12" gives 4294967296 - 12 = 4294967284 and "-2147483649"
// gives 2147483647. A magnitude that does not fit gives 4294967295, with or without the sign. The
// short readers do not narrow: 70000 stays 70000 and does not become 4464.
KX_TEXT_TABLE(Readers,
    TextCase{"LeadingSpaceSignAndJunk", [] { return Readings("  -12abc"); }, "-12/4294967284/-12/4294967284/-12/4294967284"},
    TextCase{"EmptyIsZero", [] { return Readings(""); }, "0/0/0/0/0/0"},
    TextCase{"NotANumberIsZero", [] { return Readings("abc"); }, "0/0/0/0/0/0"},
    TextCase{"SignAloneIsZero", [] { return Readings("-"); }, "0/0/0/0/0/0"},
    TextCase{"MinusOne", [] { return Readings("-1"); }, "-1/4294967295/-1/4294967295/-1/4294967295"},
    TextCase{"JustAboveSigned", [] { return Readings("2147483648"); }, "2147483647/2147483648/2147483647/2147483648/2147483647/2147483648"},
    TextCase{"JustBelowSigned", [] { return Readings("-2147483649"); }, "-2147483648/2147483647/-2147483648/2147483647/-2147483648/2147483647"},
    TextCase{"JustAboveUnsigned", [] { return Readings("4294967296"); }, "2147483647/4294967295/2147483647/4294967295/2147483647/4294967295"},
    TextCase{"NegativeUnsignedOverflow", [] { return Readings("-4294967296"); }, "-2147483648/4294967295/-2147483648/4294967295/-2147483648/4294967295"},
    TextCase{"FarBeyondSixtyFourBits", [] { return Readings("99999999999999999999999"); }, "2147483647/4294967295/2147483647/4294967295/2147483647/4294967295"},
    TextCase{"PlusSign", [] { return Readings("+7"); }, "7/7/7/7/7/7"},
    TextCase{"ShortReadsTheWholeInteger", [] { return Readings("70000"); }, "70000/70000/70000/70000/70000/70000"},
    TextCase{"DoubleReader", [] { return std::to_string(kxString("3.5").ToDouble()); }, "3.500000"},
    TextCase{"DoubleOfEmpty", [] { return std::to_string(kxString().ToDouble()); }, "0.000000"},
    TextCase{"FloatReader", [] { return std::to_string(kxString(" -0.25x").ToFloat()); }, "-0.250000"});

// One text with two expected answers: numeric is for IsNumeric(false), digitsOnly for
// IsNumeric(true). A text made of digits alone is true in both.
struct NumericCase {
    const char* name;
    const char* text;
    bool numeric;
    bool digitsOnly;
};

class IsNumericCases : public ::testing::TestWithParam<NumericCase> {};

TEST_P(IsNumericCases, ReadsTheWholeText)
{
    const NumericCase& c = GetParam();
    // Both modes run on the same text, so a row also pins what the stricter mode refuses. EXPECT
    // keeps going after a failure, and the second answer is still reported.
    EXPECT_EQ(kxString(c.text).IsNumeric(false), c.numeric);
    EXPECT_EQ(kxString(c.text).IsNumeric(true), c.digitsOnly);
}

// The lenient mode takes leading spaces, then one sign, then digits with at most one point, and
// needs at least one digit: "-.5" passes and "." fails. Spaces after the number, a leading tab and
// an exponent are refused. Byte 0xB2 is a superscript two in Latin-1 and must not count as a
// digit.
INSTANTIATE_TEST_SUITE_P(Rows, IsNumericCases,
    ::testing::Values(NumericCase{"Empty", "", false, false},
                      NumericCase{"Digits", "123", true, true},
                      NumericCase{"DigitThenLetter", "12a", false, false},
                      NumericCase{"LeadingSpacesSignPoint", "  -12.5", true, false},
                      NumericCase{"SignPointDigit", "-.5", true, false},
                      NumericCase{"PointAlone", ".", false, false},
                      NumericCase{"TwoSigns", "+-1", false, false},
                      NumericCase{"SignAfterDigit", "1-", false, false},
                      NumericCase{"TwoPoints", "1.2.3", false, false},
                      NumericCase{"TrailingSpace", "12 ", false, false},
                      NumericCase{"Exponent", "1e5", false, false},
                      NumericCase{"LeadingTabIsNotSkipped", "\t1", false, false},
                      NumericCase{"HighByteDigitLookalike", "1\xB2", false, false},
                      NumericCase{"SignAfterPoint", ".-5", false, false}),
    kx_test::CaseName<NumericCase>);

struct TrueCase {
    const char* name;
    const char* text;
    bool isTrue;
};

class IsTrueCases : public ::testing::TestWithParam<TrueCase> {};

// Exact refers to the extent of the match, not to letter case: "yes" and "On" pass, while "true "
// fails because of its trailing space.
TEST_P(IsTrueCases, MatchesATrueWordExactly) { EXPECT_EQ(kxString(GetParam().text).IsTrue(), GetParam().isTrue); }

// The true rows cover all six words, several of them in lower or mixed case. The high-byte row
// adds 0xA0, a no-break space in Latin-1, which must not be trimmed away or ignored.
INSTANTIATE_TEST_SUITE_P(Rows, IsTrueCases,
    ::testing::Values(TrueCase{"Yes", "yes", true}, TrueCase{"On", "On", true}, TrueCase{"T", "t", true},
                      TrueCase{"One", "1", true}, TrueCase{"TrueUpper", "TRUE", true}, TrueCase{"Y", "y", true},
                      TrueCase{"TrailingSpace", "true ", false}, TrueCase{"False", "FALSE", false},
                      TrueCase{"Zero", "0", false}, TrueCase{"Empty", "", false},
                      TrueCase{"HighByte", "YES\xA0", false}),
    kx_test::CaseName<TrueCase>);

// Reading past the end yields a NUL character instead of an error, and counts are cut to what is
// left: Mid(1, npos - 1) on four characters gives three. ExtractDigits gathers digits across other
// characters until one from the stop set appears, so "a1b2x3" with "x" gives "12". The literals
// with high bytes are split because a hex escape would otherwise swallow the digit that follows
// it.
KX_TEXT_TABLE(Pieces,
    TextCase{"GetAtIndex", [] { return std::string(1, kxString("abc").GetAt(1)); }, "b"},
    TextCase{"GetAtLengthIsNul", [] { return std::string(1, kxString("abc").GetAt(3)); }, Bytes("\0", 1)},
    TextCase{"GetAtFarIsNul", [] { return std::string(1, kxString("abc").GetAt(10)); }, Bytes("\0", 1)},
    TextCase{"LeftMoreThanLength", [] { return kxString("abc").Left(10).Str(); }, "abc"},
    TextCase{"LeftTwo", [] { return kxString("abc").Left(2).Str(); }, "ab"},
    TextCase{"RightTwo", [] { return kxString("abc").Right(2).Str(); }, "bc"},
    TextCase{"RightMoreThanLength", [] { return kxString("abc").Right(7).Str(); }, "abc"},
    TextCase{"MidMiddle", [] { return kxString("abcd").Mid(1, 2).Str(); }, "bc"},
    TextCase{"MidAtLengthIsEmpty", [] { return kxString("abcd").Mid(4, 1).Str(); }, ""},
    TextCase{"MidCountJustBelowNpos", [] { return kxString("abcd").Mid(1, kxString::npos - 1).Str(); }, "bcd"},
    TextCase{"MidNposToEnd", [] { return kxString("abcd").Mid(2).Str(); }, "cd"},
    TextCase{"MidKeepsNul", [] { return kxString("a\0bc", 4).Mid(1, 2).Str(); }, Bytes("\0b", 2)},
    TextCase{"DigitsUpToStopSet", [] { return kxString("a1b2x3").ExtractDigits(0, kxString("x")).Str(); }, "12"},
    TextCase{"DigitsToEnd", [] { return kxString("a1b2x3").ExtractDigits(2).Str(); }, "23"},
    TextCase{"DigitsStartAtLength", [] { return kxString("12").ExtractDigits(2).Str(); }, ""},
    TextCase{"DigitsSkipHighBytes", [] { return kxString("\xB9" "4\xB2" "2").ExtractDigits().Str(); }, "42"});

TEST(Pieces, MidBeyondTheLengthRaisesTheRangeError)
{
    // The length itself is still a valid start: Mid(4, 1) on this text is empty, as the Pieces
    // table shows, and only one step further raises the error.
    EXPECT_THROW(kxString("abcd").Mid(5, 1), std::out_of_range);
}

}  // namespace
