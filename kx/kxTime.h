// kxTime: a time of day without a date, as whole seconds since midnight (0..86400, where 86400 is
// the end of the day) or unset; loose parsing, 12- and 24-hour texts, day fractions, tolerance tests.
#pragma once

#include <cstdint>

#include "kx/kxString.h"

class kxTime {
public:
    kxTime() = default;
    explicit kxTime(int seconds);                            // unset outside 0..86400
    explicit kxTime(long seconds);
    explicit kxTime(double seconds);                         // truncated; unset outside (-1, 86400]
    explicit kxTime(const kxString& text);                   // unset, then Parse
    explicit kxTime(const char* text);
    bool operator=(const kxString& text);                    // unset, then Parse; its result
    kxTime(const kxTime& other) = default;
    kxTime& operator=(const kxTime& other) = default;

    // True when the text held at least one digit; out is stored only from fields in range.
    static bool Parse(const kxString& text, kxTime& out);
    static kxTime Now();

    bool IsSet() const { return m_seconds >= 0; }
    int GetSeconds() const { return m_seconds; }             // -1 when unset
    std::uint16_t Hour() const;
    std::uint16_t Minute() const;
    std::uint16_t Second() const;
    bool SetHour(std::uint16_t hour);                        // false above 24
    bool SetMinute(std::uint16_t minute);                    // false above 59
    bool SetSecond(std::uint16_t second);                    // false above 59
    bool Set(std::uint16_t hour, std::uint16_t minute, std::uint16_t second);

    double DayFraction() const;
    void SetDayFraction(double fraction);                    // a kxDate value may be passed whole

    kxString HourText(bool pad) const;
    kxString MinuteText(bool pad) const;
    kxString SecondText(bool pad) const;
    kxString ToCompactString() const;                        // HHMMSS
    kxString ToString(bool pad, bool twelveHour, char separator) const;

    // Either unset or equal: true; otherwise |difference| <= tolerance (at most a day), no wrap.
    bool IsWithin(const kxTime& other, int toleranceSeconds) const;

    static const kxString AmText;                            // "am"
    static const kxString PmText;                            // "pm"

private:
    struct Fields {
        unsigned hour, minute, second;
    };
    Fields SecondsToParts(bool* hourBelow24 = nullptr) const;
    void PartsToSeconds(unsigned hour, unsigned minute, unsigned second);
    bool SetField(unsigned Fields::*field, std::uint16_t value, unsigned limit);
    static kxString FieldText(unsigned value, bool pad);

    int m_seconds = -1;
};
