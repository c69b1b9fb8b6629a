// kxString: the byte-text class of the in-house utility library, with its library-wide constants,
// searching, splitting, conversion and printf-style formatting. Positions and counts are 32-bit
// unsigned; `npos` means "not found", or as an argument "to the end / no value given".
#pragma once

#include <compare>
#include <cstdarg>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

// Words written for a bool.
enum kxBoolStyle { BOOL_TRUE_FALSE = 1, BOOL_ONE_ZERO = 2, BOOL_Y_N = 3 };

// Character classes for FindByClass / FindNotByClass (a bit mask).
enum kxCharClass : unsigned {
    CC_SPACE = 0x01,
    CC_DIGIT = 0x02,
    CC_XDIGIT = 0x04,
    CC_UPPER = 0x08,
    CC_LOWER = 0x10,
    CC_CNTRL = 0x20,
    CC_PRINT = 0x40,
};

// Edges asked of EdgesInSet (a bit mask).
enum kxEdge : int { EDGE_FIRST = 1, EDGE_LAST = 2 };

class kxDate;          // kx/kxDate.h
class kxTime;          // kx/kxTime.h
struct kxMathVariable; // kx/kxEvaluate.h

// Tag of the formatting constructor: kxString(kxFormatted, "%d-%s", 7, "x").
struct kxFormattedTag {};
inline constexpr kxFormattedTag kxFormatted{};

class kxString {
public:
    static constexpr unsigned npos = 0xFFFFFFFFu;
    static constexpr unsigned MaxLength = npos - 1;  // every position fits in 32 bits

    // ---- construction (numbers and characters are explicit so that they never convert silently)
    kxString() = default;
    kxString(const kxString& other) = default;
    kxString(kxString&& other) noexcept = default;
    kxString(const kxString* other);                        // empty for a null pointer
    kxString(const std::string& text);
    kxString(std::string&& text) : m_text((CheckGrowth(0, text.size()), std::move(text))) {}
    kxString(const char* bytes);                            // up to the first NUL; empty for null
    kxString(const char* bytes, unsigned length);           // npos: up to the first NUL
    kxString(unsigned count, char c);                       // count npos: std::length_error
    explicit kxString(char c);
    explicit kxString(unsigned char value);
    explicit kxString(short value);
    explicit kxString(unsigned short value);
    explicit kxString(int value);
    explicit kxString(unsigned int value);
    explicit kxString(long value);
    explicit kxString(unsigned long value);
    explicit kxString(float value);                         // "%+2.15f"
    explicit kxString(double value);                        // "%+2.15f"
    kxString(const kxString& s, unsigned n);                // s repeated n times
    kxString(bool value, kxBoolStyle style);                // empty for an unknown style
    kxString(kxFormattedTag, const char* format, ...) __attribute__((format(printf, 3, 4)));
    explicit kxString(const kxDate& date);                  // date format 1, padded
    explicit kxString(const kxTime& time);                  // padded, 24-hour clock, ':'
    virtual ~kxString() = default;

    // ---- assignment
    kxString& operator=(const kxString& other);
    kxString& operator=(kxString&& other) noexcept;
    kxString& operator=(const std::string& text);
    kxString& operator=(const char* text);                  // null empties
    kxString& operator=(const kxString* other);             // null empties
    kxString& Assign(const char* bytes, unsigned length);
    kxString& Assign(const kxString& other);
    kxString& Assign(const kxString& s, unsigned position, unsigned count);  // std::out_of_range

    // ---- appending
    kxString& Append(const char* bytes, unsigned length);
    kxString& Append(const kxString& other);
    kxString& Append(const kxString& s, unsigned position, unsigned count);
    kxString& Prepend(const char* bytes, unsigned length);
    kxString& Prepend(const kxString& other);
    kxString& Prepend(const kxString& s, unsigned position, unsigned count);

    kxString& operator+=(const kxString& other);
    kxString& operator+=(const std::string& text);
    kxString& operator+=(const char* text);                 // null appends nothing
    kxString& operator+=(const char16_t* text);             // low bytes, up to the first low NUL
    kxString& operator+=(char c);
    kxString& operator+=(unsigned char value);
    kxString& operator+=(short value);
    kxString& operator+=(unsigned short value);
    kxString& operator+=(int value);
    kxString& operator+=(unsigned int value);
    kxString& operator+=(long value);
    kxString& operator+=(unsigned long value);
    kxString& operator+=(bool value);                       // TrueText / FalseText
    kxString& operator+=(float value);
    kxString& operator+=(double value);
    kxString& operator+=(const kxDate& date);               // date format 1, '-', padded
    kxString& operator+=(const kxTime& time);               // padded, 24-hour clock, ':'

    // ---- clearing and filling
    void Empty(bool zeroFirst = false);
    void ZeroFill();                                        // a wipe the compiler cannot drop
    bool IsEmpty(bool blankIsEmpty = false) const;
    void Fill(char c, unsigned start = npos, unsigned end = npos);

    // ---- system texts
    static kxString NewGuid();                              // 36 lower-case characters, "" on failure
    static kxString SystemErrorText(unsigned code, bool trimEnd = true);  // "" for an unknown code

    // ---- trimming (default set: Whitespace)
    kxString& TrimLeft();
    kxString& TrimLeft(const kxString& set, bool asSet = true);
    kxString& TrimRight();
    kxString& TrimRight(const kxString& set, bool asSet = true);
    kxString& Trim();
    kxString& Trim(const kxString& set, bool asSet);
    static kxString Trim(const kxString& s);
    static kxString Trim(const kxString& s, const kxString& set, bool asSet);

    // ---- prefix and suffix
    bool StartsWith(const kxString& prefix, bool caseSensitive = true,
                    bool skipLeadingSpace = false) const;
    bool EndsWith(const kxString& suffix, bool caseSensitive = true,
                  bool skipTrailingSpace = false) const;

    // ---- searching (n counts from 1; occurrences never overlap)
    unsigned Find(const kxString& pattern, bool caseSensitive = true, unsigned n = 1,
                  bool reverse = false) const;
    unsigned Find(unsigned start, const kxString& pattern, bool caseSensitive = true,
                  unsigned n = 1, bool reverse = false) const;
    int FindAll(const kxString& pattern, std::vector<unsigned>& positions,
                bool caseSensitive = true) const;
    int Count(const kxString& pattern, bool caseSensitive = true, unsigned maxCount = npos,
              int* firstPos = nullptr) const;
    unsigned FindOneOf(const kxString& set, unsigned start = 0, bool caseSensitive = true,
                       bool reverse = false) const;
    unsigned FindNotOneOf(const kxString& set, unsigned start = 0, bool caseSensitive = true,
                          bool reverse = false) const;
    int EdgesInSet(const kxString& set, int flags = EDGE_FIRST | EDGE_LAST) const;
    unsigned FindByClass(unsigned mask, unsigned start = 0, bool reverse = false) const;
    unsigned FindNotByClass(unsigned mask, unsigned start = 0, bool reverse = false) const;

    // ---- replacing (the static forms take every argument, so a call never picks the wrong one)
    int Replace(const kxString& find, const kxString& replacement, bool caseSensitive = true,
                unsigned maxCount = npos);
    int Replace(char find, char replacement, bool caseSensitive = true, unsigned maxCount = npos);
    static kxString Replace(const kxString& source, const kxString& find,
                            const kxString& replacement, bool caseSensitive, unsigned maxCount);
    static kxString Replace(const kxString& source, char find, char replacement,
                            bool caseSensitive, unsigned maxCount);

    // ---- splitting, cutting, inserting
    int Split(const kxString& delimiters, std::vector<kxString>& out, bool trim = false,
              bool keepEmpty = false) const;
    int SplitRuns(std::vector<kxString>& out) const;
    kxString Cut(unsigned position, unsigned count = npos);
    unsigned Insert(unsigned position, const kxString& other, unsigned first = npos,
                    unsigned end = npos);

    // ---- case
    kxString& MakeLower(unsigned from = 0);
    kxString& MakeUpper(unsigned from = 0);
    static kxString ToLower(const kxString& s, unsigned from = 0);
    static kxString ToUpper(const kxString& s, unsigned from = 0);

    // ---- three-way comparison: negative, zero or positive
    int Compare(const kxString& other, bool caseSensitive = true, bool shorterLength = false,
                bool trimRight = false) const;

    // ---- formatting
    unsigned Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    unsigned FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    static kxString Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static kxString Formatted(const char* format, va_list args)
        __attribute__((format(printf, 1, 0)));
    static kxString Formatted(const char* format, std::nullptr_t) = delete;  // not a va_list
    static unsigned EstimateFormatLength(const char* format, va_list args);

    // ---- values to text
    static char* IntToRadix(unsigned value, char* buffer, int radix);  // buffer >= 33 bytes
    void SetBool(bool value, int style);
    kxString SetDouble(double value, bool assign = true);
    static void BytesToHex(const void* bytes, unsigned count, kxString& out);

    // ---- arithmetic statements, worked left to right without precedence (kx/kxEvaluate.cpp)
    double Evaluate(const std::vector<kxMathVariable>* variables = nullptr,
                    kxString* resultText = nullptr) const;
    static double EvaluateFlat(const kxString& statement);
    static int ExtractParenGroups(const kxString& statement, std::vector<kxString>& groups);
    bool HasOperator() const;

    // ---- text to values (32-bit results; overflow clamps as a 32-bit strtol/strtoul would)
    int ToLong() const;
    unsigned ToULong() const;
    int ToInt() const;
    unsigned ToUInt() const;
    int ToShort() const;
    unsigned ToUShort() const;
    float ToFloat() const;
    double ToDouble() const;

    bool IsNumeric(bool digitsOnly = false) const;
    bool IsTrue() const;

    // ---- pieces
    char GetAt(unsigned index) const;                       // NUL past the end
    kxString Left(unsigned n) const;
    kxString Right(unsigned n) const;
    kxString Mid(unsigned position, unsigned count = npos) const;  // std::out_of_range past the end
    kxString ExtractDigits(unsigned start = 0, const kxString& stopSet = kxString()) const;

    // ---- shaping in place
    void Pad(bool left, const kxString& pad, unsigned total);
    kxString& Repeat(unsigned n);
    static kxString Repeat(const kxString& s, unsigned n);
    kxString& Reverse();

    // ---- access
    unsigned GetLength() const { return static_cast<unsigned>(m_text.size()); }
    const char* c_str() const { return m_text.c_str(); }
    const char* data() const { return m_text.data(); }
    const std::string& Str() const { return m_text; }
    char operator[](unsigned index) const { return m_text[index]; }
    char& operator[](unsigned index) { return m_text[index]; }

    friend bool operator==(const kxString& a, const kxString& b) { return a.m_text == b.m_text; }
    friend std::strong_ordering operator<=>(const kxString& a, const kxString& b)
    {
        return a.m_text.compare(b.m_text) <=> 0;  // byte-wise, as unsigned bytes
    }
    friend kxString operator+(const kxString& a, const kxString& b);

    // ---- library-wide constants, built before every other static of the program
    static std::set<kxString> TrueWords;                    // "1", "ON", "T", "TRUE", "Y", "YES"
    static const kxString TrueText;                         // "true"
    static const kxString FalseText;                        // "false"
    static const kxString EqualsText;                       // "="
    static const kxString QuoteText;                        // double quote
    static const kxString Whitespace;                       // "\t\n\v\f\r "
    static const kxString ZeroText;                         // "0"
    static const kxString OneText;                          // "1"
    static const kxString NineText;                         // "9"
    static const kxString EmptyText;                        // ""
    static const kxString SpaceText;                        // " "
    static const kxString ColonText;                        // ":"
    static const kxString CommaText;                        // ","
    static const kxString PointText;                        // "."
    static const kxString MinusText;                        // "-"
    static const kxString NewLineText;                      // "\r\n"
    static const kxString LineEndText;                      // "\r\n"
    static const kxString CarriageReturnText;               // "\r"
    static const kxString LineFeedText;                     // "\n"
    static const kxString TabText;                          // "\t"
    static const kxString BackslashText;                    // "\\"
    static const kxString SlashText;                        // "/"
    static const kxString ForwardSlashText;                 // "/"
    static const kxString OpenParenText;                    // "("
    static const kxString CloseParenText;                   // ")"
    static const kxString AsteriskText;                     // "*"
    static const kxString ApostropheText;                   // "'"
    static const kxString SingleQuoteText;                  // "'"
    static const kxString DoubleQuoteText;                  // double quote
    static const kxString DoubleQuoteMarkText;              // double quote
    static const kxString SemicolonText;                    // ";"
    static const kxString EqualOp;                          // "="
    static const kxString NotEqualOp;                       // "<>"
    static const kxString GreaterOp;                        // ">"
    static const kxString GreaterEqualOp;                   // ">="
    static const kxString LessOp;                           // "<"
    static const kxString LessEqualOp;                      // "<="
    static const kxString OrOp;                             // "|"
    static const kxString PlusOp;                           // "+"
    static const kxString MinusOp;                          // "-"
    static const kxString TimesOp;                          // "*"
    static const kxString DivideOp;                         // "/"
    static const kxString NotOp;                            // "!"
    static const kxString OpenBracketText;                  // "["
    static const kxString CloseBracketText;                 // "]"
    static const kxString OpenBraceText;                    // "{"
    static const kxString CloseBraceText;                   // "}"
    static const kxString QuestionText;                     // "?"

    // Inserts the true words; runs as the first step of building TrueText.
    static void FillTrueWords();

private:
    friend class kxWipingString;
    void WipeCapacity();
    // Keeps every length within 32 bits: std::length_error otherwise.
    static void CheckGrowth(std::size_t current, std::size_t extra)
    {
        if (extra > MaxLength || current > MaxLength - extra)
            ThrowTooLong();
    }
    [[noreturn]] static void ThrowTooLong();
    static std::string BytesText(const char* bytes, unsigned length);
    kxString& InsertBytes(bool atFront, const char* bytes, unsigned length);
    kxString& InsertPart(bool atFront, const kxString& s, unsigned position, unsigned count);

    std::string m_text;
};

// 16-bit text from bytes: each byte zero-extended; holds nothing after any failure.
class kxWideText {
public:
    kxWideText(const char* bytes, unsigned length = kxString::npos) noexcept;
    ~kxWideText();
    kxWideText(const kxWideText&) = delete;
    kxWideText& operator=(const kxWideText&) = delete;
    const char16_t* Get() const { return m_buffer; }
    unsigned GetLength() const { return m_length; }

private:
    char16_t* m_buffer = nullptr;
    unsigned m_length = 0;
};

// Bytes from 16-bit text: each unit keeps its low byte; holds nothing after any failure.
class kxNarrowText {
public:
    kxNarrowText(const char16_t* text, unsigned length = kxString::npos) noexcept;
    ~kxNarrowText();
    kxNarrowText(const kxNarrowText&) = delete;
    kxNarrowText& operator=(const kxNarrowText&) = delete;
    const char* Get() const { return m_buffer; }
    unsigned GetLength() const { return m_length; }

private:
    char* m_buffer = nullptr;
    unsigned m_length = 0;
};
