// Money in its two forms: amount text with two decimals ("12.50", on the wire, in replies and in
// the processor's messages) and digit amounts (decimal digits in cents, inside transaction records).
#pragma once

#include <cstdint>
#include <string>

// The largest amount that an amount text of 9 characters holds, in cents.
inline constexpr std::int64_t kMaxAmountCents = 99999999;

// 3 to 9 characters (8 with a '-'), '.' third from the end, exactly one '.', digits, '.' and '-' only.
bool IsValidAmountText(const std::string& text);
// Drops every '.', '-' and '+'; an empty amount counts as ".00".
std::string AmountToDigits(const std::string& amount);
// Signed cents of an amount text; 'C' or '-' mark a negative amount, a text without '.' is cents.
int AmountTextToCents(const std::string& text);
// Amount text with two decimals from cents written as text ("5" gives "0.05", "C250" gives "-2.50").
std::string CentsToAmountText(const std::string& cents);

// The value of the leading decimal digits of text (an optional sign first), saturated at limit
// so that a long digit string never overflows; 0 when no digit leads.
std::int64_t DecimalValue(const std::string& text, std::int64_t limit = INT64_MAX);
