// kxString storage: what each constructor, assignment and append makes (NUL bytes, null pointers,
// bytes above 0x7F, number and double texts), filling and emptying, the length and range errors,
// the 16-bit conversions, the GUID and system-error texts, and the wiping string.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <set>
#include <stdexcept>

#include "kx/kxWipingString.h"
#include "kxCaseTable.h"

namespace {

using kx_test::Bytes;
using kx_test::TextCase;

// Runs Fill on a fresh string so that each row can state its input, range and result on one line.
// The range is half open: Filled("abcd", 1, 3) overwrites indexes 1 and 2 and gives "axxd".
kxString Filled(const char* text, unsigned start, unsigned end)
{
    kxString s(text);
    s.Fill('x', start, end);
    return s;
}

// The argument types pick the constructor, hence the casts: a bare nullptr would fit both the
// const char* and the const kxString* overload, and 3u marks a count where -5 is a number to be
// written out. Expected texts holding a NUL are given with a byte count, because a plain literal
// turned into a std::string ends at its first NUL. LongMin is spelled as a subtraction since
// 9223372036854775808 does not fit a 64-bit long before the minus is applied.
KX_TEXT_TABLE(Construction,
    TextCase{"LengthKeepsEmbeddedNul", [] { return kxString("a\0b", 3).Str(); }, Bytes("a\0b", 3)},
    TextCase{"NposStopsAtFirstNul", [] { return kxString("a\0b", kxString::npos).Str(); }, "a"},
    TextCase{"NullCharPointerIsEmpty", [] { return kxString(static_cast<const char*>(nullptr)).Str(); }, ""},
    TextCase{"NullPointerWithLengthIsEmpty", [] { return kxString(static_cast<const char*>(nullptr), 5).Str(); }, ""},
    TextCase{"NullStringPointerIsEmpty", [] { return kxString(static_cast<const kxString*>(nullptr)).Str(); }, ""},
    TextCase{"StringPointerIsCopied", [] { const kxString a("abc"); return kxString(&a).Str(); }, "abc"},
    TextCase{"NulCharacterHasLengthOne", [] { return kxString('\0').Str(); }, Bytes("\0", 1)},
    TextCase{"HighByteCharacter", [] { return kxString('\xE9').Str(); }, "\xE9"},
    TextCase{"CountTimesCharacter", [] { return kxString(3u, 'z').Str(); }, "zzz"},
    TextCase{"IntMinusFive", [] { return kxString(-5).Str(); }, "-5"},
    TextCase{"ShortMinusOne", [] { return kxString(static_cast<short>(-1)).Str(); }, "-1"},
    TextCase{"UnsignedShortMax", [] { return kxString(static_cast<unsigned short>(65535)).Str(); }, "65535"},
    TextCase{"UnsignedIntMax", [] { return kxString(4294967295u).Str(); }, "4294967295"},
    TextCase{"UnsignedCharAboveSeven", [] { return kxString(static_cast<unsigned char>(200)).Str(); }, "200"},
    TextCase{"LongMin", [] { return kxString(static_cast<long>(-9223372036854775807L - 1)).Str(); }, "-9223372036854775808"},
    TextCase{"UnsignedLongMax", [] { return kxString(18446744073709551615UL).Str(); }, "18446744073709551615"},
    TextCase{"DoubleHasSignAndFifteenDecimals", [] { return kxString(1.5).Str(); }, "+1.500000000000000"},
    TextCase{"NegativeDouble", [] { return kxString(-0.25).Str(); }, "-0.250000000000000"},
    TextCase{"FloatWidenedToDouble", [] { return kxString(0.5f).Str(); }, "+0.500000000000000"},
    TextCase{"RepeatedString", [] { return kxString(kxString("ab"), 3).Str(); }, "ababab"},
    TextCase{"RepeatedEmptyString", [] { return kxString(kxString(), 3).Str(); }, ""},
    TextCase{"RepeatedZeroTimes", [] { return kxString(kxString("ab"), 0).Str(); }, ""},
    TextCase{"BoolStyleYesNo", [] { return kxString(true, BOOL_Y_N).Str(); }, "Y"},
    TextCase{"BoolStyleUnknownIsEmpty", [] { return kxString(true, static_cast<kxBoolStyle>(4)).Str(); }, ""},
    TextCase{"FormattingConstructor", [] { return kxString(kxFormatted, "%d-%s", 7, "x").Str(); }, "7-x"},
    TextCase{"PercentInPlainTextIsKept", [] { return kxString("100%d").Str(); }, "100%d"});

// A null pointer of either kind empties the target instead of leaving the old "abc" behind.
// Assigning a char pointer stops at the first NUL, while Assign with a byte count copies past it.
// The part form takes a position and a count, so 2 and 3 on "abcdef" give "cde", and npos as the
// count means everything up to the end.
KX_TEXT_TABLE(Assignment,
    TextCase{"NullCharPointerEmpties", [] { kxString s("abc"); s = static_cast<const char*>(nullptr); return s.Str(); }, ""},
    TextCase{"NullStringPointerEmpties", [] { kxString s("abc"); s = static_cast<const kxString*>(nullptr); return s.Str(); }, ""},
    TextCase{"CharPointerStopsAtNul", [] { kxString s; s = "ab\0c"; return s.Str(); }, "ab"},
    TextCase{"AssignBytesKeepsNul", [] { kxString s; s.Assign("a\0b", 3); return s.Str(); }, Bytes("a\0b", 3)},
    TextCase{"AssignPartFromPosition", [] { kxString s; s.Assign(kxString("abcdef"), 2, 3); return s.Str(); }, "cde"},
    TextCase{"AssignPartNposToEnd", [] { kxString s; s.Assign(kxString("abcdef"), 4, kxString::npos); return s.Str(); }, "ef"},
    TextCase{"SelfAssignmentKeepsText", [] { kxString s("abc"); const kxString& same = s; s = same; return s.Str(); }, "abc"},
    TextCase{"CopiesAreIndependent", [] { kxString a("abc"); kxString b(a); b += "d"; return a.Str() + "/" + b.Str(); }, "abc/abcd"});

// Appending a bool writes a word, unlike the number overloads, which write digits: -5, 7, -1 and 9
// run together as "-57-19". Wide text keeps the low byte of each unit, so 0x0142 becomes 0x42,
// "B". A unit such as 0x0100 has a zero low byte and ends the text there, dropping the "cd" after
// it. A count that runs past the source is cut to what is left: position 1 and count 5 of "xyz"
// add "yz".
KX_TEXT_TABLE(Appending,
    TextCase{"BoolTrue", [] { kxString s("x="); s += true; return s.Str(); }, "x=true"},
    TextCase{"BoolFalse", [] { kxString s; s += false; return s.Str(); }, "false"},
    TextCase{"NulCharacter", [] { kxString s("a"); s += '\0'; return s.Str(); }, Bytes("a\0", 2)},
    TextCase{"NullCharPointerAppendsNothing", [] { kxString s("a"); s += static_cast<const char*>(nullptr); return s.Str(); }, "a"},
    TextCase{"IntegersAsConstructorsMakeThem", [] { kxString s; s += -5; s += 7u; s += static_cast<short>(-1); s += 9L; return s.Str(); }, "-57-19"},
    TextCase{"Double", [] { kxString s("v"); s += 2.0; return s.Str(); }, "v+2.000000000000000"},
    TextCase{"WideTextKeepsLowBytes", [] { kxString s; s += u"A\u0142c"; return s.Str(); }, "ABc"},
    TextCase{"WideUnitWithZeroLowByteEndsText", [] { kxString s; s += u"ab\u0100cd"; return s.Str(); }, "ab"},
    TextCase{"NullWideTextAppendsNothing", [] { kxString s("a"); s += static_cast<const char16_t*>(nullptr); return s.Str(); }, "a"},
    TextCase{"AppendBytesKeepsNul", [] { kxString s("a"); s.Append("\0b", 2); return s.Str(); }, Bytes("a\0b", 3)},
    TextCase{"AppendZeroLengthUnchanged", [] { kxString s("a"); s.Append("xyz", 0); return s.Str(); }, "a"},
    TextCase{"AppendPart", [] { kxString s("a"); s.Append(kxString("xyz"), 1, 5); return s.Str(); }, "ayz"},
    TextCase{"PrependPart", [] { kxString s("a"); s.Prepend(kxString("xyz"), 0, 2); return s.Str(); }, "xya"},
    TextCase{"PrependBytes", [] { kxString s("c"); s.Prepend("ab", kxString::npos); return s.Str(); }, "abc"},
    TextCase{"PlusOperator", [] { return (kxString("ab") + "cd").Str(); }, "abcd"});

// An npos start stands for the beginning and an npos end for the length, so the pair covers the
// whole text. An end past the length is cut back, and a start at or above the end writes nothing.
// No row changes the length; ZeroFill leaves two NUL characters in "ab", not an empty string.
KX_TEXT_TABLE(Filling,
    TextCase{"NposToNposFillsAll", [] { return Filled("abcd", kxString::npos, kxString::npos).Str(); }, "xxxx"},
    TextCase{"MiddleRange", [] { return Filled("abcd", 1, 3).Str(); }, "axxd"},
    TextCase{"EndBelowStartChangesNothing", [] { return Filled("abcd", 3, 1).Str(); }, "abcd"},
    TextCase{"EndBeyondLengthStopsAtLength", [] { return Filled("abcd", 2, 99).Str(); }, "abxx"},
    TextCase{"StartAtLengthChangesNothing", [] { return Filled("abcd", 4, kxString::npos).Str(); }, "abcd"},
    TextCase{"EmptyStaysEmpty", [] { return Filled("", 0, 5).Str(); }, ""},
    TextCase{"ZeroFillKeepsLength", [] { kxString s("ab"); s.ZeroFill(); return s.Str(); }, Bytes("\0\0", 2)});

// One text with both answers of IsEmpty, so a row shows at once where the blank-aware call differs
// from the plain one.
struct EmptyCase {
    const char* name;
    const char* text;
    // Expected from IsEmpty() without an argument, which is true for a zero-length text and false
    // for one made of spaces.
    bool plain;
    // Expected from IsEmpty(true), which also counts a text made up of whitespace alone as empty.
    bool blankIsEmpty;
};

class IsEmptyCases : public ::testing::TestWithParam<EmptyCase> {};

// Each call gets its own fresh string, so neither answer can depend on the other call.
TEST_P(IsEmptyCases, ReadsBlankOnlyWhenAsked)
{
    const EmptyCase& c = GetParam();
    EXPECT_EQ(kxString(c.text).IsEmpty(), c.plain);
    EXPECT_EQ(kxString(c.text).IsEmpty(true), c.blankIsEmpty);
}

// Space, tab, carriage return, line feed, vertical tab and form feed count as blank. The byte 0xA0
// does not, even though some single-byte character sets treat it as a space, so the answer must
// not follow such a locale. One letter between spaces is enough to make the text non-blank.
INSTANTIATE_TEST_SUITE_P(Rows, IsEmptyCases,
    ::testing::Values(EmptyCase{"EmptyText", "", true, true},
                      EmptyCase{"ThreeSpaces", "   ", false, true},
                      EmptyCase{"TabAndCarriageReturn", "\t\r", false, true},
                      EmptyCase{"VerticalTabAndFormFeed", "\v\f\n", false, true},
                      EmptyCase{"NonBreakingSpaceByteIsText", "\xA0", false, false},
                      EmptyCase{"Letter", " a ", false, false}),
    kx_test::CaseName<EmptyCase>);

TEST(StorageErrors, StandardLengthAndRangeErrorsPass)
{
    // npos as a repeat count asks for more characters than a string may hold, so the length check
    // must throw instead of attempting the fill.
    EXPECT_THROW(kxString(kxString::npos, 'x'), std::length_error);
    // Two characters times 0x80000000 is 4294967296, one more than a 32-bit unsigned can hold.
    // Multiplied in 32 bits it would wrap to 0 and quietly give an empty string, so the limit has
    // to be tested without that wrap.
    EXPECT_THROW(kxString(kxString("ab"), 0x80000000u), std::length_error);  // before any allocation
    kxString s("abc");
    // Position 3 lies beyond the two characters of "xy". The count of 1 does not matter, as the
    // position is checked against the source length first.
    EXPECT_THROW(s.Assign(kxString("xy"), 3, 1), std::out_of_range);
    EXPECT_THROW(s.Append(kxString("xy"), 3, 1), std::out_of_range);
    EXPECT_THROW(s.Prepend(kxString("xy"), 3, 1), std::out_of_range);
    // The three refused calls must leave the target as it was, so the source range has to be
    // checked before the target is touched.
    EXPECT_EQ(s.Str(), "abc");
    s.Append(kxString("xy"), 2, 1);  // a position equal to the length adds nothing
    EXPECT_EQ(s.Str(), "abc");
}

TEST(Emptying, ZeroFirstOverwritesTheCharactersBeforeTheLengthDrops)
{
    kxString s(std::string(64, 's'));  // long enough to live on the heap
    // Taken before emptying, because the test reads the old characters through it afterwards. That
    // works only while Empty(true) keeps the buffer allocated and just sets the length to 0.
    const char* buffer = s.c_str();
    s.Empty(true);
    EXPECT_EQ(s.GetLength(), 0u);
    // Goes over all 64 old positions, although the length is now 0, since the overwritten bytes
    // lie beyond the end of the text.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(buffer[i], '\0') << "byte " << i;
}

// Constructs T in raw storage, destroys it, and tells whether the text's bytes are still there.
template <typename T>
bool TextSurvivesDestruction(const char* text)
{
    // The array belongs to this function and outlives the object built in it, so its bytes can
    // still be examined after the destructor has run. The alignment has to be that of T for
    // placement new.
    alignas(T) unsigned char storage[sizeof(T)];
    T* s = new (storage) T(text);  // short enough to be kept inside the object
    // An object made by placement new is not destroyed by leaving the scope, and delete must not
    // be used on it, so the destructor is called by hand.
    s->~T();
    // std::search gives the end of the range when nothing matches, so any other result means the
    // text is still there. The terminating NUL is not part of the searched text.
    return std::search(storage, storage + sizeof storage, text, text + std::strlen(text)) !=
           storage + sizeof storage;
}

TEST(WipingString, DestructorWipesWhatAPlainStringLeaves)
{
    // The plain string is the control: finding its text shows that the search looks in the right
    // place, without which the false result for the wiping string would prove nothing.
    EXPECT_TRUE(TextSurvivesDestruction<kxString>("secret7"));
    EXPECT_FALSE(TextSurvivesDestruction<kxWipingString>("secret7"));
}

TEST(WipingString, DestroyedThroughBasePointerRunsItsDestructor)
{
    alignas(kxWipingString) unsigned char storage[sizeof(kxWipingString)];
    kxString* s = new (storage) kxWipingString("secret7");
    // The static type is the base class, so the wiping destructor runs only if the base destructor
    // is virtual. Without that the text would stay in the storage.
    s->~kxString();
    EXPECT_EQ(std::search(storage, storage + sizeof storage, "secret7", "secret7" + 7),
              storage + sizeof storage);
}

// Assigns a short text to a T holding text, in raw storage, and tells whether the old text's tail
// is still in the object's bytes.
template <typename T>
bool OldTextSurvivesAssignment(const char* text, const char* tail)
{
    // Raw storage lets the whole object be searched, including the bytes behind the end of the
    // new, shorter text.
    alignas(T) unsigned char storage[sizeof(T)];
    T* s = new (storage) T(text);
    *s = "x";
    // Searched while the object is still alive: a destructor that wipes would clear the tail too
    // and hide an assignment that left it behind.
    const bool found = std::search(storage, storage + sizeof storage, tail, tail + std::strlen(tail)) !=
                       storage + sizeof storage;
    s->~T();
    return found;
}

TEST(WipingString, AssignmentWipesTheTextItReplaces)
{
    // Writing "x" and its NUL over "secret7" replaces only the first two bytes, so "cret7" is the
    // part a plain assignment leaves and the part to look for.
    EXPECT_TRUE(OldTextSurvivesAssignment<kxString>("secret7", "cret7"));
    EXPECT_FALSE(OldTextSurvivesAssignment<kxWipingString>("secret7", "cret7"));
    kxWipingString w("abc");
    // The source pointer refers to the very buffer being replaced. Wiping the old text before the
    // new one has been copied would destroy the source and leave no "abc" to assign.
    w = w.c_str();  // its own text as the source
    EXPECT_EQ(w.Str(), "abc");
    // Moves from a text kept inside the object to one that needs the heap, so the wiping must also
    // cope with a change of storage.
    w = kxString("longer than any small-string buffer holds");
    EXPECT_EQ(w.Str(), "longer than any small-string buffer holds");
}

TEST(WideAndNarrowText, BytesZeroExtendAndUnitsKeepTheirLowByte)
{
    // The explicit length of 4 carries the NUL at index 2 through the conversion; without it the
    // text would end after two characters.
    const kxWideText wide("a\xE9\0z", 4);
    // A fatal check, as the lines below read through this pointer.
    ASSERT_NE(wide.Get(), nullptr);
    ASSERT_EQ(wide.GetLength(), 4u);
    EXPECT_EQ(wide.Get()[1], 0x00E9);  // never sign-extended to 0xFFE9
    EXPECT_EQ(wide.Get()[2], 0);
    // Index 4 is one past the last unit and holds the terminator, which GetLength does not count.
    EXPECT_EQ(wide.Get()[4], 0);

    const kxWideText upToNul("ab\0c");
    EXPECT_EQ(upToNul.GetLength(), 2u);

    // 0x0141 loses its high byte and becomes 0x41, "A", while 0x00E9 fits in one byte and is kept
    // as it is.
    const kxNarrowText narrow(u"\u0141\u00E9x");
    ASSERT_NE(narrow.Get(), nullptr);
    EXPECT_EQ(std::string(narrow.Get(), narrow.GetLength()), "A\xE9x");

    // Null input is carried through as a null pointer for wide text, and the narrow conversion
    // reports length 0 for it.
    EXPECT_EQ(kxWideText(nullptr).Get(), nullptr);
    EXPECT_EQ(kxNarrowText(nullptr).GetLength(), 0u);
}

TEST(NewGuid, HasTheTextFormAndNeverRepeats)
{
    // Holds every GUID made so far, so a repeat is found against all earlier ones and not just the
    // previous one.
    std::set<std::string> seen;
    for (int i = 0; i < 20000; ++i) {
        const kxString guid = kxString::NewGuid();
        // 32 hex digits and 4 hyphens, grouped 8-4-4-4-12. Only lower-case digits pass the check
        // below.
        ASSERT_EQ(guid.GetLength(), 36u);
        for (unsigned k = 0; k < 36; ++k) {
            const char c = guid[k];
            if (k == 8 || k == 13 || k == 18 || k == 23)
                ASSERT_EQ(c, '-') << guid.Str();
            else
                ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << guid.Str();
        }
        // Index 14 opens the third group: 8 digits, a hyphen, 4 digits and a hyphen come before
        // it. That digit carries the version.
        ASSERT_EQ(guid[14], '4') << "random version: " << guid.Str();
        // insert reports false in second when the text is already in the set.
        ASSERT_TRUE(seen.insert(guid.Str()).second) << "repeated " << guid.Str();
    }
}

TEST(SystemErrorText, GivesTheSystemMessageWithoutALineEnd)
{
    // Error 2 is ENOENT on POSIX systems. The comparison needs the system's English message text.
    const kxString trimmed = kxString::SystemErrorText(2, true);
    EXPECT_EQ(trimmed.Str(), "No such file or directory");
    EXPECT_EQ(kxString::SystemErrorText(2, false).Str(), "No such file or directory");
    // A number the system does not know gives an empty text, not a generic "unknown error"
    // message. 0xFFFFFFFF, which is -1 when read as a signed int, is treated the same way.
    EXPECT_TRUE(kxString::SystemErrorText(999999, true).IsEmpty());
    EXPECT_TRUE(kxString::SystemErrorText(0xFFFFFFFFu, false).IsEmpty());
}

}  // namespace
