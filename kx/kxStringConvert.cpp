// kxString conversions: radix, bool, floating-point and hex texts, the numeric readers with 32-bit
// results, the numeric and truth tests, pieces of the text and shaping in place.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "kx/kxString.h"
#include "kx/kxStringText.h"

using namespace kx_text;

// ---- values to text --------------------------------------------------------------------------

char* kxString::IntToRadix(unsigned value, char* buffer, int radix)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // A radix outside 2 to 36 gives an empty text, since the digit table has 36 entries and a
    // radix of 0 or 1 would break the division loop below.
    if (radix < 2 || radix > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    // Radix 2 is the longest case: 32 digits for a 32-bit value, plus the NUL that the caller's
    // buffer must also hold.
    char reversed[33];
    int n = 0;
    // The remainders come out lowest digit first, so 10 in radix 2 is collected as 0, 1, 0, 1 and
    // then turned round into "1010". Testing at the end lets a value of 0 still produce "0".
    do {
        reversed[n++] = digits[value % static_cast<unsigned>(radix)];
        value /= static_cast<unsigned>(radix);
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        buffer[i] = reversed[n - 1 - i];
    buffer[n] = '\0';
    return buffer;
}

void kxString::SetBool(bool value, int style)
{
    switch (style) {
    case BOOL_TRUE_FALSE:
        *this = value ? TrueText : FalseText;
        break;
    case BOOL_ONE_ZERO:
        m_text = value ? "1" : "0";
        break;
    case BOOL_Y_N:
        m_text = value ? "Y" : "N";
        break;
    // An unknown style leaves the current text as it was.
    default:
        break;
    }
}

// Returns the text whether or not it is also stored here, so passing false for assign formats
// without touching this string. The sign is written for positive values too: 1.5 gives
// "+1.500000000000000".
kxString kxString::SetDouble(double value, bool assign)
{
    kxString text;
    text.Format("%+2.15f", value);
    if (assign)
        *this = text;
    return text;
}

void kxString::BytesToHex(const void* bytes, unsigned count, kxString& out)
{
    static const char digits[] = "0123456789ABCDEF";
    if (bytes == nullptr || count == 0) {
        out.m_text.clear();
        return;
    }
    // Checked before anything is built, so a count above 0x7FFFFFFF throws while out still holds
    // its old text.
    CheckGrowth(0, static_cast<std::size_t>(count) * 2);
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string hex;  // the bytes may be out's own text
    hex.reserve(static_cast<std::size_t>(count) * 2);
    for (unsigned i = 0; i < count; ++i) {
        // High half first: the byte 0x3C becomes "3C".
        hex.push_back(digits[p[i] >> 4]);
        hex.push_back(digits[p[i] & 0x0F]);
    }
    out.m_text.swap(hex);
}

// ---- text to values --------------------------------------------------------------------------
// The readers behave as the 32-bit C conversions do: an out-of-range value clamps to the limit of
// its type, and an unsigned reading of a negative text is the 32-bit negation of its magnitude.

namespace {

int ReadSigned32(const std::string& text)
{
    if (text.empty())
        return 0;
    // The 64-bit read saturates at its own limits, so the clamp below sees the right side even for
    // huge texts: "99999999999" gives 2147483647. Text without a leading number gives 0.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

unsigned ReadUnsigned32(const std::string& text)
{
    if (text.empty())
        return 0;
    const char* p = text.c_str();
    // Spaces and sign are consumed by hand so that the range check applies to the bare magnitude.
    // "-1" reads 1 and is negated to 4294967295, while "-4294967296" is out of range and clamps to
    // 4294967295.
    while (IsSpace(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // strtoull would itself accept more spaces or a second sign here, so without this test "+-5"
    // would be converted.
    if (!IsDigit(*p))
        return 0;  // no digits after the sign: no conversion
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // look like a new one.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(p, nullptr, 10);
    if (errno == ERANGE || magnitude > UINT32_MAX)
        return UINT32_MAX;
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

}  // namespace

int kxString::ToLong() const { return ReadSigned32(m_text); }
unsigned kxString::ToULong() const { return ReadUnsigned32(m_text); }
int kxString::ToInt() const { return ReadSigned32(m_text); }
unsigned kxString::ToUInt() const { return ReadUnsigned32(m_text); }
// The short readers keep the 32-bit range and do not narrow: "70000" gives 70000.
int kxString::ToShort() const { return ReadSigned32(m_text); }
unsigned kxString::ToUShort() const { return ReadUnsigned32(m_text); }
float kxString::ToFloat() const { return m_text.empty() ? 0.0f : static_cast<float>(std::atof(m_text.c_str())); }
double kxString::ToDouble() const { return m_text.empty() ? 0.0 : std::atof(m_text.c_str()); }

// ---- tests -----------------------------------------------------------------------------------

bool kxString::IsNumeric(bool digitsOnly) const
{
    if (m_text.empty())
        return false;
    const char* p = m_text.c_str();
    if (digitsOnly) {
        for (; *p != '\0'; ++p)
            if (!IsDigit(*p))
                return false;
        return true;
    }
    // Only leading blanks are skipped; a leading tab or a trailing blank makes the text
    // non-numeric.
    while (*p == ' ')
        ++p;
    bool digit = false;
    bool point = false;
    bool sign = false;
    for (const char* end = m_text.c_str() + m_text.size(); p < end; ++p) {
        const char c = *p;
        if (IsDigit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else if ((c == '+' || c == '-') && !sign && !digit && !point) {
            sign = true;
        } else {
            return false;  // another character, a second sign or point, a sign after a digit
        }
    }
    // At least one digit is required, so "-.5" passes but "+", "." and "-." do not.
    return digit;
}

bool kxString::IsTrue() const
{
    if (m_text.empty())
        return false;
    // The lookup uses the upper-cased text, so a word added to TrueWords matches only if it is
    // stored in upper case. Nothing is trimmed: " yes" is not true.
    return TrueWords.count(ToUpper(*this)) != 0;
}

// ---- pieces ----------------------------------------------------------------------------------

char kxString::GetAt(unsigned index) const
{
    return index < m_text.size() ? m_text[index] : '\0';
}

kxString kxString::Left(unsigned n) const { return kxString(m_text.substr(0, n)); }

kxString kxString::Right(unsigned n) const
{
    // Limiting the count to the length keeps the subtraction below from wrapping; a larger n
    // returns the whole text.
    const std::size_t count = std::min<std::size_t>(n, m_text.size());
    return kxString(m_text.substr(m_text.size() - count));
}

kxString kxString::Mid(unsigned position, unsigned count) const
{
    // A position equal to the length is allowed and yields an empty piece.
    if (position > m_text.size())
        throw std::out_of_range("kxString::Mid: position beyond the text");
    return kxString(m_text.substr(position, StdPos(count)));
}

kxString kxString::ExtractDigits(unsigned start, const kxString& stopSet) const
{
    kxString digits;
    if (start >= m_text.size())
        return digits;
    const ByteSet stop(stopSet.m_text, true);
    // Non-digits are skipped, but the first stop byte ends the scan: "a12-34;5" with the stop set
    // ";" gives "1234". The stop test comes first, so a digit in the set also ends it.
    for (std::size_t i = start; i < m_text.size() && !stop.Has(m_text[i]); ++i)
        if (IsDigit(m_text[i]))
            digits.m_text.push_back(m_text[i]);
    return digits;
}

// ---- shaping in place ------------------------------------------------------------------------

void kxString::Pad(bool left, const kxString& pad, unsigned total)
{
    // total is the final length, not the number of bytes to add, and a longer text is never cut.
    // An empty pad must return here, or the fill loop would not end.
    if (m_text.size() >= total || pad.m_text.empty())
        return;
    const std::size_t needed = total - m_text.size();
    std::string fill;
    fill.reserve(needed + pad.m_text.size());
    while (fill.size() < needed)
        fill += pad.m_text;
    // Cuts the last copy of the pad to fit: "7" padded with "ab" to 4 needs 3 bytes, so "abab"
    // becomes "aba", giving "aba7" on the left or "7aba" on the right.
    fill.resize(needed);
    if (left)
        m_text.insert(0, fill);
    else
        m_text += fill;
}

kxString& kxString::Repeat(unsigned n)
{
    *this = kxString(*this, n);
    return *this;
}

kxString kxString::Repeat(const kxString& s, unsigned n) { return kxString(s, n); }

kxString& kxString::Reverse()
{
    // Only the bytes before the first NUL are reversed; what follows keeps its place. Without a
    // NUL, find returns the largest size value and the minimum picks the full length.
    const std::size_t end = std::min(m_text.size(), m_text.find('\0'));
    std::reverse(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(end));
    return *this;
}
