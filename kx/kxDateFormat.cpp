// kxDate text forms: the 35 numbered date formats and 8 time formats written by one worker behind
// ToTimeString, ToDateString and ToString, and kxString's construction and appending of a date.
#include "kx/kxDate.h"

#include "kx/kxDateFormats.h"

namespace {

using kx_date_formats::TimeFields;

// The width of two is a minimum, so a padded 5 gives "05" while a year such as 2024 keeps its four
// digits.
kxString Number(unsigned value, bool pad)
{
    return pad ? kxString::Formatted("%02u", value) : kxString::Formatted("%u", value);
}

// h, h:m, h:m:s or h:m:s.ms with the separator (NUL: none) and the 12-hour suffix when asked.
kxString TimeText(const kxDateParts& parts, TimeFields fields, bool twelveHour, char separator,
                  bool pad)
{
    unsigned hour = parts.hour;
    const kxString* suffix = nullptr;
    if (twelveHour) {
        // The suffix is chosen before the hour is reduced, since afterwards 13 and 1 would look
        // the same. Hour 0 becomes 12 am, 12 stays 12 pm and 13 becomes 1 pm.
        suffix = hour >= 12 ? &kxDate::PmText : &kxDate::AmText;
        if (hour > 12)
            hour -= 12;
        else if (hour == 0)
            hour = 12;
    }
    kxString text = Number(hour, pad);
    const unsigned values[] = {parts.minute, parts.second};
    // The numeric value of the enum is the count of fields to write, so HourMinute (2) adds the
    // minute only. WithMilliseconds is 4, and the second test keeps it from running past the two
    // values.
    for (unsigned i = 0; i + 1 < static_cast<unsigned>(fields) && i < 2; ++i) {
        if (separator != '\0')
            text += separator;
        text += Number(values[i], pad);
    }
    if (fields == TimeFields::WithMilliseconds) {
        const unsigned ms = parts.millisecond;
        text += pad ? kxString::Formatted(".%03u", ms) : kxString::Formatted(".%u", ms);
    }
    if (suffix != nullptr) {
        text += kxString::SpaceText;
        text += *suffix;
    }
    return text;
}

kxString NumericDate(int format, const kxDateParts& parts, char separator, bool pad)
{
    // Formats below 6 keep this order. The later branches rely on DateText sending only 2 to 17
    // here, so that 14 and up means day, month, year.
    unsigned first = parts.month, second = parts.day, third = parts.year;  // 2..5: M D Y
    if (format >= 6 && format <= 9) {
        first = parts.year, second = parts.month, third = parts.day;
    } else if (format >= 10 && format <= 13) {
        first = parts.year, second = parts.day, third = parts.month;
    } else if (format >= 14) {
        first = parts.day, second = parts.month, third = parts.year;
    }
    kxString text = Number(first, pad);
    for (unsigned value : {second, third}) {
        if (separator != '\0')
            text += separator;
        text += Number(value, pad);
    }
    return text;
}

// The ranges are tested in ascending order and each test depends on the earlier ones having
// returned; what reaches the last line is 26 to 29 and 31 to 34. The separator and padding matter
// only to the numeric formats.
kxString DateText(const kxDate& date, int format, const kxDateParts& parts, char separator, bool pad)
{
    const kxNameStyle style = (format >= 31) ? 1 : 2;
    const kxString day = kxDate::GetDayName(date.DayOfWeek(), style);
    const kxString month = kxDate::GetMonthName(parts.month, style);
    if (format == 1)
        return kxString::Formatted("%02u-%02u-%02u", unsigned{parts.year}, unsigned{parts.month},
                                   unsigned{parts.day});
    if (format <= 17)
        return NumericDate(format, parts, separator, pad);
    if (format <= 25)
        return kxString::Formatted("%s %u %u", month.c_str(), unsigned{parts.day}, unsigned{parts.year});
    // These two carry the time between day and year, unpadded and on the 24-hour clock whatever
    // the caller asked for. ParseLongForm relies on these six space-separated pieces.
    if (format == 30 || format == 35)
        return kxString::Formatted("%s %s %u %u:%u:%u %s %u", day.c_str(), month.c_str(),
                                   unsigned{parts.day}, unsigned{parts.hour}, unsigned{parts.minute},
                                   unsigned{parts.second}, date.TimeZoneName(true).c_str(),
                                   unsigned{parts.year});
    return kxString::Formatted("%s, %s %u, %u", day.c_str(), month.c_str(), unsigned{parts.day},
                               unsigned{parts.year});
}

TimeFields TimeFieldsOfTimeFormat(int timeFormat)
{
    static const TimeFields fields[] = {TimeFields::WithMilliseconds, TimeFields::HourMinuteSecond,
                                        TimeFields::HourMinute, TimeFields::Hour};
    // Formats 1 to 4 and 5 to 8 hold the same fields and differ only in the clock: format 6 gives
    // index 5 % 4 = 1, hour to second. Format 0 would give index -1, so Format checks the range
    // before calling.
    return fields[(timeFormat - 1) % 4];
}

}  // namespace

// Date format 0 asks for a time alone. With a date, the date format decides which time fields
// follow, and the time format only selects the 12-hour or 24-hour clock.
kxString kxDate::Format(int dateFormat, int timeFormat, char dateSeparator, char timeSeparator,
                        const char* joiner, bool padDate, bool padTime) const
{
    if (m_value <= 0)
        return kxString();
    const bool timeFormatKnown = timeFormat >= 1 && timeFormat <= 8;
    const bool twelveHour = timeFormat >= 1 && timeFormat <= 4;
    kxDateParts parts;
    ToParts(parts);
    if (dateFormat == 0)
        return timeFormatKnown ? TimeText(parts, TimeFieldsOfTimeFormat(timeFormat), twelveHour,
                                          timeSeparator, padTime)
                               : kxString();
    if (dateFormat < 1 || dateFormat > 35)
        return kxString();
    kxString text = DateText(*this, dateFormat, parts, dateSeparator, padDate);
    const TimeFields fields = kx_date_formats::TimeFieldsOf(dateFormat);
    if (fields != TimeFields::None) {
        // ISO 8601 fixes these two, so the caller's time separator and joiner are overridden.
        if (dateFormat == 1) {
            timeSeparator = ':';
            joiner = "T";
        }
        const kxString time = TimeText(parts, fields, twelveHour, timeSeparator, padTime);
        if (text.IsEmpty()) {
            text = time;
        } else {
            if (joiner != nullptr)
                text += joiner;
            text += time;
        }
    }
    if (kx_date_formats::EndsWithZone(dateFormat) && !text.IsEmpty()) {
        text += kxString::SpaceText;
        text += TimeZoneName(true);
    }
    return text;
}

kxString kxDate::ToTimeString(int timeFormat, char separator, bool pad) const
{
    return Format(0, timeFormat, '\0', separator, nullptr, false, pad);
}

kxString kxDate::ToDateString(int dateFormat, char separator, bool pad) const
{
    // Time format 0 selects the 24-hour clock, and without joiner or time separator the time
    // follows the date directly. Format 6 with a NUL separator and padding gives "20240105134530",
    // the 14 digits ParseAllDigits expects.
    return Format(dateFormat, 0, separator, '\0', nullptr, pad, true);
}

kxString kxDate::ToString(int dateFormat, bool use24HourClock, char dateSeparator,
                          char timeSeparator, const char* joiner, bool padDate, bool padTime) const
{
    // Formats 6 and 2 serve only as the clock choice here; any value from 5 to 8 or from 1 to 4
    // would do the same.
    return Format(dateFormat, use24HourClock ? 6 : 2, dateSeparator, timeSeparator, joiner, padDate,
                  padTime);
}

// Format 1 ignores the separator, so this text equals the one operator+= appends. An unset date
// gives an empty string.
kxString::kxString(const kxDate& date) : kxString(date.ToDateString(1, '\0', true)) {}

kxString& kxString::operator+=(const kxDate& date) { return *this += date.ToDateString(1, '-', true); }
