// kxString splitting, cutting and inserting, case conversion and three-way comparison.
#include <algorithm>
#include <optional>
#include <vector>

#include "kx/kxString.h"
#include "kx/kxStringText.h"

using namespace kx_text;

// ---- splitting -------------------------------------------------------------------------------

namespace {

// The next delimiter at or after from: one character is searched directly, a set by a byte table.
class DelimiterFinder {
public:
    explicit DelimiterFinder(const std::string& delimiters)
        : m_single(delimiters.size() == 1), m_first(delimiters[0])
    {
        if (!m_single)
            m_set.emplace(delimiters, true);
    }
    std::size_t Next(const std::string& text, std::size_t from) const
    {
        if (m_single)
            return text.find(m_first, from);
        for (std::size_t i = from; i < text.size(); ++i)
            if (m_set->Has(text[i]))
                return i;
        return std::string::npos;
    }

private:
    bool m_single;
    char m_first;
    std::optional<ByteSet> m_set;
};

}  // namespace

int kxString::Split(const kxString& delimiters, std::vector<kxString>& out, bool trim,
                    bool keepEmpty) const
{
    if (!out.empty() && this >= out.data() && this < out.data() + out.size())
        return kxString(*this).Split(delimiters, out, trim, keepEmpty);  // splitting an element of out
    if (m_text.empty() || delimiters.m_text.empty()) {
        out.clear();
        if (!m_text.empty())
            out.push_back(*this);  // no delimiters: the whole text, untrimmed
        return static_cast<int>(out.size());
    }
    // The elements already in out are reused for the fields, and the rest cut off at the end: the
    // same result as clearing first, without building every field's string anew.
    std::size_t used = 0;
    auto add = [&](std::size_t from, std::size_t count) -> kxString& {
        if (used < out.size())
            out[used].m_text.assign(m_text, from, count);
        else
            out.emplace_back(m_text.data() + from, static_cast<unsigned>(count));
        return out[used++];
    };
    const DelimiterFinder delimiter(delimiters.m_text);
    const std::size_t length = m_text.size();
    for (std::size_t p = 0; p < length;) {
        const std::size_t q = delimiter.Next(m_text, p);
        if (q == std::string::npos) {
            kxString& field = add(p, length - p);
            if (trim)
                field.Trim();  // the last field is kept even when trimming empties it
            break;
        }
        if (q > p) {
            kxString& field = add(p, q - p);
            if (trim && field.Trim().m_text.empty() && !keepEmpty)
                --used;
        } else if (keepEmpty) {
            add(p, 0);
        }
        p = q + 1;  // a delimiter at the end adds no empty last field
    }
    out.resize(used);
    return static_cast<int>(used);
}

int kxString::SplitRuns(std::vector<kxString>& out) const
{
    out.clear();
    const std::size_t end = std::min(m_text.size(), m_text.find('\0'));
    for (std::size_t p = 0; p < end;) {
        std::size_t q = p + 1;
        while (q < end && m_text[q] == m_text[p])
            ++q;
        out.emplace_back(m_text.data() + p, static_cast<unsigned>(q - p));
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
