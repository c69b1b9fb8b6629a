// Byte-level helpers shared by the kxString units: classification and case mapping of bytes taken
// as unsigned (bytes above 0x7F are valid input, never a negative int), lower-cased copies and the
// 32-bit / std::string position mapping. Internal to kx/.
#pragma once

#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "kx/kxString.h"

namespace kx_text {

inline int Byte(char c) { return static_cast<unsigned char>(c); }
inline char Lower(char c) { return static_cast<char>(std::tolower(Byte(c))); }
inline char Upper(char c) { return static_cast<char>(std::toupper(Byte(c))); }
inline bool IsSpace(char c) { return std::isspace(Byte(c)) != 0; }
inline bool IsDigit(char c) { return std::isdigit(Byte(c)) != 0; }

inline std::string Lowered(const std::string& text)
{
    std::string copy(text);
    for (char& c : copy)
        c = Lower(c);
    return copy;
}

// "To the end / no value" and "not found" in the other type's spelling.
inline std::size_t StdPos(unsigned pos) { return pos == kxString::npos ? std::string::npos : pos; }
inline unsigned KxPos(std::size_t pos)
{
    return pos == std::string::npos ? kxString::npos : static_cast<unsigned>(pos);
}

// Membership of every byte value in a set of characters (NUL bytes of the set included).
class ByteSet {
public:
    ByteSet(const std::string& set, bool caseSensitive) : m_caseSensitive(caseSensitive)
    {
        m_member.fill(false);
        for (char c : set)
            m_member[Byte(caseSensitive ? c : Lower(c))] = true;
    }
    bool Has(char c) const { return m_member[Byte(m_caseSensitive ? c : Lower(c))]; }

private:
    std::array<bool, 256> m_member;
    bool m_caseSensitive;
};

// The next match of pattern in text at or after from; a pattern of two or more characters never
// matches across a NUL byte of the text.
inline std::size_t NextMatch(const std::string& text, const std::string& pattern, std::size_t from)
{
    const std::size_t m = pattern.size();
    for (;;) {
        const std::size_t p = text.find(pattern, from);
        if (p == std::string::npos || m < 2)
            return p;
        const void* nul = std::memchr(text.data() + p, '\0', m);
        if (nul == nullptr)
            return p;
        from = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) + 1;
    }
}

}  // namespace kx_text
