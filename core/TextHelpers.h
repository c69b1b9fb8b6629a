// Small text helpers shared across the system, with CString-like clamping.
#pragma once

#include <cstdarg>
#include <map>
#include <string>

using TokenTable = std::map<unsigned, std::string>;

std::string MidFrom(const std::string& text, int pos);                // "" when pos is past the end
std::string MidCount(const std::string& text, int pos, int count);    // clipped at the end
bool SplitToTokens(char separator, const std::string& text, TokenTable& tokens);
std::string GetToken(const TokenTable& tokens, unsigned n);
std::string IntToText(int value);
std::string LeftChars(const std::string& text, std::size_t n);   // the first n, or all
std::string RightChars(const std::string& text, std::size_t n);  // the last n, or all
// Cuts the span from the first `open` to the first `close` after it (both included) out of text
// and gives what stood between them; false, text unchanged, when either is missing.
bool CutSpan(std::string& text, char open, char close, std::string& inner);

// printf into a string of whatever length the text needs.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextArgs(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
