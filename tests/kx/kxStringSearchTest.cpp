// kxString search, trim, split and compare: one table per family of operations, with NUL bytes
// inside the text and bytes above 0x7F among the rows, and reverse searches on a shared string.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kxCaseTable.h"

namespace {

using kx_test::Bytes;
using kx_test::Joined;
using kx_test::kNpos;
using kx_test::NumberCase;
using kx_test::TextCase;

// Uses the static form with its default set, so these rows cover the characters that count as
// whitespace when the caller names none.
std::string Trimmed(const char* text) { return kxString::Trim(kxString(text)).Str(); }

// The flag decides how the argument is read. With false it is one whole text, removed at most
// once: "ababc" without "ab" leaves "abc". With true it is a set of characters, removed as long as
// they match, which leaves "c". Bytes 0xA0 and 0x85 are spaces in Latin-1 but stay here. An empty
// set removes nothing, and a NUL can be a member of the set when the string is built with its
// length.
KX_TEXT_TABLE(Trimming,
    TextCase{"BothEnds", [] { return Trimmed("  a b  "); }, "a b"},
    TextCase{"AllSpacesGiveEmpty", [] { return Trimmed("   "); }, ""},
    TextCase{"EveryWhitespaceKind", [] { return Trimmed("\t\n\v\f\r x \r\n"); }, "x"},
    TextCase{"HighBytesAreNotWhitespace", [] { return Trimmed("\xA0x\x85"); }, "\xA0x\x85"},
    TextCase{"LeftOnly", [] { kxString s("  a  "); return s.TrimLeft().Str(); }, "a  "},
    TextCase{"RightOnly", [] { kxString s("  a  "); return s.TrimRight().Str(); }, "  a"},
    TextCase{"LeftWholeTextOnce", [] { kxString s("ababc"); return s.TrimLeft(kxString("ab"), false).Str(); }, "abc"},
    TextCase{"LeftAsSet", [] { kxString s("ababc"); return s.TrimLeft(kxString("ab"), true).Str(); }, "c"},
    TextCase{"LeftAsSetEmptiesWhenAllBelong", [] { kxString s("abba"); return s.TrimLeft(kxString("ab"), true).Str(); }, ""},
    TextCase{"LeftWholeTextIsCaseSensitive", [] { kxString s("ABc"); return s.TrimLeft(kxString("ab"), false).Str(); }, "ABc"},
    TextCase{"RightWholeTextOnce", [] { kxString s("cabab"); return s.TrimRight(kxString("ab"), false).Str(); }, "cab"},
    TextCase{"RightAsSet", [] { kxString s("cabab"); return s.TrimRight(kxString("ab"), true).Str(); }, "c"},
    TextCase{"EmptySetChangesNothing", [] { kxString s(" a "); return s.Trim(kxString(), true).Str(); }, " a "},
    TextCase{"SetWithNul", [] { kxString s("\0a\0", 3); return s.Trim(kxString("\0", 1), true).Str(); }, "a"},
    TextCase{"StaticWithSet", [] { return kxString::Trim(kxString("xxaxx"), kxString("x"), true).Str(); }, "a"});

// One text and affix with the answers for both ends, so each row also states what the opposite end
// must say.
struct AffixCase {
    const char* name;
    const char* text;
    const char* affix;
    bool caseSensitive;
    // Skips leading whitespace for the prefix test and trailing whitespace for the suffix test.
    bool skipSpace;
    bool starts;
    bool ends;
};

class PrefixAndSuffix : public ::testing::TestWithParam<AffixCase> {};

TEST_P(PrefixAndSuffix, MatchAsAsked)
{
    const AffixCase& c = GetParam();
    // Both calls get the same flags; a row that matches at one end only, such as "HELLO" with
    // "he", shows that the two tests do not share a result.
    EXPECT_EQ(kxString(c.text).StartsWith(kxString(c.affix), c.caseSensitive, c.skipSpace), c.starts);
    EXPECT_EQ(kxString(c.text).EndsWith(kxString(c.affix), c.caseSensitive, c.skipSpace), c.ends);
}

// An empty affix matches only an empty text, unlike the usual rule that every string starts with
// the empty one. In the row with three spaces and "a", the text is long enough for "ab" until the
// spaces are skipped; just one character is then left, so the length has to be judged after
// skipping.
INSTANTIATE_TEST_SUITE_P(Rows, PrefixAndSuffix,
    ::testing::Values(
        AffixCase{"EmptyAffixMatchesOnlyEmptyText", "", "", true, false, true, true},
        AffixCase{"EmptyAffixOnText", "a", "", true, false, false, false},
        AffixCase{"IgnoringCase", "HELLO", "he", false, false, true, false},
        AffixCase{"CaseSensitiveMismatch", "HELLO", "he", true, false, false, false},
        AffixCase{"IgnoringCaseAtTheEnd", "HELLO", "lo", false, false, false, true},
        AffixCase{"TextShorterThanAffix", "ab", "abc", false, true, false, false},
        AffixCase{"LeadingAndTrailingSpaceSkipped", "  ab  ", "ab", true, true, true, true},
        AffixCase{"SpaceNotSkipped", "  ab  ", "ab", true, false, false, false},
        AffixCase{"SkippedSpaceLeavesTooLittle", "   a", "ab", true, true, false, false},
        AffixCase{"HighBytesCompared", "\xE9t\xE9", "\xE9", false, false, true, true}),
    kx_test::CaseName<AffixCase>);

// Takes explicit lengths because the plain constructor from a C string would stop at the first
// NUL, and these rows need NUL bytes in the text or in the pattern.
long long FindIn(const char* text, std::size_t length, const char* pattern, std::size_t patternLength,
                 bool caseSensitive, unsigned n, bool reverse)
{
    return kxString(text, static_cast<unsigned>(length))
        .Find(kxString(pattern, static_cast<unsigned>(patternLength)), caseSensitive, n, reverse);
}

// The case flag comes last here, although kxString::Find takes it second, so that the rows can
// leave it out; a row that ignores case has to spell out n and reverse first.
long long Find(const char* text, const char* pattern, unsigned n = 1, bool reverse = false, bool cs = true)
{
    return kxString(text).Find(kxString(pattern), cs, n, reverse);
}

// Occurrences are numbered from 1, so the zeroth is not found, and a reverse search numbers them
// from the end. Matches do not overlap: the second "aa" in "aaaa" is at 2, not 1. A start offset
// limits the search, but the result still counts from the beginning of the text, so "b" in "abab"
// from 2 is at 3. A pattern of one NUL is found, while a longer pattern with a NUL inside is not,
// even where the same bytes occur.
KX_NUMBER_TABLE(Finding,
    NumberCase{"FirstOccurrence", [] { return Find("abxab", "ab", 1); }, 0},
    NumberCase{"SecondOccurrence", [] { return Find("abxab", "ab", 2); }, 3},
    NumberCase{"ThirdIsNotFound", [] { return Find("abxab", "ab", 3); }, kNpos},
    NumberCase{"ReverseFirst", [] { return Find("abxab", "ab", 1, true); }, 3},
    NumberCase{"ReverseSecond", [] { return Find("abxab", "ab", 2, true); }, 0},
    NumberCase{"ZerothIsNotFound", [] { return Find("abxab", "ab", 0); }, kNpos},
    NumberCase{"NonOverlapping", [] { return Find("aaaa", "aa", 2); }, 2},
    NumberCase{"FromStart", [] { return kxString("abab").Find(2, kxString("b")); }, 3},
    NumberCase{"FromStartReverse", [] { return kxString("ababab").Find(1, kxString("ab"), true, 1, true); }, 4},
    NumberCase{"StartAtLength", [] { return kxString("abab").Find(4, kxString("b")); }, kNpos},
    NumberCase{"PatternLongerThanText", [] { return Find("ab", "abc"); }, kNpos},
    NumberCase{"EmptyPattern", [] { return Find("ab", ""); }, kNpos},
    NumberCase{"EmptyText", [] { return Find("", "a"); }, kNpos},
    NumberCase{"IgnoringCase", [] { return Find("xxAB", "ab", 1, false, false); }, 2},
    NumberCase{"CaseSensitiveMiss", [] { return Find("xxAB", "ab", 1, false, true); }, kNpos},
    NumberCase{"HighByteIgnoringCase", [] { return Find("ab\xC4", "\xC4", 1, false, false); }, 2},
    NumberCase{"OneCharacterPatternFindsNul", [] { return FindIn("x\0y", 3, "\0", 1, true, 1, false); }, 1},
    NumberCase{"SearchGoesOnAfterNul", [] { return FindIn("ab\0ab", 5, "ab", 2, true, 2, false); }, 3},
    NumberCase{"MatchNeverSpansNul", [] { return FindIn("xa\0b", 4, "a\0b", 3, true, 1, false); }, kNpos},
    NumberCase{"ReverseAfterNul", [] { return FindIn("ab\0ab", 5, "ab", 2, true, 1, true); }, 3});

TEST(FindAll, AppendsEveryOccurrenceWithoutClearing)
{
    const kxString text("banana");
    std::vector<unsigned> positions;
    EXPECT_EQ(text.FindAll(kxString("a"), positions), 3);
    // The second search ignores case and adds the same three positions again, because the vector
    // is not emptied first; a caller who wants one result must clear it.
    EXPECT_EQ(text.FindAll(kxString("A"), positions, false), 3);
    EXPECT_EQ(positions, (std::vector<unsigned>{1, 3, 5, 1, 3, 5}));
    // A pattern longer than the text and an empty pattern both return 0 and leave the vector as it
    // was, which the final size confirms.
    EXPECT_EQ(text.FindAll(kxString("bananas"), positions), 0);
    EXPECT_EQ(text.FindAll(kxString(), positions), 0);
    EXPECT_EQ(positions.size(), 6u);
}

// The optional pointer receives the position of the first match; with the default null pointer, a
// row asks for the count alone.
int CountIn(const char* text, const char* pattern, bool cs, unsigned maxCount, int* firstPos = nullptr)
{
    return kxString(text).Count(kxString(pattern), cs, maxCount, firstPos);
}

// The start value -7 cannot be a position, so it shows whether the pointer was written: it becomes
// 2 after a match in "xxab" and stays -7 without one. In "aaaaa" the pattern "aa" counts twice and
// the last letter is left over.
KX_NUMBER_TABLE(Counting,
    NumberCase{"IgnoringCase", [] { return CountIn("AaA", "a", false, kxString::npos); }, 3},
    NumberCase{"CaseSensitive", [] { return CountIn("AaA", "a", true, kxString::npos); }, 1},
    NumberCase{"StopsAtMaxCount", [] { return CountIn("aaaa", "a", true, 2); }, 2},
    NumberCase{"NonOverlapping", [] { return CountIn("aaaaa", "aa", true, kxString::npos); }, 2},
    NumberCase{"EmptyPattern", [] { return CountIn("abc", "", true, kxString::npos); }, 0},
    NumberCase{"FirstPositionStored", [] { int first = -7; CountIn("xxab", "ab", true, kxString::npos, &first); return first; }, 2},
    NumberCase{"FirstPositionLeftWhenNone", [] { int first = -7; CountIn("xx", "ab", true, kxString::npos, &first); return first; }, -7});

// One helper serves both directions of membership: notOf switches from the first character inside
// the set to the first one outside it, with the same start, case and direction arguments.
long long OneOf(const char* text, const char* set, unsigned start, bool cs, bool reverse, bool notOf = false)
{
    const kxString s(text);
    return notOf ? s.FindNotOneOf(kxString(set), start, cs, reverse) : s.FindOneOf(kxString(set), start, cs, reverse);
}

// A reverse search begins at the given index and moves down; npos or an index past the end is
// brought back to the last character, so "b" in "zab" from 99 is at 2. A forward search that
// starts at the length finds nothing. EdgesInSet returns a bit for each end whose character is in
// the set, limited to the ends asked for, and gives 0 for an empty text, which has no ends to
// test.
KX_NUMBER_TABLE(CharacterSets,
    NumberCase{"NoneInSet", [] { return OneOf("abc", "xyz", 0, true, false); }, kNpos},
    NumberCase{"ReverseFromNpos", [] { return OneOf("zab", "xyz", kxString::npos, true, true); }, 0},
    NumberCase{"ReverseFromBeyondEnd", [] { return OneOf("zab", "b", 99, true, true); }, 2},
    NumberCase{"ForwardFromStart", [] { return OneOf("abca", "a", 1, true, false); }, 3},
    NumberCase{"ForwardStartAtLength", [] { return OneOf("abca", "a", 4, true, false); }, kNpos},
    NumberCase{"IgnoringCase", [] { return OneOf("ABC", "b", 0, false, false); }, 1},
    NumberCase{"CaseSensitiveMiss", [] { return OneOf("ABC", "b", 0, true, false); }, kNpos},
    NumberCase{"HighByteMember", [] { return OneOf("a\xFF", "\xFF", 0, true, false); }, 1},
    NumberCase{"NotOneOfForward", [] { return OneOf("  ab", " ", 0, true, false, true); }, 2},
    NumberCase{"NotOneOfReverse", [] { return OneOf("ab  ", " ", kxString::npos, true, true, true); }, 1},
    NumberCase{"NotOneOfAllMembers", [] { return OneOf("aaa", "a", 0, true, false, true); }, kNpos},
    NumberCase{"EmptySet", [] { return OneOf("abc", "", 0, true, false); }, kNpos},
    NumberCase{"EdgesBoth", [] { return kxString("\"a\"").EdgesInSet(kxString("\"")); }, EDGE_FIRST | EDGE_LAST},
    NumberCase{"EdgesOnlyAsked", [] { return kxString("\"a\"").EdgesInSet(kxString("\""), EDGE_LAST); }, EDGE_LAST},
    NumberCase{"EdgesFirstOnly", [] { return kxString("\"a").EdgesInSet(kxString("\"")); }, EDGE_FIRST},
    NumberCase{"EdgesEmptyText", [] { return kxString().EdgesInSet(kxString("\"")); }, 0});

// Classes are bits and may be combined; a character matches if it belongs to one of them, so the
// space at 2 in "ab C" is found before the capital at 3. The meaning of npos depends on direction:
// going backwards it stands for the end, going forwards it finds nothing. Bytes above 0x7F must
// not be taken for digits or printable characters, whatever a Latin-1 table would say.
KX_NUMBER_TABLE(CharacterClasses,
    NumberCase{"DigitForward", [] { return kxString("ab1c2").FindByClass(CC_DIGIT, 0); }, 2},
    NumberCase{"DigitReverseFromNpos", [] { return kxString("ab1c2").FindByClass(CC_DIGIT, kxString::npos, true); }, 4},
    NumberCase{"ReverseFromMiddle", [] { return kxString("1bc2").FindByClass(CC_DIGIT, 2, true); }, 0},
    NumberCase{"EitherClassOfMask", [] { return kxString("ab C").FindByClass(CC_SPACE | CC_UPPER, 0); }, 2},
    NumberCase{"StartNotBelowLength", [] { return kxString("a1").FindByClass(CC_DIGIT, 2); }, kNpos},
    NumberCase{"ForwardStartNpos", [] { return kxString("a1").FindByClass(CC_DIGIT, kxString::npos); }, kNpos},
    NumberCase{"HighByteIsNotPrintable", [] { return kxString("a\xE9").FindNotByClass(CC_PRINT, 0); }, 1},
    NumberCase{"HighByteIsNoDigit", [] { return kxString("\xB2\xB3" "7").FindByClass(CC_DIGIT | CC_XDIGIT, 0); }, 2},
    NumberCase{"ControlCharacter", [] { return kxString("ab\x7F").FindByClass(CC_CNTRL, 0); }, 2},
    NumberCase{"NotByClassReverse", [] { return kxString("ab12").FindNotByClass(CC_DIGIT, kxString::npos, true); }, 1},
    NumberCase{"EmptyText", [] { return kxString().FindByClass(CC_PRINT, 0); }, kNpos});

// Text and count of a replacement, "heLLo/2".
std::string Replaced(const char* text, const char* find, const char* by, bool cs, unsigned maxCount = kxString::npos)
{
    kxString s(text);
    // The replacement runs in its own statement: C++ does not fix the order in which the operands
    // of + are evaluated, so inside the return expression the text could be read before it was
    // changed.
    const int count = s.Replace(kxString(find), kxString(by), cs, maxCount);
    return s.Str() + "/" + std::to_string(count);
}

// Matches are taken from left to right without overlap, so "aaaa" has two of "aa". Replacing a
// text by itself counts as 0, not as three changes. With case ignored, "LO" matches the end of
// "hello", and "hel" plus "p" gives "help". The NUL row expects five bytes: x, NUL, x, the slash
// and the count, so both sides of the NUL are searched. Several rows keep the count in n for the
// same reason as the helper does.
KX_TEXT_TABLE(Replacing,
    TextCase{"CaseSensitiveAll", [] { return Replaced("hello", "l", "L", true); }, "heLLo/2"},
    TextCase{"MaxCountOne", [] { return Replaced("hello", "l", "L", true, 1); }, "heLlo/1"},
    TextCase{"IgnoringCase", [] { return Replaced("hello", "LO", "p", false); }, "help/1"},
    TextCase{"CaseSensitiveMiss", [] { return Replaced("hello", "LO", "p", true); }, "hello/0"},
    TextCase{"Growing", [] { return Replaced("a.b.c", ".", "::", true); }, "a::b::c/2"},
    TextCase{"Shrinking", [] { return Replaced("a::b::c", "::", "", true); }, "abc/2"},
    TextCase{"NonOverlapping", [] { return Replaced("aaaa", "aa", "b", true); }, "bb/2"},
    TextCase{"SameTextReplacesNothing", [] { return Replaced("aaa", "a", "a", true); }, "aaa/0"},
    TextCase{"EmptyFind", [] { return Replaced("abc", "", "x", true); }, "abc/0"},
    TextCase{"EmptyText", [] { return Replaced("", "a", "x", true); }, "/0"},
    TextCase{"MaxCountZero", [] { return Replaced("aaa", "a", "b", true, 0); }, "aaa/0"},
    TextCase{"NoMatchAcrossNul", [] { kxString s("ab\0ab", 5); int n = s.Replace(kxString("ab"), kxString("x")); return s.Str() + "/" + std::to_string(n); }, Bytes("x\0x/2", 5)},
    TextCase{"CharacterIgnoringCase", [] { kxString s("aAa"); int n = s.Replace('A', 'b', false); return s.Str() + "/" + std::to_string(n); }, "bbb/3"},
    TextCase{"CharacterCaseSensitive", [] { kxString s("aAa"); int n = s.Replace('A', 'b', true); return s.Str() + "/" + std::to_string(n); }, "aba/1"},
    TextCase{"CharacterSameIsNothing", [] { kxString s("aAa"); int n = s.Replace('a', 'a'); return s.Str() + "/" + std::to_string(n); }, "aAa/0"},
    TextCase{"CharacterNul", [] { kxString s("a\0b", 3); int n = s.Replace('\0', '-'); return s.Str() + "/" + std::to_string(n); }, "a-b/1"},
    TextCase{"HighByteCharacter", [] { kxString s("\xE9t\xE9"); int n = s.Replace('\xE9', 'e', false, 1); return s.Str() + "/" + std::to_string(n); }, "et\xE9/1"},
    TextCase{"StaticTextForm", [] { return kxString::Replace(kxString("a-b"), kxString("-"), kxString("+="), true, kxString::npos).Str(); }, "a+=b"},
    TextCase{"StaticCharacterForm", [] { return kxString::Replace(kxString("a-b-c"), '-', '+', true, 1).Str(); }, "a+b-c"});

std::string SplitOf(const kxString& text, const char* delimiters, bool trim, bool keepEmpty)
{
    // The old element must not survive: Split replaces the contents of the vector, in contrast to
    // FindAll, which appends.
    std::vector<kxString> out{kxString("stale")};
    const int count = text.Split(kxString(delimiters), out, trim, keepEmpty);
    // Joined receives the returned count as well as the vector, so the expected texts show the
    // count in front of the fields, as in "2:[a][b]".
    return Joined(count, out);
}

// Empty inner and leading fields appear only with keepEmpty, yet a delimiter at the very end opens
// no further field in either mode. Trimming can empty a field: in "a, ,b" it is then dropped like
// any other, but as the last one in "a, " it is kept. Without delimiters the whole text comes back
// untrimmed. When the source is itself an element of the vector, it has to be read before that
// element is overwritten. SplitRuns groups equal neighbours and stops at a NUL.
KX_TEXT_TABLE(Splitting,
    TextCase{"DoubleDelimiterDropped", [] { return SplitOf("a,,b", ",", false, false); }, "2:[a][b]"},
    TextCase{"DoubleDelimiterKept", [] { return SplitOf("a,,b", ",", false, true); }, "3:[a][][b]"},
    TextCase{"TrailingDelimiterNoLastField", [] { return SplitOf("a,", ",", false, false); }, "1:[a]"},
    TextCase{"TrailingDelimiterNoLastFieldKeepEmpty", [] { return SplitOf("a,", ",", false, true); }, "1:[a]"},
    TextCase{"LeadingDelimiterKeepEmpty", [] { return SplitOf(",a", ",", false, true); }, "2:[][a]"},
    TextCase{"LeadingDelimiterDropped", [] { return SplitOf(",a", ",", false, false); }, "1:[a]"},
    TextCase{"TrimmedLastFieldAlwaysKept", [] { return SplitOf("a, ", ",", true, false); }, "2:[a][]"},
    TextCase{"TrimmedInnerFieldDropped", [] { return SplitOf("a, ,b", ",", true, false); }, "2:[a][b]"},
    TextCase{"TrimmedInnerFieldKept", [] { return SplitOf("a, ,b", ",", true, true); }, "3:[a][][b]"},
    TextCase{"FieldsTrimmed", [] { return SplitOf(" a , b ", ",", true, false); }, "2:[a][b]"},
    TextCase{"SeveralDelimiters", [] { return SplitOf("a,b;c", ",;", false, false); }, "3:[a][b][c]"},
    TextCase{"EmptyTextClearsOut", [] { return SplitOf("", ",", false, true); }, "0:"},
    TextCase{"NoDelimitersWholeTextUntrimmed", [] { return SplitOf(" a ", "", true, false); }, "1:[ a ]"},
    TextCase{"DelimiterAbsent", [] { return SplitOf("abc", ",", false, false); }, "1:[abc]"},
    TextCase{"NulAsDelimiter", [] { kxString t("a\0b", 3); std::vector<kxString> out; int n = t.Split(kxString("\0", 1), out); return Joined(n, out); }, "2:[a][b]"},
    TextCase{"HighByteDelimiter", [] { return SplitOf("a\xA7" "b", "\xA7", false, false); }, "2:[a][b]"},
    TextCase{"StaleLongerOutCutToTheFields", [] { std::vector<kxString> out(5, kxString("old field text that is long")); int n = kxString("x;y").Split(kxString(";"), out); return Joined(n, out); }, "2:[x][y]"},
    TextCase{"TextThatIsAnElementOfOut", [] { std::vector<kxString> out{kxString("p,q,r")}; int n = out[0].Split(kxString(","), out); return Joined(n, out); }, "3:[p][q][r]"},
    TextCase{"RunsOfEqualCharacters", [] { std::vector<kxString> out; int n = kxString("aabccc").SplitRuns(out); return Joined(n, out); }, "3:[aa][b][ccc]"},
    TextCase{"RunsStopAtNul", [] { std::vector<kxString> out; int n = kxString("aa\0bb", 5).SplitRuns(out); return Joined(n, out); }, "1:[aa]"},
    TextCase{"RunsOfEmptyText", [] { std::vector<kxString> out{kxString("x")}; int n = kxString().SplitRuns(out); return Joined(n, out); }, "0:"});

// Result and what is left, "bc|ade".
std::string CutOf(const char* text, unsigned position, unsigned count)
{
    kxString s(text);
    const kxString cut = s.Cut(position, count);
    // The removed part and the remainder are shown together, so a row fails if characters are lost
    // or duplicated between the two.
    return cut.Str() + "|" + s.Str();
}

// The range from first to end selects a part of the other text, with end excluded.
std::string InsertOf(const char* text, unsigned position, const char* other, unsigned first, unsigned end)
{
    kxString s(text);
    // The returned value is the length after the call, so a refused insertion is recognised by the
    // old length.
    const unsigned length = s.Insert(position, kxString(other), first, end);
    return s.Str() + "/" + std::to_string(length);
}

// Cut limits the count to what is there, so 100 from index 1 of "abcde" removes four characters.
// Insert with 1 and 2 takes just the "Y" of "XYZ". A first of npos means the whole other text, and
// an end past it is cut back, so 2 and 9 give "Z". A position beyond the length, a first at or
// past the other length, or an end not above first leaves "ab" with length 2.
KX_TEXT_TABLE(CuttingAndInserting,
    TextCase{"CutMiddle", [] { return CutOf("abcde", 1, 2); }, "bc|ade"},
    TextCase{"CutToEnd", [] { return CutOf("abcde", 3, kxString::npos); }, "de|abc"},
    TextCase{"CutPastEnd", [] { return CutOf("abcde", 1, 100); }, "bcde|a"},
    TextCase{"CutAtLength", [] { return CutOf("abcde", 5, 1); }, "|abcde"},
    TextCase{"CutEmpty", [] { return CutOf("", 0, 1); }, "|"},
    TextCase{"InsertPart", [] { return InsertOf("ab", 1, "XYZ", 1, 2); }, "aYb/3"},
    TextCase{"InsertFromFirstToEnd", [] { return InsertOf("ab", 1, "XYZ", 1, kxString::npos); }, "aYZb/4"},
    TextCase{"InsertAll", [] { return InsertOf("ab", 2, "XYZ", kxString::npos, kxString::npos); }, "abXYZ/5"},
    TextCase{"InsertEndBeyondOther", [] { return InsertOf("ab", 0, "XYZ", 2, 9); }, "Zab/3"},
    TextCase{"InsertPositionBeyondLength", [] { return InsertOf("ab", 3, "XYZ", kxString::npos, kxString::npos); }, "ab/2"},
    TextCase{"InsertFirstNotBelowOther", [] { return InsertOf("ab", 1, "XYZ", 3, kxString::npos); }, "ab/2"},
    TextCase{"InsertEndNotAboveFirst", [] { return InsertOf("ab", 1, "XYZ", 2, 2); }, "ab/2"},
    TextCase{"InsertEmptyOther", [] { return InsertOf("ab", 1, "", kxString::npos, kxString::npos); }, "ab/2"});

// A start index past the end does not mean nothing to do: MakeUpper(10) on three characters
// converts them all. The conversion ends at the first NUL, so "CD" after it keeps its case. The
// static forms work on a copy and leave their source unchanged.
KX_TEXT_TABLE(Case,
    TextCase{"UpperFromBeyondLengthConvertsAll", [] { kxString s("abc"); return s.MakeUpper(10).Str(); }, "ABC"},
    TextCase{"UpperFromIndex", [] { kxString s("abc"); return s.MakeUpper(1).Str(); }, "aBC"},
    TextCase{"LowerStopsAtNul", [] { kxString s("AB\0CD", 5); return s.MakeLower().Str(); }, Bytes("ab\0CD", 5)},
    TextCase{"HighBytesUnchangedInTheCLocale", [] { kxString s("\xC9t\xE9"); return s.MakeUpper().Str(); }, "\xC9T\xE9"},
    TextCase{"StaticLower", [] { return kxString::ToLower(kxString("MiXeD")).Str(); }, "mixed"},
    TextCase{"StaticUpperLeavesSource", [] { const kxString s("ab"); const kxString u = kxString::ToUpper(s); return s.Str() + u.Str(); }, "abAB"});

// Reduces a result to -1, 0 or 1, so the rows depend on the order alone and not on how large a
// difference Compare returns. For -5 it computes 0 - 1 = -1.
int Sign(int value) { return (value > 0) - (value < 0); }

// The three flags are passed on in the order Compare takes them: case, shorter length only, and
// trailing whitespace ignored.
long long CompareOf(const kxString& a, const kxString& b, bool cs, bool shorter, bool trimRight)
{
    return Sign(a.Compare(b, cs, shorter, trimRight));
}

// With the shorter flag only the common length counts, so "abc" equals "abcdef"; an empty text
// still sorts before a non-empty one, although their common length is 0. Bytes compare as
// unsigned: 0xE9 is 233 and sorts after "z" at 122, whereas as a signed char it would be -23 and
// sort first. Comparison ends at a NUL, so a difference behind it is not seen.
KX_NUMBER_TABLE(Comparing,
    NumberCase{"IgnoringCaseOrdersByLetters", [] { return CompareOf("abc", "ABD", false, false, false); }, -1},
    NumberCase{"IgnoringCaseEqual", [] { return CompareOf("abc", "ABC", false, false, false); }, 0},
    NumberCase{"CaseSensitiveLowerAfterUpper", [] { return CompareOf("abc", "ABC", true, false, false); }, 1},
    NumberCase{"ShorterLengthEqualPrefix", [] { return CompareOf("abc", "abcdef", true, true, false); }, 0},
    NumberCase{"WholeTextsShorterFirst", [] { return CompareOf("abc", "abcdef", true, false, false); }, -1},
    NumberCase{"ShorterLengthIgnoringCase", [] { return CompareOf("ABC", "abcdef", false, true, false); }, 0},
    NumberCase{"EmptySortsFirst", [] { return CompareOf("", "a", true, false, false); }, -1},
    NumberCase{"TextAfterEmpty", [] { return CompareOf("a", "", false, true, false); }, 1},
    NumberCase{"BothEmpty", [] { return CompareOf("", "", true, false, false); }, 0},
    NumberCase{"TrimRightIgnoresTrailingSpace", [] { return CompareOf("abc \t", "abc", true, false, true); }, 0},
    NumberCase{"TrailingSpaceCountsWithoutTrim", [] { return CompareOf("abc ", "abc", true, false, false); }, 1},
    NumberCase{"HighBytesSortAfterAscii", [] { return CompareOf("\xE9", "z", true, false, false); }, 1},
    NumberCase{"HighBytesIgnoringCase", [] { return CompareOf("\xE9", "z", false, false, false); }, 1},
    NumberCase{"StopsAtNul", [] { return CompareOf(kxString("a\0b", 3), kxString("a\0c", 3), true, false, false); }, 0});

// Several threads search one const object at once. A reverse search that turned the shared text
// around in place and back again would disturb the others, and the positions and the final text
// are there to show it.
TEST(ReverseSearch, SharedStringReadByManyThreadsStaysWholeAndAnswersAlike)
{
    // The first needle starts at 2000 and is six characters long, the y run fills 2006 to 4005,
    // and the second needle starts at 4006. Searched from the end, occurrence 1 is therefore at
    // 4006 and occurrence 2 at 2000.
    const kxString shared(std::string(2000, 'x') + "needle" + std::string(2000, 'y') + "needle");
    const kxString pattern("needle");
    std::vector<std::thread> readers;
    // One counter per thread: each thread writes its own element, so no lock or atomic is needed
    // as long as the vector is not resized while they run.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            // Alternates a search that ignores case with one that respects it, so both paths run
            // against the same string at the same time. The round counts as one error even if both
            // answers are wrong.
            for (int i = 0; i < 300; ++i)
                if (shared.Find(pattern, false, 1, true) != 4006 || shared.Find(pattern, true, 2, true) != 2000)
                    ++wrong[t];
        });
    // Joining comes before the checks because it makes the counters visible here and ends all use
    // of the locals captured by reference. A std::thread destroyed while still joinable would end
    // the program.
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    // Correct positions alone would not reveal a text left altered by the last search, so the
    // whole content is compared too.
    EXPECT_EQ(shared.Str(), std::string(2000, 'x') + "needle" + std::string(2000, 'y') + "needle");
}

}  // namespace
