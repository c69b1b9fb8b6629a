// Small text helpers shared across the system. Positions and counts clamp like the
// string class the system was first written against: out-of-range input gives "" or the rest.
#include "core/TextHelpers.h"

#include <cstdio>

#include <string>

std::string MidFrom(const std::string& text, int pos)
{
    if (pos < 0)
        pos = 0;
    if (static_cast<std::size_t>(pos) >= text.size())
        return "";
    return text.substr(static_cast<std::size_t>(pos));
}

std::string MidCount(const std::string& text, int pos, int count)
{
    if (pos < 0)
        pos = 0;
    if (count <= 0 || static_cast<std::size_t>(pos) >= text.size())
        return "";
    return text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
}

bool SplitToTokens(char separator, const std::string& text, TokenTable& tokens)
{
    tokens.clear();
    if (text.empty())
        return false;
    unsigned number = 1;
    std::size_t start = 0;
    for (std::size_t sep = text.find(separator); sep != std::string::npos;
         sep = text.find(separator, start)) {
        tokens[number++] = text.substr(start, sep - start);
        start = sep + 1;
    }
    // The rest after the last separator counts only when it holds characters.
    if (start < text.size())
        tokens[number] = text.substr(start);
    return true;
}

std::string GetToken(const TokenTable& tokens, unsigned n)
{
    const auto it = tokens.find(n);
    return it == tokens.end() ? std::string() : it->second;
}

std::string IntToText(int value)
{
    return std::to_string(value);
}

std::string LeftChars(const std::string& text, std::size_t n)
{
    return text.substr(0, n);
}

std::string RightChars(const std::string& text, std::size_t n)
{
    return n >= text.size() ? text : text.substr(text.size() - n);
}

bool CutSpan(std::string& text, char open, char close, std::string& inner)
{
    const std::size_t start = text.find(open);
    if (start == std::string::npos)
        return false;
    const std::size_t end = text.find(close, start + 1);
    if (end == std::string::npos)
        return false;
    inner = text.substr(start + 1, end - start - 1);
    text.erase(start, end - start + 1);
    return true;
}

std::string FormatTextArgs(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatTextArgs(format, args);
    va_end(args);
    return text;
}
