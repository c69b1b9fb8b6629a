// kxString trimming, prefix and suffix tests, searching (n-th, all, counts, sets of characters,
// character classes) and replacing. Searches never change the string: they work on copies.
#include <algorithm>
#include <vector>

#include "kx/kxString.h"
#include "kx/kxStringText.h"

using namespace kx_text;

namespace {

// The text and pattern a search matches: the originals, or lower-cased copies of both.
struct SearchTexts {
    // In case-sensitive mode the pointers refer to the caller's strings, which must outlive this
    // object; otherwise they refer to its own members, so a copied object would still point into
    // the first one. Lowering works byte by byte and keeps the length, so a position found in the
    // copy is also valid in the original.
    SearchTexts(const std::string& t, const std::string& p, bool caseSensitive)
    {
        if (caseSensitive) {
            text = &t;
            pattern = &p;
            return;
        }
        lowText = Lowered(t);
        lowPattern = Lowered(p);
        text = &lowText;
        pattern = &lowPattern;
    }
    const std::string* text;
    const std::string* pattern;
    std::string lowText;
    std::string lowPattern;
};

// Position of the n-th non-overlapping match (n from 1), or std::string::npos.
std::size_t NthMatch(const std::string& text, const std::string& pattern, unsigned n)
{
    std::size_t from = 0;
    // The pattern must not be empty, or from would stop advancing; Find rejects that case, and n
    // of 0, before calling.
    for (unsigned k = 1;; ++k) {
        const std::size_t p = NextMatch(text, pattern, from);
        if (p == std::string::npos || k == n)
            return p;
        from = p + pattern.size();
    }
}

// One matching class of the mask is enough, and a mask with none of these bits matches no
// character. Byte gives the ctype functions a value from 0 to 255, since a negative char would be
// undefined behaviour there.
bool ClassMatches(char c, unsigned mask)
{
    const int b = Byte(c);
    return ((mask & CC_SPACE) && std::isspace(b)) || ((mask & CC_DIGIT) && std::isdigit(b)) ||
           ((mask & CC_XDIGIT) && std::isxdigit(b)) || ((mask & CC_UPPER) && std::isupper(b)) ||
           ((mask & CC_LOWER) && std::islower(b)) || ((mask & CC_CNTRL) && std::iscntrl(b)) ||
           ((mask & CC_PRINT) && std::isprint(b));
}

// Scans from start towards the end (or the beginning) for a character that passes the test.
template <typename Test>
unsigned ScanFrom(const std::string& text, std::size_t start, bool reverse, Test test)
{
    if (!reverse) {
        for (std::size_t i = start; i < text.size(); ++i)
            if (test(text[i]))
                return static_cast<unsigned>(i);
        return kxString::npos;
    }
    // The decrement sits in the condition, so start 2 tests indexes 2, 1 and 0 and the unsigned
    // counter never wraps inside the body. The caller must pass a start below text.size().
    for (std::size_t i = start + 1; i-- > 0;)
        if (test(text[i]))
            return static_cast<unsigned>(i);
    return kxString::npos;
}

// A character whose membership in set is `member`; reverse from start, or from the last character
// when start is npos or beyond the end.
unsigned FindInSet(const std::string& text, const std::string& set, unsigned start,
                   bool caseSensitive, bool reverse, bool member)
{
    // An empty set gives npos even when member is false, although every character would then lie
    // outside the set.
    if (text.empty() || set.empty())
        return kxString::npos;
    const ByteSet members(set, caseSensitive);
    const auto test = [&](char c) { return members.Has(c) == member; };
    if (reverse)
        return ScanFrom(text, start >= text.size() ? text.size() - 1 : start, true, test);
    if (start >= text.size())
        return kxString::npos;
    return ScanFrom(text, start, false, test);
}

// A character that belongs (or, with member false, does not belong) to a class of the mask;
// reverse from start, or from the last character when start is npos.
unsigned FindClass(const std::string& text, unsigned mask, unsigned start, bool reverse, bool member)
{
    if (text.empty())
        return kxString::npos;
    // Only npos means the last character here. Another start beyond the end gives npos even in
    // reverse, where FindInSet would begin at the last character.
    const std::size_t from = (reverse && start == kxString::npos) ? text.size() - 1 : start;
    if (from >= text.size())
        return kxString::npos;
    return ScanFrom(text, from, reverse, [&](char c) { return ClassMatches(c, mask) == member; });
}

}  // namespace

// ---- trimming --------------------------------------------------------------------------------

kxString& kxString::TrimLeft() { return TrimLeft(Whitespace, true); }
kxString& kxString::TrimRight() { return TrimRight(Whitespace, true); }

// With asSet, every leading character found in set goes; without it, set is one string removed at
// most once. For text "abba1" and set "ab" the results are "1" and "ba1".
kxString& kxString::TrimLeft(const kxString& set, bool asSet)
{
    if (m_text.empty() || set.m_text.empty())
        return *this;
    if (!asSet) {
        // compare clamps its count to the text's length, so a text shorter than set simply
        // compares unequal and needs no length test.
        if (m_text.compare(0, set.m_text.size(), set.m_text) == 0)
            m_text.erase(0, set.m_text.size());
        return *this;
    }
    const std::size_t first = m_text.find_first_not_of(set.m_text);
    m_text.erase(0, first);  // npos: every character belongs to the set
    return *this;
}

kxString& kxString::TrimRight(const kxString& set, bool asSet)
{
    if (m_text.empty() || set.m_text.empty())
        return *this;
    const std::size_t length = m_text.size();
    if (!asSet) {
        const std::size_t n = set.m_text.size();
        // The length test has to come first, because length - n would wrap around for a text
        // shorter than set.
        if (length >= n && m_text.compare(length - n, n, set.m_text) == 0)
            m_text.erase(length - n);
        return *this;
    }
    const std::size_t last = m_text.find_last_not_of(set.m_text);
    // last is the final character to keep, so erasing starts one after it: "ab  " trimmed of
    // spaces has last 1 and is cut from index 2.
    m_text.erase(last == std::string::npos ? 0 : last + 1);
    return *this;
}

kxString& kxString::Trim() { return TrimRight().TrimLeft(); }

// The right side sees what the left side left over. With asSet false, "---" trimmed of "--"
// becomes "-", because one dash is too short for a second removal.
kxString& kxString::Trim(const kxString& set, bool asSet)
{
    return TrimLeft(set, asSet).TrimRight(set, asSet);
}

kxString kxString::Trim(const kxString& s)
{
    kxString copy(s);
    copy.Trim();
    return copy;
}

kxString kxString::Trim(const kxString& s, const kxString& set, bool asSet)
{
    kxString copy(s);
    copy.Trim(set, asSet);
    return copy;
}

// ---- prefix and suffix -----------------------------------------------------------------------

namespace {

// Both pointers must have n readable bytes. NUL bytes are compared like any others and do not end
// the run.
bool SameRun(const char* a, const char* b, std::size_t n, bool caseSensitive)
{
    for (std::size_t i = 0; i < n; ++i) {
        const char x = caseSensitive ? a[i] : Upper(a[i]);
        const char y = caseSensitive ? b[i] : Upper(b[i]);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

// An empty prefix matches only an empty text. With skipLeadingSpace the comparison begins at the
// first non-space character of the text; the prefix itself is not trimmed.
bool kxString::StartsWith(const kxString& prefix, bool caseSensitive, bool skipLeadingSpace) const
{
    const std::size_t n = prefix.m_text.size();
    if (n == 0)
        return m_text.empty();
    if (m_text.size() < n)
        return false;
    std::size_t from = 0;
    if (skipLeadingSpace)
        while (from < m_text.size() && IsSpace(m_text[from]))
            ++from;
    // Skipping can leave too few characters, and SameRun would then read past the end: "  ab"
    // passes the first length test for "abc", but only two characters remain.
    if (m_text.size() - from < n)
        return false;
    return SameRun(m_text.data() + from, prefix.m_text.data(), n, caseSensitive);
}

bool kxString::EndsWith(const kxString& suffix, bool caseSensitive, bool skipTrailingSpace) const
{
    const std::size_t n = suffix.m_text.size();
    if (n == 0)
        return m_text.empty();
    if (m_text.size() < n)
        return false;
    std::size_t end = m_text.size();
    if (skipTrailingSpace)
        while (end > 0 && IsSpace(m_text[end - 1]))
            --end;
    // Keeps end - n below from wrapping once trailing whitespace has been skipped.
    if (end < n)
        return false;
    return SameRun(m_text.data() + end - n, suffix.m_text.data(), n, caseSensitive);
}

// ---- searching -------------------------------------------------------------------------------

unsigned kxString::Find(const kxString& pattern, bool caseSensitive, unsigned n, bool reverse) const
{
    return Find(0, pattern, caseSensitive, n, reverse);
}

// n counts from 1, from the end when reverse is set. start is the lower bound in both directions:
// a reverse search covers start to the end of the text, not the part before start. An exception,
// such as a failed allocation, is reported as npos.
unsigned kxString::Find(unsigned start, const kxString& pattern, bool caseSensitive, unsigned n,
                        bool reverse) const
{
    try {
        if (m_text.empty() || pattern.m_text.empty() || n == 0 || start >= m_text.size())
            return npos;
        const std::size_t partLength = m_text.size() - start;
        const std::size_t m = pattern.m_text.size();
        if (partLength < m)
            return npos;
        std::string part;
        const std::string* searched = &m_text;
        if (start > 0) {
            // Positions found in this copy are relative to start, which is added back in both
            // return paths.
            part = m_text.substr(start);
            searched = &part;
        }
        SearchTexts texts(*searched, pattern.m_text, caseSensitive);
        if (!reverse) {
            const std::size_t p = NthMatch(*texts.text, *texts.pattern, n);
            return p == std::string::npos ? npos : static_cast<unsigned>(start + p);
        }
        // Counted from the end: search reversed copies, never the shared originals.
        const std::string text(texts.text->rbegin(), texts.text->rend());
        // The pattern is reversed as well, so the first match in the reversed text is the last one
        // in the original. Overlaps are therefore resolved from the end: "aa" in "aaa" is found at
        // 1 in reverse and at 0 forwards.
        const std::string reversed(texts.pattern->rbegin(), texts.pattern->rend());
        const std::size_t p = NthMatch(text, reversed, n);
        // Maps the start of a reversed match back to the start of the original one. For "bc" in
        // "abcabc" with n 1, "cb" is found at 0 in "cbacba", giving 0 + 6 - 2 - 0 = 4.
        return p == std::string::npos ? npos : static_cast<unsigned>(start + partLength - m - p);
    } catch (...) {
        return npos;
    }
}

// Matches are appended and earlier contents of positions stay. The return value counts only what
// this call added.
int kxString::FindAll(const kxString& pattern, std::vector<unsigned>& positions,
                      bool caseSensitive) const
{
    int appended = 0;
    try {
        if (m_text.empty() || pattern.m_text.empty() || m_text.size() < pattern.m_text.size())
            return 0;
        SearchTexts texts(m_text, pattern.m_text, caseSensitive);
        // The search resumes after the whole match, so matches never overlap: "aa" in "aaaa" gives
        // 0 and 2.
        for (std::size_t p = NextMatch(*texts.text, *texts.pattern, 0); p != std::string::npos;
             p = NextMatch(*texts.text, *texts.pattern, p + pattern.m_text.size())) {
            positions.push_back(static_cast<unsigned>(p));
            // Counted only after push_back succeeds, so the result still agrees with the vector if
            // an exception ends the loop early.
            ++appended;
        }
    } catch (...) {
    }
    return appended;
}

// Counts non-overlapping matches up to maxCount. firstPos may be null, and its target is left
// untouched when nothing is counted, so the caller must initialise it or check the result.
int kxString::Count(const kxString& pattern, bool caseSensitive, unsigned maxCount,
                    int* firstPos) const
{
    int count = 0;
    try {
        if (m_text.empty() || pattern.m_text.empty())
            return 0;
        SearchTexts texts(m_text, pattern.m_text, caseSensitive);
        for (std::size_t p = NextMatch(*texts.text, *texts.pattern, 0);
             p != std::string::npos && static_cast<unsigned>(count) < maxCount;
             p = NextMatch(*texts.text, *texts.pattern, p + pattern.m_text.size())) {
            if (count == 0 && firstPos != nullptr)
                *firstPos = static_cast<int>(p);
            ++count;
        }
    } catch (...) {
    }
    return count;
}

// ---- sets of characters and character classes ------------------------------------------------

unsigned kxString::FindOneOf(const kxString& set, unsigned start, bool caseSensitive,
                             bool reverse) const
{
    return FindInSet(m_text, set.m_text, start, caseSensitive, reverse, true);
}

unsigned kxString::FindNotOneOf(const kxString& set, unsigned start, bool caseSensitive,
                                bool reverse) const
{
    return FindInSet(m_text, set.m_text, start, caseSensitive, reverse, false);
}

// Returns the subset of the requested EDGE_ flags whose end character is in set, compared
// case-sensitively. In a text of one character both flags test that same character.
int kxString::EdgesInSet(const kxString& set, int flags) const
{
    if (m_text.empty() || set.m_text.empty())
        return 0;
    const ByteSet members(set.m_text, true);
    int edges = 0;
    if ((flags & EDGE_FIRST) && members.Has(m_text.front()))
        edges |= EDGE_FIRST;
    if ((flags & EDGE_LAST) && members.Has(m_text.back()))
        edges |= EDGE_LAST;
    return edges;
}

unsigned kxString::FindByClass(unsigned mask, unsigned start, bool reverse) const
{
    return FindClass(m_text, mask, start, reverse, true);
}

unsigned kxString::FindNotByClass(unsigned mask, unsigned start, bool reverse) const
{
    return FindClass(m_text, mask, start, reverse, false);
}

// ---- replacing -------------------------------------------------------------------------------

int kxString::Replace(const kxString& find, const kxString& replacement, bool caseSensitive,
                      unsigned maxCount)
{
    // An identical find and replacement returns 0 before any search, even when case is ignored and
    // other spellings would match.
    if (m_text.empty() || find.m_text.empty() || find.m_text == replacement.m_text)
        return 0;
    // One byte for one byte keeps the length, so the char overload can overwrite in place without
    // building a new string.
    if (find.m_text.size() == 1 && replacement.m_text.size() == 1)
        return Replace(find.m_text[0], replacement.m_text[0], caseSensitive, maxCount);
    try {
        // One pass: matches are found in the search text (the lower-cased copy when case does not
        // matter) and the text is rebuilt from the same positions of the original.
        SearchTexts texts(m_text, find.m_text, caseSensitive);
        const std::size_t m = find.m_text.size();
        std::string result;
        std::size_t from = 0;
        unsigned count = 0;
        for (std::size_t p = NextMatch(*texts.text, *texts.pattern, 0);
             p != std::string::npos && count < maxCount;
             p = NextMatch(*texts.text, *texts.pattern, p + m)) {
            // Reserving waits for the first match, so a text without matches costs no result
            // buffer.
            if (count == 0)
                result.reserve(m_text.size());
            CheckGrowth(result.size(), p - from + replacement.m_text.size());
            // Copies the untouched stretch before the match, then the replacement. For "a-b-c"
            // with "-" replaced by "::", the passes append "a::" and "b::", from ends at 4, and
            // the tail "c" is added after the loop.
            result.append(m_text, from, p - from).append(replacement.m_text);
            from = p + m;
            ++count;
        }
        if (count == 0)
            return 0;
        CheckGrowth(result.size(), m_text.size() - from);
        // The tail also carries over any matches left once maxCount was reached.
        result.append(m_text, from, std::string::npos);
        // m_text changes only here, after every step that can throw, which is what lets the
        // handler report 0 with the text intact.
        m_text.swap(result);
        return static_cast<int>(count);
    } catch (...) {
        return 0;  // nothing was changed
    }
}

int kxString::Replace(char find, char replacement, bool caseSensitive, unsigned maxCount)
{
    if (find == replacement)
        return 0;
    // Only the comparison ignores case; the replacement is written exactly as given, so 'a' to 'x'
    // turns both 'a' and 'A' into 'x'.
    const char wanted = caseSensitive ? find : Lower(find);
    unsigned count = 0;
    for (char& c : m_text) {
        if (count >= maxCount)
            break;
        if ((caseSensitive ? c : Lower(c)) == wanted) {
            c = replacement;
            ++count;
        }
    }
    return static_cast<int>(count);
}

// Works on a copy and drops the count, so a caller sees no difference between no match and a
// failed replacement: both return the source text unchanged.
kxString kxString::Replace(const kxString& source, const kxString& find,
                           const kxString& replacement, bool caseSensitive, unsigned maxCount)
{
    kxString copy(source);
    copy.Replace(find, replacement, caseSensitive, maxCount);
    return copy;
}

kxString kxString::Replace(const kxString& source, char find, char replacement, bool caseSensitive,
                           unsigned maxCount)
{
    kxString copy(source);
    copy.Replace(find, replacement, caseSensitive, maxCount);
    return copy;
}
