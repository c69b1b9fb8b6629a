// kxString splitting, cutting and inserting, case conversion and three-way comparison.
#include <algorithm>
#include <vector>

#include "kx/kxString.h"
#include "kx/kxStringText.h"

using namespace kx_text;

// ---- splitting -------------------------------------------------------------------------------

int kxString::Split(const kxString& delimiters, std::vector<kxString>& out, bool trim,
                    bool keepEmpty) const
{
    out.clear();
    if (m_text.empty())
        return 0;
    if (delimiters.m_text.empty()) {
        out.push_back(*this);
        return 1;
    }
    const std::size_t length = m_text.size();
    for (std::size_t p = 0; p < length;) {
        const std::size_t q = m_text.find_first_of(delimiters.m_text, p);
        if (q == std::string::npos) {
            // The last field is kept even when trimming empties it.
            kxString field(m_text.substr(p));
            if (trim)
                field.Trim();
            out.push_back(std::move(field));
            break;
        }
        if (q > p) {
            kxString field(m_text.substr(p, q - p));
            if (trim)
                field.Trim();
            if (!field.m_text.empty() || keepEmpty)
                out.push_back(std::move(field));
        } else if (keepEmpty) {
            out.emplace_back();
        }
        p = q + 1;  // a delimiter at the end adds no empty last field
    }
    return static_cast<int>(out.size());
}

int kxString::SplitRuns(std::vector<kxString>& out) const
{
    out.clear();
    const std::size_t end = std::min(m_text.size(), m_text.find('\0'));
    for (std::size_t p = 0; p < end;) {
        std::size_t q = p + 1;
        while (q < end && m_text[q] == m_text[p])
            ++q;
        out.emplace_back(m_text.substr(p, q - p));
        p = q;
    }
    return static_cast<int>(out.size());
}

// ---- cutting and inserting -------------------------------------------------------------------

kxString kxString::Cut(unsigned position, unsigned count)
{
    kxString cut;
    try {
        if (m_text.empty() || position >= m_text.size())
            return cut;
        cut.m_text = m_text.substr(position, StdPos(count));
        m_text.erase(position, cut.m_text.size());
    } catch (...) {
        // what was copied so far is the result; the text is erased only after a whole copy
    }
    return cut;
}

unsigned kxString::Insert(unsigned position, const kxString& other, unsigned first, unsigned end)
{
    const unsigned oldLength = GetLength();
    try {
        const std::size_t otherLength = other.m_text.size();
        if (position > m_text.size() || otherLength == 0)
            return oldLength;
        std::size_t from = 0;
        std::size_t to = otherLength;
        if (first != npos) {
            from = first;
            to = (end == npos || end > otherLength) ? otherLength : end;
            if (from >= otherLength || to <= from)
                return oldLength;
        }
        CheckGrowth(m_text.size(), to - from);
        m_text.insert(position, other.m_text, from, to - from);
        return GetLength();
    } catch (...) {
        return oldLength;
    }
}

// ---- case ------------------------------------------------------------------------------------

namespace {

// Maps from index from (the whole text when from is past the end) up to the first NUL byte.
template <typename Map>
void MapCase(std::string& text, unsigned from, Map map)
{
    const std::size_t start = from >= text.size() ? 0 : from;
    for (std::size_t i = start; i < text.size() && text[i] != '\0'; ++i)
        text[i] = map(text[i]);
}

}  // namespace

kxString& kxString::MakeLower(unsigned from)
{
    MapCase(m_text, from, Lower);
    return *this;
}

kxString& kxString::MakeUpper(unsigned from)
{
    MapCase(m_text, from, Upper);
    return *this;
}

kxString kxString::ToLower(const kxString& s, unsigned from)
{
    kxString copy(s);
    copy.MakeLower(from);
    return copy;
}

kxString kxString::ToUpper(const kxString& s, unsigned from)
{
    kxString copy(s);
    copy.MakeUpper(from);
    return copy;
}

// ---- comparing -------------------------------------------------------------------------------

namespace {

// strcmp / strncmp / _stricmp / _strnicmp in one: bytes as unsigned, stops at a NUL or at limit.
int CompareBytes(const char* a, const char* b, std::size_t limit, bool caseSensitive)
{
    for (std::size_t i = 0; i < limit; ++i) {
        const int x = caseSensitive ? Byte(a[i]) : Byte(Lower(a[i]));
        const int y = caseSensitive ? Byte(b[i]) : Byte(Lower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
    return 0;
}

}  // namespace

int kxString::Compare(const kxString& other, bool caseSensitive, bool shorterLength,
                      bool trimRight) const
{
    if (trimRight) {
        kxString a(*this);
        kxString b(other);
        return a.TrimRight().Compare(b.TrimRight(), caseSensitive, shorterLength, false);
    }
    if (m_text.empty() || other.m_text.empty()) {
        const bool a = !m_text.empty();
        const bool b = !other.m_text.empty();
        return static_cast<int>(a) - static_cast<int>(b);
    }
    const std::size_t limit =
        shorterLength ? std::min(m_text.size(), other.m_text.size()) : std::string::npos;
    return CompareBytes(m_text.c_str(), other.m_text.c_str(), limit, caseSensitive);
}
