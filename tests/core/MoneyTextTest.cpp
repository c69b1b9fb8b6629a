// Tables of the money helpers: amount-text validity, digit amounts, cents of an amount text and
// amount text of cents, and the saturating decimal reader.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/MoneyText.h"

namespace {

struct ValidityCase {
    const char* text;
    bool valid;
};

TEST(MoneyTextTest, AmountTextValidity)
{
    const ValidityCase cases[] = {
        {"12.50", true},      {"123456.78", true},   {".00", true},        {"-1234.56", true},
        {"-5.00", true},      {"5.-00", false},      {"5-.00", true},      {"--1.00", true},
        {"1234567.89", false}, {"-12345.67", false}, {"12.5", false},      {"1.2.3", false},
        {"12", false},        {"", false},           {"12,50", false},     {"+1.00", false},
        {" 1.00", false},     {"1.0a", false},       {"999999.99", true},  {"1..00", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidAmountText(c.text), c.valid) << '"' << c.text << '"';
    }
}

struct TextCase {
    const char* in;
    const char* out;
};

TEST(MoneyTextTest, AmountToDigits)
{
    const TextCase cases[] = {
        {"12.50", "1250"}, {"0.00", "000"}, {"-5.00", "500"}, {"", "00"}, {"+1.2-3", "123"}, {"a.b", "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AmountToDigits(c.in), c.out) << '"' << c.in << '"';
    }
}

TEST(MoneyTextTest, AmountTextToCents)
{
    const struct {
        const char* in;
        int cents;
    } cases[] = {
        {"12.3", 1230},  {"12.345", 1234}, {"7", 7},       {"", 0},          {"C1.00", -100},
        {"-2.50", -250}, {"+3.00", 300},   {" 1 2.00", 1200}, {"12.", 1200}, {"abc", 0},
        {"99999999999999999999.00", INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AmountTextToCents(c.in), c.cents) << '"' << c.in << '"';
    }
}

TEST(MoneyTextTest, CentsToAmountText)
{
    const TextCase cases[] = {
        {"5", "0.05"}, {"1234", "12.34"}, {"C250", "-2.50"}, {"", "0.00"}, {"000", "0.00"},
        {"-100", "-1.00"}, {"12.5", "12.50"}, {"99999999", "999999.99"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CentsToAmountText(c.in), c.out) << '"' << c.in << '"';
    }
}

TEST(MoneyTextTest, DecimalValueSaturatesLongDigitStrings)
{
    EXPECT_EQ(DecimalValue("450"), 450);
    EXPECT_EQ(DecimalValue("-12x"), -12);
    EXPECT_EQ(DecimalValue(""), 0);
    EXPECT_EQ(DecimalValue("00000000000000000000000000003"), 3);
    EXPECT_EQ(DecimalValue("123456789012345678901234567890"), INT64_MAX);
    EXPECT_EQ(DecimalValue("123456789", kMaxAmountCents + 1), kMaxAmountCents + 1);
    EXPECT_EQ(DecimalValue("99999999", kMaxAmountCents + 1), kMaxAmountCents);
}

}  // namespace
