// kxString storage: construction, assignment, appending, clearing and filling, the GUID and
// system-error texts, and the library-wide constants built before every other static.
#include "kx/kxString.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "kx/kxStaticOrder.h"

namespace {

// npos means that the bytes end at a zero byte and are measured; another length is taken as given,
// so the text may hold zero bytes. The pointer must not be null when it is measured, which the
// callers see to.
std::size_t BytesLength(const char* bytes, unsigned length)
{
    return length == kxString::npos ? std::strlen(bytes) : length;
}

}  // namespace

// The text of a byte pointer and a length; built in place of the member it initialises.
std::string kxString::BytesText(const char* bytes, unsigned length)
{
    // Null gives an empty text whatever the length says, so the constructors and Assign that come
    // through here accept it.
    if (bytes == nullptr)
        return std::string();
    const std::size_t n = BytesLength(bytes, length);
    CheckGrowth(0, n);
    return std::string(bytes, n);
}

namespace {

// 24 bytes are enough: the longest value, -9223372036854775808, takes 20 characters and a
// terminator, as does the largest unsigned one below.
std::string DecimalText(long long value)
{
    char buffer[24];
    const int n = std::snprintf(buffer, sizeof buffer, "%lld", value);
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string DecimalText(unsigned long long value)
{
    char buffer[24];
    const int n = std::snprintf(buffer, sizeof buffer, "%llu", value);
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The sign is written for positive values too, with 15 decimals: 1.5 gives "+1.500000000000000". A
// float arrives widened, so 0.1f shows its own rounding as "+0.100000001490116".
std::string DoubleText(double value)
{
    return kxString::Formatted("%+2.15f", value).Str();
}

// A std::string position of at most 32 bits, with the two "no position" values mapped onto each other.
std::size_t StdCount(unsigned count)
{
    return count == kxString::npos ? std::string::npos : count;
}

}  // namespace

// ---- library-wide constants ------------------------------------------------------------------
// One unit, one priority: they are built in this order before any default-priority static and
// destroyed after all of them, in reverse.

std::set<kxString> kxString::TrueWords KX_STATIC_ORDER(KX_ORDER_STRINGS);

// Running it again adds nothing, since a set keeps one of each word.
void kxString::FillTrueWords()
{
    for (const char* word : {"TRUE", "T", "YES", "Y", "ON", "1"})
        TrueWords.insert(kxString(word));
}

namespace {
// Ties the filling of the set to the construction of TrueText, so the words are there before
// default-priority statics run. TrueWords is defined further up with the same priority and so
// already exists.
kxString TrueWordsThen(const char* text)
{
    kxString::FillTrueWords();
    return kxString(text);
}
}  // namespace

// sizeof counts the literal's terminator, hence the minus one. The text must be a literal: for a
// pointer, sizeof would give the size of the pointer.
#define KX_CONSTANT(name, text) \
    const kxString kxString::name KX_STATIC_ORDER(KX_ORDER_STRINGS)(text, sizeof(text) - 1)

// Written without the macro because its initialiser has to run TrueWordsThen.
const kxString kxString::TrueText KX_STATIC_ORDER(KX_ORDER_STRINGS) = TrueWordsThen("true");
KX_CONSTANT(FalseText, "false");
KX_CONSTANT(EqualsText, "=");
KX_CONSTANT(QuoteText, "\"");
// IsEmpty takes its blanks from this constant, so the constant has to exist before a static calls
// it with blankIsEmpty.
KX_CONSTANT(Whitespace, "\t\n\v\f\r ");
KX_CONSTANT(ZeroText, "0");
KX_CONSTANT(OneText, "1");
KX_CONSTANT(NineText, "9");
KX_CONSTANT(EmptyText, "");
KX_CONSTANT(SpaceText, " ");
KX_CONSTANT(ColonText, ":");
KX_CONSTANT(CommaText, ",");
KX_CONSTANT(PointText, ".");
KX_CONSTANT(MinusText, "-");
KX_CONSTANT(NewLineText, "\r\n");
KX_CONSTANT(LineEndText, "\r\n");
KX_CONSTANT(CarriageReturnText, "\r");
KX_CONSTANT(LineFeedText, "\n");
KX_CONSTANT(TabText, "\t");
KX_CONSTANT(BackslashText, "\\");
KX_CONSTANT(SlashText, "/");
KX_CONSTANT(ForwardSlashText, "/");
KX_CONSTANT(OpenParenText, "(");
KX_CONSTANT(CloseParenText, ")");
KX_CONSTANT(AsteriskText, "*");
KX_CONSTANT(ApostropheText, "'");
KX_CONSTANT(SingleQuoteText, "'");
KX_CONSTANT(DoubleQuoteText, "\"");
KX_CONSTANT(DoubleQuoteMarkText, "\"");
KX_CONSTANT(SemicolonText, ";");
KX_CONSTANT(EqualOp, "=");
KX_CONSTANT(NotEqualOp, "<>");
KX_CONSTANT(GreaterOp, ">");
KX_CONSTANT(GreaterEqualOp, ">=");
KX_CONSTANT(LessOp, "<");
KX_CONSTANT(LessEqualOp, "<=");
KX_CONSTANT(OrOp, "|");
KX_CONSTANT(PlusOp, "+");
KX_CONSTANT(MinusOp, "-");
KX_CONSTANT(TimesOp, "*");
KX_CONSTANT(DivideOp, "/");
KX_CONSTANT(NotOp, "!");
KX_CONSTANT(OpenBracketText, "[");
KX_CONSTANT(CloseBracketText, "]");
KX_CONSTANT(OpenBraceText, "{");
KX_CONSTANT(CloseBraceText, "}");
KX_CONSTANT(QuestionText, "?");

#undef KX_CONSTANT

// ---- construction ----------------------------------------------------------------------------

kxString::kxString(const kxString* other)
{
    if (other != nullptr)
        m_text = other->m_text;
}

// The comma expression puts the length check ahead of the copy while still building the member in
// place.
kxString::kxString(const std::string& text) : m_text((CheckGrowth(0, text.size()), text)) {}

kxString::kxString(const char* bytes) : kxString(bytes, npos) {}

kxString::kxString(const char* bytes, unsigned length) : m_text(BytesText(bytes, length)) {}

kxString::kxString(unsigned count, char c)
{
    CheckGrowth(0, count);
    m_text.assign(count, c);
}

// A char is taken as text and an unsigned char as a number: 'A' gives "A", but an unsigned char of
// 65 gives "65".
kxString::kxString(char c) : m_text(1, c) {}
kxString::kxString(unsigned char value) : m_text(DecimalText(static_cast<unsigned long long>(value))) {}
// The casts in this group pick the signed or unsigned DecimalText; without them a short or an int
// would fit both equally well and the call would not compile.
kxString::kxString(short value) : m_text(DecimalText(static_cast<long long>(value))) {}
kxString::kxString(unsigned short value) : m_text(DecimalText(static_cast<unsigned long long>(value))) {}
kxString::kxString(int value) : m_text(DecimalText(static_cast<long long>(value))) {}
kxString::kxString(unsigned int value) : m_text(DecimalText(static_cast<unsigned long long>(value))) {}
kxString::kxString(long value) : m_text(DecimalText(static_cast<long long>(value))) {}
kxString::kxString(unsigned long value) : m_text(DecimalText(static_cast<unsigned long long>(value))) {}
kxString::kxString(float value) : m_text(DoubleText(value)) {}
kxString::kxString(double value) : m_text(DoubleText(value)) {}

kxString::kxString(const kxString& s, unsigned n)
{
    if (s.m_text.empty() || n == 0)
        return;
    // Dividing the limit avoids a product that could overflow, and the return above rules out a
    // zero n. Were the limit 10 and n 3, 10 / 3 is 3, so a text of 4 is refused (12 characters)
    // and one of 3 passes (9).
    if (s.m_text.size() > MaxLength / n)
        throw std::length_error("kxString: repeated text too long");
    m_text.reserve(s.m_text.size() * n);
    for (unsigned i = 0; i < n; ++i)
        m_text += s.m_text;
}

kxString::kxString(bool value, kxBoolStyle style)
{
    SetBool(value, style);
}

// The tag selects this overload; without it, a format followed by a number could be taken for the
// constructor with bytes and a length.
kxString::kxString(kxFormattedTag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// ---- assignment ------------------------------------------------------------------------------

kxString& kxString::operator=(const kxString& other)
{
    if (this != &other)
        m_text = other.m_text;
    return *this;
}

// Swapping allocates nothing and so cannot throw. The source is not emptied: it holds this
// string's former text until it is assigned or destroyed.
kxString& kxString::operator=(kxString&& other) noexcept
{
    m_text.swap(other.m_text);
    return *this;
}

kxString& kxString::operator=(const std::string& text)
{
    CheckGrowth(0, text.size());
    m_text = text;
    return *this;
}

// Null empties the string here, by way of BytesText, whereas += with null leaves it as it was.
kxString& kxString::operator=(const char* text) { return Assign(text, npos); }

kxString& kxString::operator=(const kxString* other)
{
    if (other == nullptr) {
        m_text.clear();
        return *this;
    }
    return *this = *other;
}

kxString& kxString::Assign(const char* bytes, unsigned length)
{
    m_text = BytesText(bytes, length);  // copied first: the bytes may be this string's own
    return *this;
}

kxString& kxString::Assign(const kxString& other) { return *this = other; }

// A position beyond the text of s throws std::out_of_range from the library, and a count that
// reaches past its end is cut there.
kxString& kxString::Assign(const kxString& s, unsigned position, unsigned count)
{
    m_text.assign(s.m_text, position, StdCount(count));
    return *this;
}

// ---- appending -------------------------------------------------------------------------------

kxString& kxString::InsertBytes(bool atFront, const char* bytes, unsigned length)
{
    // Null and a zero length both leave the text unchanged; npos is not zero and goes on to be
    // measured.
    if (bytes == nullptr || length == 0)
        return *this;
    const std::size_t n = BytesLength(bytes, length);
    CheckGrowth(m_text.size(), n);
    m_text.insert(atFront ? 0 : m_text.size(), bytes, n);
    return *this;
}

kxString& kxString::InsertPart(bool atFront, const kxString& s, unsigned position, unsigned count)
{
    // A position equal to the size is allowed and adds nothing. A larger one has to stop here,
    // because the subtraction below would wrap to a huge count.
    if (position > s.m_text.size())
        throw std::out_of_range("kxString: position beyond the text");
    // With 10 characters, position 7 and count 5, 3 are taken; npos takes all that is left.
    const std::size_t n = std::min(s.m_text.size() - position, StdCount(count));
    CheckGrowth(m_text.size(), n);
    m_text.insert(atFront ? 0 : m_text.size(), s.m_text, position, n);
    return *this;
}

kxString& kxString::Append(const char* bytes, unsigned length) { return InsertBytes(false, bytes, length); }
kxString& kxString::Append(const kxString& other) { return InsertPart(false, other, 0, npos); }
kxString& kxString::Append(const kxString& s, unsigned position, unsigned count)
{
    return InsertPart(false, s, position, count);
}
kxString& kxString::Prepend(const char* bytes, unsigned length) { return InsertBytes(true, bytes, length); }
kxString& kxString::Prepend(const kxString& other) { return InsertPart(true, other, 0, npos); }
kxString& kxString::Prepend(const kxString& s, unsigned position, unsigned count)
{
    return InsertPart(true, s, position, count);
}

kxString& kxString::operator+=(const kxString& other) { return Append(other); }

kxString& kxString::operator+=(const std::string& text)
{
    CheckGrowth(m_text.size(), text.size());
    m_text += text;
    return *this;
}

kxString& kxString::operator+=(const char* text)
{
    if (text == nullptr)
        return *this;
    return Append(text, npos);
}

kxString& kxString::operator+=(const char16_t* text)
{
    // The converted text belongs to this local object, so it has to live until Append has copied
    // it. A null result leaves the string unchanged.
    const kxNarrowText narrow(text);
    if (narrow.Get() == nullptr)
        return *this;
    return Append(narrow.Get(), npos);  // a unit with a zero low byte ends the text there
}

kxString& kxString::operator+=(char c)
{
    CheckGrowth(m_text.size(), 1);
    m_text.push_back(c);
    return *this;
}

// The numbers go through the matching constructor, so appending gives the same text as
// constructing: an unsigned char of 65 adds "65", and a double comes with its sign and 15
// decimals.
kxString& kxString::operator+=(unsigned char value) { return Append(kxString(value)); }
kxString& kxString::operator+=(short value) { return Append(kxString(value)); }
kxString& kxString::operator+=(unsigned short value) { return Append(kxString(value)); }
kxString& kxString::operator+=(int value) { return Append(kxString(value)); }
kxString& kxString::operator+=(unsigned int value) { return Append(kxString(value)); }
kxString& kxString::operator+=(long value) { return Append(kxString(value)); }
kxString& kxString::operator+=(unsigned long value) { return Append(kxString(value)); }
// Without its own overload a bool would be promoted to int and add "1" or "0" in place of the
// word.
kxString& kxString::operator+=(bool value) { return Append(value ? TrueText : FalseText); }
kxString& kxString::operator+=(float value) { return Append(kxString(value)); }
kxString& kxString::operator+=(double value) { return Append(kxString(value)); }

kxString operator+(const kxString& a, const kxString& b)
{
    kxString result(a);
    result += b;
    return result;
}

// ---- clearing and filling --------------------------------------------------------------------

void kxString::Empty(bool zeroFirst)
{
    // The wipe has to come before the clear, since ZeroFill covers just the current length and
    // would find nothing afterwards.
    if (zeroFirst)
        ZeroFill();
    m_text.clear();
}

// explicit_bzero is used because a compiler may drop an ordinary memset on memory that is not read
// again. The length stays, so the text is then a run of zero bytes.
void kxString::ZeroFill()
{
    if (!m_text.empty())
        explicit_bzero(m_text.data(), m_text.size());
}

// Zeroes every byte the buffer holds, also those past the length left from longer texts.
void kxString::WipeCapacity()
{
    // Growing to the present capacity needs no new buffer, so the old bytes past the length come
    // within reach of ZeroFill; a reallocation would leave them behind in freed memory.
    m_text.resize(m_text.capacity());
    ZeroFill();
    m_text.clear();
}

bool kxString::IsEmpty(bool blankIsEmpty) const
{
    if (m_text.empty())
        return true;
    if (!blankIsEmpty)
        return false;
    return m_text.find_first_not_of(Whitespace.m_text) == std::string::npos;
}

// The end is exclusive and npos stands for the respective edge: filling "abcdef" with '*' from 2
// to 4 gives "ab**ef". Positions past the text are clipped, so the length does not change.
void kxString::Fill(char c, unsigned start, unsigned end)
{
    const std::size_t length = m_text.size();
    const std::size_t from = start == npos ? 0 : start;
    const std::size_t to = (end == npos || end > length) ? length : end;
    if (length == 0 || from >= length || to <= from)
        return;
    std::memset(m_text.data() + from, static_cast<unsigned char>(c), to - from);
}

void kxString::ThrowTooLong()
{
    throw std::length_error("kxString: text too long");
}

// ---- system texts ----------------------------------------------------------------------------

kxString kxString::NewGuid()
{
    unsigned char bytes[16];
    // A short count is treated like an error and gives an empty string, so callers have to test
    // for that; kxFileSystem::GuidToText throws instead.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return kxString();
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
    static const char digits[] = "0123456789abcdef";
    kxString guid;
    // 32 digits and four dashes.
    guid.m_text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // A dash ahead of bytes 4, 6, 8 and 10 makes groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            guid.m_text.push_back('-');
        guid.m_text.push_back(digits[bytes[i] >> 4]);
        guid.m_text.push_back(digits[bytes[i] & 0x0F]);
    }
    return guid;
}

kxString kxString::SystemErrorText(unsigned code, bool trimEnd)
{
    char buffer[256];
    // This is the GNU form of strerror_r, which may return a fixed text and leave the buffer
    // untouched, so the result has to be read through the returned pointer.
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    // The library makes up such a text for a number it does not know; an empty string tells the
    // caller that there is no message.
    if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0)
        return kxString();
    kxString message(text);
    if (trimEnd)
        message.TrimRight();
    return message;
}
