// Amount text and digit amount conversions shared by the parser, the reply builder and the
// processor mapping.
#include "core/MoneyText.h"

#include <algorithm>
#include <climits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void RemoveAll(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

bool Contains(const std::string& text, char c) { return text.find(c) != std::string::npos; }

// Blanks removed, 'C' and '-' taken as the sign, '+' dropped; true when negative.
bool StripSign(std::string& text)
{
    RemoveAll(text, ' ');
    bool negative = false;
    for (char mark : {'C', '-'}) {
        if (Contains(text, mark)) {
            RemoveAll(text, mark);
            negative = true;
        }
    }
    RemoveAll(text, '+');
    return negative;
}

// Exactly two characters after the first '.', when there is one.
void FixTwoDecimals(std::string& text)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) {
        return;
    }
    while (text.size() - dot - 1 < 2) {
        text += '0';
    }
    text.resize(dot + 3);
}

}  // namespace

bool IsValidAmountText(const std::string& text)
{
    const std::size_t maxLength = Contains(text, '-') ? 8 : 9;
    if (text.size() < 3 || text.size() > maxLength) {
        return false;
    }
    if (text[text.size() - 3] != '.') {
        return false;
    }
    const bool allowed = std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c) || c == '.' || c == '-'; });
    return allowed && std::count(text.begin(), text.end(), '.') == 1;
}

std::string AmountToDigits(const std::string& amount)
{
    std::string digits = amount.empty() ? std::string(".00") : amount;
    for (char c : {'.', '-', '+'}) {
        RemoveAll(digits, c);
    }
    return digits;
}

std::int64_t DecimalValue(const std::string& text, std::int64_t limit)
{
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::int64_t value = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        const int digit = text[pos] - '0';
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

int AmountTextToCents(const std::string& text)
{
    std::string work = text;
    const bool negative = StripSign(work);
    if (work.empty()) {
        work = ".00";
    }
    FixTwoDecimals(work);
    RemoveAll(work, '.');
    const std::int64_t cents = DecimalValue(work, INT_MAX);
    return static_cast<int>(negative ? -cents : cents);
}

std::string CentsToAmountText(const std::string& cents)
{
    std::string work = cents;
    const bool negative = StripSign(work);
    FixTwoDecimals(work);
    RemoveAll(work, '.');
    if (work.size() < 3) {
        work.insert(0, 3 - work.size(), '0');
    }
    work.insert(work.size() - 2, 1, '.');
    return negative ? "-" + work : work;
}
