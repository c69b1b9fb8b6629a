// kxDate: a calendar date and time of day held as one double, the Julian Day Number of a proleptic
// Gregorian date plus the elapsed fraction of that day (0 = unset); calendar fields, queries,
// arithmetic, time_t conversions, and the numbered text formats for writing and parsing dates.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <vector>

#include "kx/kxString.h"
#include "kx/kxWipingString.h"

// The calendar fields; every operation that fills one starts from all zeros.
struct kxDateParts {
    std::uint16_t year = 0;
    std::uint16_t month = 0;        // 1..12
    std::uint16_t day = 0;          // 1..31
    std::uint16_t hour = 0;         // 0..23
    std::uint16_t minute = 0;       // 0..59
    std::uint16_t second = 0;       // 0..59
    std::uint16_t millisecond = 0;  // 0..999

    friend bool operator==(const kxDateParts&, const kxDateParts&) = default;
};

enum eMonths {
    January = 1, February, March, April, May, June,
    July, August, September, October, November, December
};

// 1 the full English name, 2 its first three letters, 3 its first letter; anything else: full.
using kxNameStyle = int;

class kxDate {
public:
    // ---- construction
    kxDate() = default;
    explicit kxDate(const time_t& time);                     // unset when the conversion fails
    explicit kxDate(const kxDateParts& parts);               // throws kxException from Validate
    kxDate(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour = 0,
           std::uint16_t minute = 0, std::uint16_t second = 0, std::uint16_t millisecond = 0);
    kxDate(const kxString& text, int dateFormat);            // parses; throws kxException
    kxDate(const kxDate& other) = default;
    kxDate& operator=(const kxDate& other);

    static kxDate Now();                                     // local time, with milliseconds
    static kxDate Today();                                   // local date at midnight

    // ---- conversions
    void FromParts(const kxDateParts& parts);                // validates first; throws kxException
    void ToParts(kxDateParts& parts) const;                  // all 0 when unset
    bool FromTimeT(const time_t time);
    bool ToTimeT(time_t& time) const;
    double GetValue() const { return m_value; }
    double ToNumber() const;                                 // yyyymmdd plus the day fraction
    explicit operator int() const { return static_cast<int>(ToNumber()); }
    explicit operator unsigned() const { return static_cast<unsigned>(ToNumber()); }
    explicit operator long() const { return static_cast<long>(ToNumber()); }
    explicit operator unsigned long() const { return static_cast<unsigned long>(ToNumber()); }
    explicit operator double() const { return ToNumber(); }
    double TimeFraction() const;
    int SecondsOfDay() const;
    int MillisecondsOfDay() const;
    kxString ToText() const;                                 // 2024-01-05T13:45:30.123
    kxWipingString ToIso8601() const;
    kxString StrFTime(const kxString& format) const;         // empty on any failure
    kxString TimeZoneName(bool initials) const;

    // ---- calendar queries
    int DayOfWeek() const;                                   // 1 Sunday .. 7 Saturday
    bool IsWeekend() const;
    bool IsWeekday() const;
    std::uint16_t DayOfYear() const;
    std::uint16_t WeekOfYear() const;
    std::uint16_t DaysInYear() const;
    bool IsLeapYear() const;
    static bool IsLeapYear(unsigned year);
    std::uint16_t PreviousYear() const;
    std::uint16_t NextYear() const;
    std::uint16_t TwoDigitYear() const;
    std::uint16_t Century() const;
    kxDate EndOfYear() const;
    void MoveToEndOfYear();
    bool IsDateOnly() const;
    static std::uint16_t GetDaysInMonth(eMonths month, bool leap);  // throws for a bad month
    static std::uint16_t GetDaysInMonth(std::uint16_t month, std::uint16_t year);
    static kxString GetDayName(int day, kxNameStyle style);
    static kxString GetMonthName(int month, kxNameStyle style);
    kxString DayName(kxNameStyle style) const;
    kxString MonthName(kxNameStyle style) const;
    static void Validate(const kxDateParts& parts);          // throws on the first bad field

    // ---- arithmetic and comparison
    void AddDays(int n);
    void SubtractDays(int n);
    kxDate operator+(int n) const;
    kxDate operator-(int n) const;
    kxDate& operator++();
    kxDate& operator--();
    void AddHours(int n) { Shift(n, 24, true); }
    void AddMinutes(int n) { Shift(n, 1440, true); }
    void AddSeconds(int n) { Shift(n, 86400, true); }
    void AddMilliseconds(int n) { Shift(n, 86400000, true); }
    void SubtractHours(int n) { Shift(n, 24, false); }
    void SubtractMinutes(int n) { Shift(n, 1440, false); }
    void SubtractSeconds(int n) { Shift(n, 86400, false); }
    void SubtractMilliseconds(int n) { Shift(n, 86400000, false); }
    int DaysBetween(const kxDate& other) const;
    int Compare(const kxDate& other) const;

    // ---- field setters: ToParts, replace, FromParts (throws, leaving the value as it was)
    void SetYear(std::uint16_t year);
    void SetMonth(std::uint16_t month);
    void SetDay(std::uint16_t day);
    void SetHour(std::uint16_t hour);
    void SetMinute(std::uint16_t minute);
    void SetSecond(std::uint16_t second);
    void SetMillisecond(std::uint16_t millisecond);
    void SetTimeFraction(double fraction);

    // ---- text formats: date formats 1..35, time formats 1..8
    kxString ToTimeString(int timeFormat, char separator, bool pad) const;
    kxString ToDateString(int dateFormat, char separator, bool pad) const;
    kxString ToString(int dateFormat, bool use24HourClock, char dateSeparator, char timeSeparator,
                      const char* joiner, bool padDate, bool padTime) const;
    // Format 0 detects the format itself; throws kxException for a text it cannot read.
    static void Parse(const kxString& text, int dateFormat, kxDateParts& parts);

    static const kxString AmText;                            // "am"
    static const kxString PmText;                            // "pm"
    static const kxString CreateFailedText;

    // Month lookup by lower-cased name: 0 when the name is neither a full nor a short month name.
    static std::uint16_t MonthByName(const kxString& lowerCaseName);

private:
    void Shift(int amount, int unitsPerDay, bool forward);
    void SetField(std::uint16_t kxDateParts::*field, std::uint16_t value);
    kxString Format(int dateFormat, int timeFormat, char dateSeparator, char timeSeparator,
                    const char* joiner, bool padDate, bool padTime) const;
    static kxString BuildMonthTables();

    static std::vector<std::uint16_t> DAYS_IN_MONTH;
    static std::map<kxString, std::uint16_t> MONTHS_BY_ABBREVIATION;
    static std::map<kxString, std::uint16_t> MONTHS_BY_NAME;

    double m_value = 0.0;
};
