// kxString printf-style formatting: the length estimate computed from the format, and formatting
// that never writes past its buffer: a short estimate is measured and formatted again.
#include "kx/kxString.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

// Results up to this size are formatted once, on the stack, when the estimate allows it.
constexpr std::size_t kStackBuffer = 4096;

using Total = unsigned long long;

Total Larger(Total a, long long b) { return b > 0 && static_cast<Total>(b) > a ? static_cast<Total>(b) : a; }

// One conversion as the estimate reads it: flags, width, precision and size marks.
struct Conversion {
    long long width = 0;
    long long precision = 0;
    bool hasPrecision = false;
    int shortMarks = 0;  // h
    int longMarks = 0;   // l (and L, q, j, z, t for what they make the argument)
    bool longDouble = false;
};

long long ReadNumber(const char* format, std::size_t& j)
{
    long long value = 0;
    while (format[j] >= '0' && format[j] <= '9') {
        if (value < INT_MAX)
            value = value * 10 + (format[j] - '0');
        ++j;
    }
    return value;
}

// Reads flags, width, precision and size marks from j on; stars take their int arguments.
Total ReadConversion(const char* format, std::size_t& j, va_list& args, Conversion& c)
{
    Total extra = 0;
    for (;; ++j) {
        const char f = format[j];
        if (f == '#') {
            extra += 2;
        } else if (f == '*') {
            const int star = va_arg(args, int);
            c.width = star < 0 ? -static_cast<long long>(star) : star;  // negative: left-justified
        } else if (f != '-' && f != '+' && f != '0' && f != ' ') {
            break;
        }
    }
    if (c.width == 0)
        c.width = ReadNumber(format, j);
    if (format[j] == '.') {
        ++j;
        c.hasPrecision = true;
        if (format[j] == '*') {
            const int star = va_arg(args, int);
            c.precision = star < 0 ? 0 : star;  // negative: as if none was given
            ++j;
        } else {
            c.precision = ReadNumber(format, j);
        }
    }
    for (;; ++j) {
        const char s = format[j];
        if (s == 'h')
            ++c.shortMarks;
        else if (s == 'l' || s == 'q' || s == 'j' || s == 'z' || s == 't')
            c.longMarks += (s == 'l') ? 1 : 2;
        else if (s == 'L')
            c.longDouble = true, c.longMarks += 2;
        else
            break;
    }
    return extra;
}

// Takes one integer argument of the size the marks give, as vsnprintf will.
void SkipInteger(va_list& args, const Conversion& c)
{
    if (c.longMarks >= 2)
        (void)va_arg(args, long long);
    else if (c.longMarks == 1)
        (void)va_arg(args, long);
    else
        (void)va_arg(args, int);
}

void SkipFloating(va_list& args, const Conversion& c)
{
    if (c.longDouble)
        (void)va_arg(args, long double);
    else
        (void)va_arg(args, double);
}

Total TextLength(va_list& args, const Conversion& c, bool wide)
{
    Total length = 0;
    if (wide) {
        const wchar_t* text = va_arg(args, const wchar_t*);
        const std::size_t units = text == nullptr ? 0
                                  : c.precision > 0 ? wcsnlen(text, static_cast<std::size_t>(c.precision))
                                                    : std::wcslen(text);
        length = text == nullptr ? 6 : static_cast<Total>(units) * MB_CUR_MAX;
    } else {
        const char* text = va_arg(args, const char*);
        // With a precision the text need not end in a NUL; the result is the same either way.
        length = text == nullptr ? 6
                 : c.precision > 0 ? strnlen(text, static_cast<std::size_t>(c.precision))
                                   : std::strlen(text);
    }
    if (length < 1)
        length = 1;
    return length;
}

Total WidthRule(Total length, const Conversion& c)
{
    if (c.precision != 0)
        length = Larger(length, c.precision);
    return Larger(length, c.width);
}

// The item length of one conversion letter, taking the arguments it consumes.
Total ItemLength(char letter, va_list& args, const Conversion& c)
{
    switch (letter) {
    case 'c':
    case 'C':
        (void)va_arg(args, int);
        return WidthRule(2, c);
    case 's':
    case 'S':
        return WidthRule(TextLength(args, c, letter == 'S' || c.longMarks > 0), c);
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        SkipInteger(args, c);
        return Larger(32, c.width + c.precision);
    case 'p':
        (void)va_arg(args, void*);
        return Larger(32, c.width + c.precision);
    case 'e': case 'E': case 'g': case 'G':
        SkipFloating(args, c);
        return Larger(128, c.width + c.precision);
    case 'f': case 'F':
        SkipFloating(args, c);
        return Larger(static_cast<Total>(c.precision + 318), c.width);
    case 'a': case 'A':
        SkipFloating(args, c);
        return 0;
    case 'n':
        (void)va_arg(args, void*);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

unsigned kxString::EstimateFormatLength(const char* format, va_list args)
{
    if (format == nullptr || *format == '\0')
        return 1;
    va_list walk;
    va_copy(walk, args);
    const std::size_t length = std::strlen(format);
    Total total = 0;
    for (std::size_t i = 0; i < length;) {
        if (format[i] != '%') {
            total += length - i;  // each literal counts the rest of the format
            ++i;
            continue;
        }
        if (i + 1 == length)
            break;
        if (format[i + 1] == '%') {
            total += length - (i + 1);
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        Conversion c;
        total += ReadConversion(format, j, walk, c);
        if (format[j] == '\0')
            break;
        total += ItemLength(format[j], walk, c);
        i = j + 1;
    }
    va_end(walk);
    return total + 1 >= npos ? npos - 1 : static_cast<unsigned>(total + 1);
}

unsigned kxString::FormatV(const char* format, va_list args)
{
    // The old text stays until the result is whole: the format or an argument may be this very
    // string's text (s.Format("%s/%s", s.c_str(), name)).
    if (format == nullptr) {
        m_text.clear();
        return 0;
    }
    try {
        va_list measure;
        va_copy(measure, args);
        const std::size_t estimate = EstimateFormatLength(format, measure);
        va_end(measure);

        // The first attempt writes into the stack, bounded by the estimate; the result of a short
        // estimate (or one longer than the stack) is measured by it and formatted again.
        char stack[kStackBuffer];
        const std::size_t first = std::min(estimate + 1, kStackBuffer);
        char* buffer = stack;
        std::unique_ptr<char[]> heap;
        va_list attempt;
        va_copy(attempt, args);
        const int written = std::vsnprintf(buffer, first, format, attempt);
        va_end(attempt);
        if (written < 0) {
            m_text.clear();
            return 0;
        }
        if (static_cast<std::size_t>(written) >= first) {
            // The estimate was short: format again into a buffer of the measured size.
            const std::size_t exact = static_cast<std::size_t>(written) + 1;
            heap.reset(new char[exact]);
            buffer = heap.get();
            va_list again;
            va_copy(again, args);
            const int rewritten = std::vsnprintf(buffer, exact, format, again);
            va_end(again);
            if (rewritten != written) {
                m_text.clear();
                return 0;
            }
        }
        // The text ends at its first NUL, as a character array would.
        m_text.assign(buffer, strnlen(buffer, static_cast<std::size_t>(written)));
        return GetLength();
    } catch (...) {
        m_text.clear();
        return 0;
    }
}

unsigned kxString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const unsigned length = FormatV(format, args);
    va_end(args);
    return length;
}

kxString kxString::Formatted(const char* format, ...)
{
    kxString result;
    va_list args;
    va_start(args, format);
    result.FormatV(format, args);
    va_end(args);
    return result;
}

kxString kxString::Formatted(const char* format, va_list args)
{
    kxString result;
    result.FormatV(format, args);
    return result;
}
