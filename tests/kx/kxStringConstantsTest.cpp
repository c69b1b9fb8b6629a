// The library-wide constants: every one of the 47 holds its text, the true words are exactly the
// six in byte order, and all of it is ready when another unit's static is built.
#include <gtest/gtest.h>

#include <vector>

#include "kxCaseTable.h"
#include "kxEarlyStatic.h"

namespace {

using kx_test::TextCase;

// Names the row after the constant itself. The text must be a string literal: sizeof measures its
// array and minus one drops the terminator, while a pointer would yield the size of the pointer.
// The lambda reads the constant when it is called, not when the row is built.
#define KX_CONSTANT_ROW(name, text) TextCase{#name, [] { return kxString::name.Str(); }, std::string(text, sizeof(text) - 1)}

// Constants with equal text still have a row each, such as NewLineText and LineEndText, so a
// change to one fails under its own name. For EmptyText the length works out as 1 - 1 = 0.
KX_TEXT_TABLE(Constants,
    KX_CONSTANT_ROW(TrueText, "true"), KX_CONSTANT_ROW(FalseText, "false"),
    KX_CONSTANT_ROW(EqualsText, "="), KX_CONSTANT_ROW(QuoteText, "\""),
    KX_CONSTANT_ROW(Whitespace, "\t\n\v\f\r "), KX_CONSTANT_ROW(ZeroText, "0"),
    KX_CONSTANT_ROW(OneText, "1"), KX_CONSTANT_ROW(NineText, "9"), KX_CONSTANT_ROW(EmptyText, ""),
    KX_CONSTANT_ROW(SpaceText, " "), KX_CONSTANT_ROW(ColonText, ":"), KX_CONSTANT_ROW(CommaText, ","),
    KX_CONSTANT_ROW(PointText, "."), KX_CONSTANT_ROW(MinusText, "-"),
    KX_CONSTANT_ROW(NewLineText, "\r\n"), KX_CONSTANT_ROW(LineEndText, "\r\n"),
    KX_CONSTANT_ROW(CarriageReturnText, "\r"), KX_CONSTANT_ROW(LineFeedText, "\n"),
    KX_CONSTANT_ROW(TabText, "\t"), KX_CONSTANT_ROW(BackslashText, "\\"),
    KX_CONSTANT_ROW(SlashText, "/"), KX_CONSTANT_ROW(ForwardSlashText, "/"),
    KX_CONSTANT_ROW(OpenParenText, "("), KX_CONSTANT_ROW(CloseParenText, ")"),
    KX_CONSTANT_ROW(AsteriskText, "*"), KX_CONSTANT_ROW(ApostropheText, "'"),
    KX_CONSTANT_ROW(SingleQuoteText, "'"), KX_CONSTANT_ROW(DoubleQuoteText, "\""),
    KX_CONSTANT_ROW(DoubleQuoteMarkText, "\""), KX_CONSTANT_ROW(SemicolonText, ";"),
    KX_CONSTANT_ROW(EqualOp, "="), KX_CONSTANT_ROW(NotEqualOp, "<>"), KX_CONSTANT_ROW(GreaterOp, ">"),
    KX_CONSTANT_ROW(GreaterEqualOp, ">="), KX_CONSTANT_ROW(LessOp, "<"),
    KX_CONSTANT_ROW(LessEqualOp, "<="), KX_CONSTANT_ROW(OrOp, "|"), KX_CONSTANT_ROW(PlusOp, "+"),
    KX_CONSTANT_ROW(MinusOp, "-"), KX_CONSTANT_ROW(TimesOp, "*"), KX_CONSTANT_ROW(DivideOp, "/"),
    KX_CONSTANT_ROW(NotOp, "!"), KX_CONSTANT_ROW(OpenBracketText, "["),
    KX_CONSTANT_ROW(CloseBracketText, "]"), KX_CONSTANT_ROW(OpenBraceText, "{"),
    KX_CONSTANT_ROW(CloseBraceText, "}"), KX_CONSTANT_ROW(QuestionText, "?"));

TEST(TrueWords, HoldsExactlyTheSixWordsInByteOrder)
{
    std::vector<std::string> words;
    for (const kxString& word : kxString::TrueWords)
        words.push_back(word.Str());
    // Comparing whole vectors checks number, spelling and order at once. The digit sorts before
    // the letters, and a word sorts before a longer one that it begins, so T precedes TRUE.
    EXPECT_EQ(words, (std::vector<std::string>{"1", "ON", "T", "TRUE", "Y", "YES"}));
}

TEST(StartUpOrder, ConstantsAreReadyForAnotherUnitsStatic)
{
    // The checks read recorded values because a test body runs after static initialisation, when
    // looking at kxString directly would pass whatever the start-up order had been.
    const EarlyReading& seen = ReadingAtLoad();
    EXPECT_EQ(seen.trueText, "true");
    EXPECT_EQ(seen.whitespace, "\t\n\v\f\r ");
    EXPECT_EQ(seen.divideOp, "/");
    EXPECT_EQ(seen.trueWords, 6u);
    EXPECT_TRUE(seen.yesIsTrue);
}

}  // namespace
