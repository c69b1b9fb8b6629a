// kxDate parser: reads a text in one of the numbered date formats, or finds the format itself,
// into calendar fields; and the constructor from text built on it.
#include "kx/kxDate.h"

#include <algorithm>
#include <span>

#include "kx/kxDateFormats.h"
#include "kx/kxException.h"
#include "kx/kxStringText.h"

namespace {

using kx_date_formats::TimeFields;
using kx_text::IsDigit;

// The highest value a 16-bit field can hold. Larger numbers are refused before the cast, which
// would otherwise turn 65536 into 0.
constexpr unsigned long LargestField = 65535;

[[noreturn]] void TooLarge(const kxString& text)
{
    throw kxException("Date string holds a number that is too large: \"%s\".", text.c_str());
}

// A field read as a number; never wrapped into 16 bits.
std::uint16_t FieldOf(const kxString& piece, const kxString& text)
{
    const unsigned long value = piece.ToULong();
    if (value > LargestField)
        TooLarge(text);
    return static_cast<std::uint16_t>(value);
}

std::vector<kxString> SplitAt(const kxString& text, const kxString& delimiter)
{
    std::vector<kxString> pieces;
    text.Split(delimiter, pieces, true, false);
    return pieces;
}

// Hour, minute and second from "h:m:s"; missing ones read "0".
void ReadTimePiece(const kxString& piece, const kxString& text, kxDateParts& parts)
{
    const std::vector<kxString> fields = SplitAt(piece, kxString::ColonText);
    std::uint16_t* targets[] = {&parts.hour, &parts.minute, &parts.second};
    // The default "0" takes the same path as a real piece, so "9:30" sets the second to 0.
    // Calendar limits such as hour 23 are not checked here.
    for (std::size_t i = 0; i < 3; ++i)
        *targets[i] = FieldOf(i < fields.size() ? fields[i] : kxString::ZeroText, text);
}

std::uint16_t MonthOf(const kxString& piece)
{
    // The name is tried first, in lower case because the lookup expects it. A result of 0 means no
    // such name, and the piece must then be a number from 1 to 12.
    const std::uint16_t byName = kxDate::MonthByName(kxString::ToLower(piece));
    if (byName != 0)
        return byName;
    const unsigned long number = piece.ToULong();
    if (number < 1 || number > 12)
        throw kxException("Invalid month name: \"%s\".", piece.c_str());
    return static_cast<std::uint16_t>(number);
}

// ---- format 1 ---------------------------------------------------------------------------------

[[noreturn]] void NotIso(const kxString& text)
{
    throw kxException("Date string does not conform to ISO8601 standard: \"%s\".", text.c_str());
}

bool DigitsAt(const kxString& text, std::initializer_list<unsigned> positions)
{
    for (unsigned p : positions)
        if (!IsDigit(text.GetAt(p)))
            return false;
    return true;
}

// Both positions must hold the same non-digit, so "2024/01/05" passes and "2024-01/05" does not.
bool SeparatedAt(const kxString& text, unsigned first, unsigned second)
{
    return !IsDigit(text.GetAt(first)) && text.GetAt(first) == text.GetAt(second);
}

void ReadIsoDate(const kxString& date, const kxString& text, kxDateParts& parts)
{
    // These positions suit yyyymmdd. The separated form moves the month by one and the day by two.
    // Both tests check the length first, so the digit checks stay within the text.
    unsigned monthAt = 4, dayAt = 6;
    if (date.GetLength() == 8 && DigitsAt(date, {0, 1, 2, 3, 4, 5, 6, 7})) {
        // yyyymmdd
    } else if (date.GetLength() == 10 && SeparatedAt(date, 4, 7) &&
               DigitsAt(date, {0, 1, 2, 3, 5, 6, 8, 9})) {
        monthAt = 5, dayAt = 8;
    } else {
        NotIso(text);
    }
    parts.year = static_cast<std::uint16_t>(date.Mid(0, 4).ToLong());
    parts.month = static_cast<std::uint16_t>(date.Mid(monthAt, 2).ToLong());
    parts.day = static_cast<std::uint16_t>(date.Mid(dayAt, 2).ToLong());
}

// The time is taken by value because the milliseconds are cut off before the rest is matched.
void ReadIsoTime(kxString time, const kxString& text, kxDateParts& parts)
{
    if (time.GetLength() <= 5 || time.GetLength() > 12)
        NotIso(text);
    const unsigned point = time.Find(kxString::PointText);
    // With the length limit above, only a 12-character time is split here: "13:45:30.123" has its
    // point at 8, gives 123 and leaves "13:45:30" for the checks below.
    if (time.GetLength() > 11 && point != kxString::npos) {
        const int millisecond = time.Mid(point + 1).ToLong();
        // This only guards the cast to 16 bits. A fraction such as 12345 passes here and is left
        // to Validate.
        if (millisecond < 0 || static_cast<unsigned long>(millisecond) > LargestField)
            NotIso(text);
        parts.millisecond = static_cast<std::uint16_t>(millisecond);
        time = time.Left(point);
    }
    unsigned minuteAt = 2, secondAt = 4;
    if (time.GetLength() == 6 && DigitsAt(time, {0, 1, 2, 3, 4, 5})) {
        // hhmmss
    } else if (time.GetLength() == 8 && SeparatedAt(time, 2, 5) && DigitsAt(time, {0, 1, 3, 4, 6, 7})) {
        minuteAt = 3, secondAt = 6;
    } else {
        NotIso(text);
    }
    parts.hour = static_cast<std::uint16_t>(time.Mid(0, 2).ToLong());
    parts.minute = static_cast<std::uint16_t>(time.Mid(minuteAt, 2).ToLong());
    parts.second = static_cast<std::uint16_t>(time.Mid(secondAt, 2).ToLong());
}

void ParseIso(const kxString& text, kxDateParts& parts)
{
    const unsigned t = text.Find(kxString("T"));
    kxString date = text;
    kxString time;
    if (t != kxString::npos) {
        const unsigned length = text.GetLength();
        // The digits on either side of the T must fit one of two layouts: positions 7 and 9 around
        // a T at 8 for yyyymmdd, or 9 and 11 around a T at 10 for yyyy-mm-dd.
        const bool split = t > 7 && length > 9 &&
                           (DigitsAt(text, {7, 9}) || DigitsAt(text, {9, 11}));
        if (!split)
            NotIso(text);
        date = kxString::Trim(text.Left(t));
        time = kxString::Trim(text.Mid(t + 1));
    }
    ReadIsoDate(date, text, parts);
    // A text without a T is a date alone, and its time fields keep the zeros set by ParseFormat.
    if (!time.IsEmpty())
        ReadIsoTime(time, text, parts);
}

// ---- formats 2 to 17 --------------------------------------------------------------------------

struct NumericLayout {
    std::uint16_t kxDateParts::*order[3];  // the date fields in the text's order
    unsigned yearAt, monthAt, dayAt;       // positions in an all-digit text
};

NumericLayout LayoutOf(int format)
{
    using P = kxDateParts;
    // Formats 2 to 17 come in groups of four that share a field order and differ in their time
    // fields. Format 7 gives 5 / 4 = 1, so year, month, day.
    switch ((format - 2) / 4) {
    case 0: return {{&P::month, &P::day, &P::year}, 4, 0, 2};
    case 1: return {{&P::year, &P::month, &P::day}, 0, 4, 6};
    case 2: return {{&P::year, &P::day, &P::month}, 0, 6, 4};
    default: return {{&P::day, &P::month, &P::year}, 4, 2, 0};
    }
}

void ParseAllDigits(const kxString& text, const NumericLayout& layout, TimeFields fields,
                    kxDateParts& parts)
{
    // Every format with a time needs all 14 digits, eight for the date and six for the time, even
    // if it holds only the hour. Digits of fields the format lacks are not read.
    if (fields != TimeFields::None && text.GetLength() != 14)
        throw kxException("Date/Time string too %s: \"%s\".",
                          text.GetLength() < 14 ? "short" : "long", text.c_str());
    parts.year = FieldOf(text.Mid(layout.yearAt, 4), text);
    parts.month = FieldOf(text.Mid(layout.monthAt, 2), text);
    parts.day = FieldOf(text.Mid(layout.dayAt, 2), text);
    // The comparisons rely on the order of the enum: a larger value includes the fields of the
    // smaller ones.
    if (fields >= TimeFields::Hour)
        parts.hour = FieldOf(text.Mid(8, 2), text);
    if (fields >= TimeFields::HourMinute)
        parts.minute = FieldOf(text.Mid(10, 2), text);
    if (fields >= TimeFields::HourMinuteSecond)
        parts.second = FieldOf(text.Mid(12, 2), text);
}

bool EndsWithMarker(const kxString& text)
{
    const kxString end = kxString::ToLower(text.Right(2));
    return end == kxDate::AmText || end == kxDate::PmText;
}

void CheckSeparatorCount(const kxString& text, TimeFields fields, bool markerPermitted)
{
    unsigned count = 0;
    // Every non-digit counts, including spaces and marker letters. "01/05/2024 1:30:00 pm" has two
    // slashes, two colons, two spaces and two letters, which is the limit of 8; without a marker
    // the limit is 5.
    for (unsigned i = 0; i < text.GetLength(); ++i)
        count += IsDigit(text[i]) ? 0 : 1;
    // This value only picks the word in the message. The limits below are looser, so a format with
    // seconds also accepts a text that stops at the hour.
    const unsigned expected = fields == TimeFields::None ? 2 : 2 + static_cast<unsigned>(fields);
    const unsigned lowest = fields == TimeFields::None ? 2 : 3;
    const unsigned highest = fields == TimeFields::None ? 2 : (markerPermitted ? 8 : 5);
    if (count < lowest || count > highest)
        throw kxException("Date/Time string contains too %s formatting characters: \"%s\"",
                          count < expected ? "few" : "many", text.c_str());
}

[[noreturn]] void TrailingComponent(const kxString& text)
{
    throw kxException("Date/Time string contains an unknown component at the end of the string: \"%s\".",
                      text.c_str());
}

// The am/pm marker after the time: 'a' or 'p' once started, 'A' or 'P' once complete.
class MarkerReader {
public:
    MarkerReader(const kxString& text, bool permitted) : m_text(text), m_permitted(permitted) {}

    bool Started() const { return m_marker != 0; }

    // The marker moves from 0 to a lower-case letter and then to upper case, and a step out of
    // that order throws. The hour is passed by reference because it can be corrected only once the
    // marker is complete.
    void Examine(char c, std::uint16_t& hour)
    {
        if (!m_permitted)
            TrailingComponent(m_text);
        const char lower = kx_text::Lower(c);
        if (lower == 'a' || lower == 'p') {
            if (m_marker != 0)
                TrailingComponent(m_text);
            m_marker = lower;
        } else if (lower == 'm') {
            // The 'm' must follow a started marker. A second one fails too, because the letter is
            // upper case by then.
            if (m_marker != 'a' && m_marker != 'p')
                TrailingComponent(m_text);
            m_marker = kx_text::Upper(m_marker);
        } else if (c == ' ' && m_marker != 0) {
            TrailingComponent(m_text);
        }
        // 12 am becomes 0, 12 pm stays 12 and 1 pm becomes 13. Running this again for a later
        // character changes nothing, since 0 is not 12 and 13 is not below 12.
        if (m_marker == 'A' && hour == 12)
            hour = 0;
        else if (m_marker == 'P' && hour < 12)
            hour = static_cast<std::uint16_t>(hour + 12);
    }

private:
    // Held by reference for the error messages, so the text must outlive the reader.
    const kxString& m_text;
    bool m_permitted;
    char m_marker = 0;
};

bool IsMarkerLetter(char c)
{
    const char lower = kx_text::Lower(c);
    return lower == 'a' || lower == 'p' || lower == 'm';
}

// Digits build up a number, and the first non-digit after them stores it in the next target.
// Several separators in a row therefore create no empty fields. Targets that get no number stay 0.
void ParseSeparated(const kxString& text, const NumericLayout& layout, TimeFields fields,
                    kxDateParts& parts)
{
    const bool markerPermitted = EndsWithMarker(text);
    CheckSeparatorCount(text, fields, markerPermitted);
    // The targets stand in the order of the text: three date fields as the layout says, then hour,
    // minute and second.
    std::uint16_t* targets[] = {&(parts.*layout.order[0]), &(parts.*layout.order[1]),
                                &(parts.*layout.order[2]), &parts.hour, &parts.minute, &parts.second};
    MarkerReader marker(text, markerPermitted);
    unsigned stored = 0;
    unsigned long number = 0;
    bool reading = false;
    // The loop runs one step past the last character so that a number at the very end is stored as
    // well.
    for (unsigned i = 0; i <= text.GetLength(); ++i) {
        const bool end = i == text.GetLength();
        const char c = end ? '\0' : text[i];
        if (!end && IsDigit(c)) {
            if (marker.Started())
                TrailingComponent(text);
            // Capping at 65536 keeps a long run of digits from overflowing, while the result is
            // still recognised below as too large.
            number = std::min(number * 10 + static_cast<unsigned long>(c - '0'), LargestField + 1);
            reading = true;
            continue;
        }
        if (reading) {
            // Both checks come before the store: the first refuses a fourth number in a date-only
            // format, the second keeps the index within the six targets.
            if (fields == TimeFields::None && stored == 3)
                throw kxException("Date string should not contain a time portion: \"%s\"", text.c_str());
            if (stored == 6)
                TrailingComponent(text);
            if (number > LargestField)
                TooLarge(text);
            *targets[stored++] = static_cast<std::uint16_t>(number);
            number = 0;
            reading = false;
        }
        // After the seconds every character is examined; after an hour without seconds only the
        // letters of a marker are, so that "1:30 pm" reads 13:30 as the 12-hour writer means it.
        const bool examine = stored == 6 || marker.Started() ||
                             (stored >= 4 && markerPermitted && IsMarkerLetter(c));
        if (!end && examine)
            marker.Examine(c, parts.hour);
    }
}

void ParseNumeric(const kxString& text, int format, kxDateParts& parts)
{
    const NumericLayout layout = LayoutOf(format);
    const TimeFields fields = kx_date_formats::TimeFieldsOf(format);
    // A single non-digit anywhere sends the text to the separated reader; fixed positions are used
    // only when there are digits throughout.
    bool allDigits = true;
    for (unsigned i = 0; i < text.GetLength() && allDigits; ++i)
        allDigits = IsDigit(text[i]);
    if (allDigits)
        ParseAllDigits(text, layout, fields, parts);
    else
        ParseSeparated(text, layout, fields, parts);
}

// ---- formats with names ----------------------------------------------------------------------

[[noreturn]] void TooFewParts(std::size_t count, const kxString& text)
{
    throw kxException("Dates of this format must contain at least three parts. Only %d parts were found in: \"%s\".",
                      static_cast<int>(count), text.c_str());
}

void ParseMonthFirst(const kxString& text, kxDateParts& parts)
{
    const std::vector<kxString> pieces = SplitAt(text, kxString::SpaceText);
    if (pieces.size() < 3)
        TooFewParts(pieces.size(), text);
    // The fifth piece is where the writer's zone initials stand after a time. It is permitted but
    // not read.
    if (pieces.size() > 5)
        throw kxException("Dates of this format must contain at least three parts and no more than five. %d parts were found in: \"%s\".",
                          static_cast<int>(pieces.size()), text.c_str());
    parts.month = MonthOf(pieces[0]);
    parts.day = FieldOf(pieces[1], text);
    parts.year = FieldOf(pieces[2], text);
    if (pieces.size() >= 4)
        ReadTimePiece(pieces[3], text, parts);
}

void ParseDayFirst(const kxString& text, int format, kxDateParts& parts)
{
    std::vector<kxString> pieces = SplitAt(text, kxString::SpaceText);
    const bool withTime = kx_date_formats::TimeFieldsOf(format) != TimeFields::None;
    // The day name counts as a piece although it is never read, so a date needs four pieces and a
    // date with time five.
    if (pieces.size() < (withTime ? 5u : 4u))
        TooFewParts(pieces.size(), text);
    for (kxString& piece : pieces)
        piece.Trim(kxString(" ,;.-_"), true);
    parts.month = MonthOf(pieces[1]);
    parts.day = FieldOf(pieces[2], text);
    parts.year = FieldOf(pieces[3], text);
    if (withTime)
        ReadTimePiece(pieces[4], text, parts);
}

void ParseLongForm(const kxString& text, kxDateParts& parts)
{
    const std::vector<kxString> pieces = SplitAt(text, kxString::SpaceText);
    // The writer's own shorter texts (early days and hours, unpadded) are six pieces as well.
    if (text.GetLength() < 27 && pieces.size() != 6)
        throw kxException("Date string too short: \"%s\".", text.c_str());
    if (pieces.size() != 6)
        throw kxException("Dates of this format must contain six parts. %d parts were found in: \"%s\".",
                          static_cast<int>(pieces.size()), text.c_str());
    // ReadTimePiece would fill missing parts with 0, so the demand for exactly three is made here.
    // The day name and the zone, pieces 0 and 4, are not read.
    const std::vector<kxString> time = SplitAt(pieces[3], kxString::ColonText);
    if (time.size() != 3)
        throw kxException("Dates of this format must contain three time parts. %d time parts were found in: \"%s\".",
                          static_cast<int>(time.size()), text.c_str());
    parts.month = MonthOf(pieces[1]);
    parts.day = FieldOf(pieces[2], text);
    ReadTimePiece(pieces[3], text, parts);
    parts.year = FieldOf(pieces[5], text);
}

// The tests ascend and expect a format from 1 to 35. The fields are reset first, so those the text
// lacks read 0, but they are not validated here.
void ParseFormat(const kxString& text, int format, kxDateParts& parts)
{
    parts = kxDateParts{};
    if (format == 1)
        ParseIso(text, parts);
    else if (format <= 17)
        ParseNumeric(text, format, parts);
    else if (format <= 25)
        ParseMonthFirst(text, parts);
    else if (format == 30 || format == 35)
        ParseLongForm(text, parts);
    else
        ParseDayFirst(text, format, parts);
}

bool TryFormat(const kxString& text, int format, kxDateParts& parts)
{
    try {
        ParseFormat(text, format, parts);
        // Validation is part of the trial, because a text can fit the shape of a wrong format.
        // "13/05/2024" fits format 5 but gives month 13; 9 and 13 fail likewise, and 17 finally
        // reads 13 May.
        kxDate::Validate(parts);
        return true;
    } catch (...) {
        // Clears what a failed attempt had already stored, so no half-read fields remain.
        parts = kxDateParts{};
        return false;
    }
}

// Digits first: formats 1 to 25. Otherwise the name-first formats, then the month-first formats 18
// to 25, which would otherwise never be found for their own texts. Of the name-first ones, 30 and
// 35 go first: format 26 would take their six pieces too, reading the time as the year.
constexpr int kDigitFirstOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
constexpr int kNameFirstOrder[] = {30, 35, 26, 27, 28, 29, 31, 32, 33, 34,
                                   18, 19, 20, 21, 22, 23, 24, 25};

void TryInOrder(const kxString& text, std::span<const int> order, kxDateParts& parts)
{
    // The first format that reads and validates wins, so the order settles ambiguous texts:
    // "05/06/2024" is taken by format 5 as 6 May, before the day-first 17 is tried.
    for (const int format : order)
        if (TryFormat(text, format, parts))
            return;
}

void ParseAutomatic(const kxString& text, kxDateParts& parts)
{
    // The first character exists because Parse has already refused texts shorter than eight
    // characters.
    if (IsDigit(text.GetAt(0)))
        TryInOrder(text, kDigitFirstOrder, parts);
    else
        TryInOrder(text, kNameFirstOrder, parts);
}

}  // namespace

// Format 0 goes through ParseAutomatic, which validates each attempt. A given format goes straight
// to ParseFormat, and its fields come back without a calendar check, so a caller must validate
// them as the text constructor does through FromParts.
void kxDate::Parse(const kxString& text, int dateFormat, kxDateParts& parts)
{
    parts = kxDateParts{};
    // Eight characters is the length of yyyymmdd and of "1/5/2024". The limit holds for every
    // format and is checked before the format number.
    if (text.GetLength() < 8)
        throw kxException("Date string too short: \"%s\".", text.c_str());
    if (dateFormat < 0 || dateFormat > 35)
        throw kxException("Unknown date format type.");
    if (dateFormat == 0)
        ParseAutomatic(text, parts);
    else
        ParseFormat(text, dateFormat, parts);
}

kxDate::kxDate(const kxString& text, int dateFormat)
{
    // FromParts does the calendar check that Parse leaves out for a given format. Both kinds of
    // failure reach the caller as kxException.
    try {
        kxDateParts parts;
        Parse(text, dateFormat, parts);
        FromParts(parts);
    } catch (const kxException& e) {
        m_value = 0;
        throw kxException(e.GetMessage());
    } catch (...) {
        m_value = 0;
        // Exceptions of other types are replaced by one with a fixed text, so a caller has a
        // single type to catch.
        throw kxException(CreateFailedText);
    }
}
