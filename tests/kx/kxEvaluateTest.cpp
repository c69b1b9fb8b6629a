// The statement evaluator: left-to-right work without precedence, groups reduced innermost first,
// variables replaced as plain text, and its two failure messages.
#include <gtest/gtest.h>

#include <cmath>

#include "kxCaseTable.h"

#include "kx/kxEvaluate.h"
#include "kx/kxException.h"

namespace {

using kx_test::TextCase;

// The value in "%g", or the message of the failure.
std::string Value(const char* statement, const std::vector<kxMathVariable>* variables = nullptr)
{
    // Turning the exception into text lets rows that fail and rows that give a number share one
    // table. Exceptions of other types are not caught here.
    try {
        // "%g" keeps six significant digits and drops trailing zeros, so 20 prints as "20" and
        // tiny rounding noise in the double does not break a comparison. The null second argument
        // asks for no result text.
        return kxString::Formatted("%g", kxString(statement).Evaluate(variables, nullptr)).Str();
    } catch (const kxException& e) {
        return e.GetMessage().Str();
    }
}

const std::vector<kxMathVariable> kX{{kxString("x"), 5}};
// Stands for three cases: a group left open, one closed without being opened, and ")1+2(", where
// the counts match and only the order is wrong.
const char* const kUnbalanced = "Failed to process math statement: unbalanced parenthesis.";
const char* const kDivideByZero = "Failed to process math statement: divide by zero.";

// Work runs strictly left to right, so 2+3*4 is (2+3)*4 = 20. A group is replaced by its signed
// value: 3-(1-5) becomes 3--4 = 7, and 2(3) becomes 2+3 = 5. Variables are replaced wherever their
// letters occur, even inside a word: "max" with x = 5 turns into "ma5", the remaining letters are
// ignored, and 5 is left. Commas and spaces are skipped as well, and a statement without digits
// gives 0.
KX_TEXT_TABLE(Evaluation,
    TextCase{"NoPrecedence", [] { return Value("2+3*4"); }, "20"},
    TextCase{"Division", [] { return Value("10/4"); }, "2.5"},
    TextCase{"LeadingMinus", [] { return Value("-5+3"); }, "-2"},
    TextCase{"MinusMinus", [] { return Value("2--3"); }, "5"},
    TextCase{"TimesMinus", [] { return Value("2*-3"); }, "-6"},
    TextCase{"LatestSignStands", [] { return Value("2-+-3"); }, "5"},
    TextCase{"DigitsOnly", [] { return Value("7"); }, "7"},
    TextCase{"GroupFirst", [] { return Value("(1+2)*3"); }, "9"},
    TextCase{"DoubleParentheses", [] { return Value("((2))"); }, "2"},
    TextCase{"MinusGroup", [] { return Value("3-(1-5)"); }, "7"},
    TextCase{"NestedGroups", [] { return Value("((1+2)*(3+4))"); }, "21"},
    TextCase{"TwoGroups", [] { return Value("(1+2)*(3+4)"); }, "21"},
    TextCase{"SameGroupTwice", [] { return Value("(1+2)+(1+2)"); }, "6"},
    // A group's value is written back with its sign, so a number before it is added, not multiplied.
    TextCase{"NumberBeforeGroupIsAdded", [] { return Value("2(3)"); }, "5"},
    TextCase{"NegativeGroupAfterNumber", [] { return Value("2(-3)"); }, "-1"},
    TextCase{"Variable", [] { return Value("x*2", &kX); }, "10"},
    TextCase{"VariableMatchedAsPlainText", [] { return Value("max", &kX); }, "5"},
    TextCase{"DecimalPoint", [] { return Value(".5+1.25"); }, "1.75"},
    TextCase{"SignedPoint", [] { return Value("-.5*2"); }, "-1"},
    TextCase{"CommasAndSpacesIgnored", [] { return Value(" 1,000 + 1 "); }, "1001"},
    TextCase{"Empty", [] { return Value(""); }, "0"},
    TextCase{"LettersOnly", [] { return Value("abc"); }, "0"},
    TextCase{"SpacesOnly", [] { return Value("   "); }, "0"},
    TextCase{"UnclosedGroup", [] { return Value("(1+2"); }, kUnbalanced},
    TextCase{"UnopenedGroup", [] { return Value("1+2)"); }, kUnbalanced},
    TextCase{"ClosedBeforeOpened", [] { return Value(")1+2("); }, kUnbalanced},
    TextCase{"DivideByZero", [] { return Value("1/0"); }, kDivideByZero},
    TextCase{"DivideByZeroGroup", [] { return Value("1/(2-2)"); }, kDivideByZero});

TEST(Evaluation, ResultTextInSignedForm)
{
    // The start text differs from the expected one, so the first check proves that a successful
    // call replaces it.
    kxString text("untouched");
    EXPECT_EQ(kxString("x*2").Evaluate(&kX, &text), 10);
    // The result text has an explicit sign and 15 decimals, the signed form that lets a group's
    // value be put back into a statement.
    EXPECT_EQ(text.Str(), "+10.000000000000000");
    EXPECT_THROW(kxString("1/0").Evaluate(nullptr, &text), kxException);
    EXPECT_EQ(text.Str(), "+10.000000000000000");  // not touched by a failure
}

TEST(Evaluation, GroupsInOpeningOrder)
{
    std::vector<kxString> groups;
    // The order follows the opening parentheses, so the outermost group comes first and reducing
    // innermost first means working from the back. ASSERT guards the indexing below it.
    ASSERT_EQ(kxString::ExtractParenGroups(kxString("((1+2)*(3+4))"), groups), 3);
    EXPECT_EQ(groups[0].Str(), "((1+2)*(3+4))");
    EXPECT_EQ(groups[1].Str(), "(1+2)");
    EXPECT_EQ(groups[2].Str(), "(3+4)");
    // The vector still holds three groups from the call above, so finding the new text at index 0
    // shows that the list is started afresh. A statement without parentheses counts as one group,
    // the whole text.
    ASSERT_EQ(kxString::ExtractParenGroups(kxString("1+2"), groups), 1);
    EXPECT_EQ(groups[0].Str(), "1+2");
    EXPECT_TRUE(kxString("a/b").HasOperator());
    EXPECT_FALSE(kxString("ab").HasOperator());
    EXPECT_FALSE(kxString().HasOperator());
}

}  // namespace
