// kxTime: seconds since midnight with an unset state; the loose hour:minute:second reader, the
// clock texts, day fractions and the tolerance test, and kxString's construction from a time.
#include "kx/kxTime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "kx/kxStaticOrder.h"
#include "kx/kxStringText.h"

namespace {
// Itself a valid value: the end of the day, 24:00:00.
constexpr int SecondsPerDay = 86400;
constexpr long long kLastMillisecondOfDay = 86399999;
}

// Parse and ToString read these texts, so a static object that parses or prints a time must be
// constructed after them.
const kxString kxTime::AmText KX_STATIC_ORDER(KX_ORDER_TIMES)("am");
const kxString kxTime::PmText KX_STATIC_ORDER(KX_ORDER_TIMES)("pm");

kxTime::kxTime(int seconds) : m_seconds(seconds >= 0 && seconds <= SecondsPerDay ? seconds : -1) {}

// The range is tested as a long, before the cast, so a large value cannot wrap into a valid int.
kxTime::kxTime(long seconds) : kxTime(seconds >= 0 && seconds <= SecondsPerDay ? static_cast<int>(seconds) : -1) {}

// The cast truncates toward zero, so -0.5 becomes 0 while 86400.5 is unset. Not-a-number fails
// both comparisons and is unset too.
kxTime::kxTime(double seconds)
    : m_seconds(seconds > -1 && seconds <= SecondsPerDay ? static_cast<int>(seconds) : -1)
{
}

kxTime::kxTime(const kxString& text) { Parse(text, *this); }

kxTime::kxTime(const char* text) : kxTime(kxString(text)) {}

bool kxTime::operator=(const kxString& text)
{
    // Parse can leave its target untouched, so the old time has to be cleared first.
    m_seconds = -1;
    return Parse(text, *this);
}

// Reads up to three fields; missing ones stay 0. "123456" gives 12, 34, 56, and "9:05 pm" gives 9,
// 5, 0 and then 21:05:00. True means only that a digit was found, so a caller that needs a valid
// time passes an unset one and checks IsSet afterwards.
bool kxTime::Parse(const kxString& text, kxTime& out)
{
    const unsigned length = text.GetLength();
    if (length == 0)
        return false;
    unsigned fields[3] = {0, 0, 0};
    bool anyDigit = false;
    unsigned pos = 0;
    for (unsigned& field : fields) {
        // Up to two digits or spaces; a third one starts the next field, any other character ends
        // this one and is skipped.
        for (unsigned taken = 0; pos < length; ++pos) {
            const char c = text[pos];
            const bool digit = kx_text::IsDigit(c);
            // Tested before the two-character limit so that the colon after "12" is consumed with
            // its field. Otherwise it would end the next field at once and "12:34" would read as
            // 12, 0, 34.
            if (!digit && c != ' ') {
                ++pos;
                break;
            }
            if (taken == 2)
                break;
            ++taken;
            if (digit) {
                field = field * 10 + static_cast<unsigned>(c - '0');
                anyDigit = true;
            }
        }
        if (pos >= length)
            break;
    }
    if (!anyDigit)
        return false;
    // Hours from 12 up are left alone, so 12 pm stays noon.
    if (text.Find(PmText, false) != kxString::npos && fields[0] < 12)
        fields[0] += 12;
    // A 60 carries over: 10:60:60 becomes 11:01:00. Fields beyond these limits leave out as it
    // was, but 24:30 passes them and PartsToSeconds then makes out unset.
    if (fields[0] <= 24 && fields[1] <= 60 && fields[2] <= 60)
        out.PartsToSeconds(fields[0], fields[1], fields[2]);
    return true;
}

kxTime kxTime::Now()
{
    const time_t now = time(nullptr);
    std::tm local{};
    kxTime result;
    // A leap second reported as 60 is held at 59, so 23:59:60 does not become the end of the day.
    // If the conversion fails, the result stays unset.
    if (localtime_r(&now, &local) != nullptr)
        result.PartsToSeconds(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                              static_cast<unsigned>(local.tm_sec > 59 ? 59 : local.tm_sec));
    return result;
}

// ---- fields -----------------------------------------------------------------------------------

kxTime::Fields kxTime::SecondsToParts(bool* hourBelow24) const
{
    // An unset time splits into zeros like midnight, so callers that must tell them apart check
    // IsSet. The end of the day gives hour 24.
    const unsigned seconds = m_seconds < 0 ? 0u : static_cast<unsigned>(m_seconds);
    const Fields fields{seconds / 3600, seconds / 60 % 60, seconds % 60};
    if (hourBelow24 != nullptr)
        *hourBelow24 = fields.hour < 24;
    return fields;
}

void kxTime::PartsToSeconds(unsigned hour, unsigned minute, unsigned second)
{
    const unsigned total = hour * 3600 + minute * 60 + second;
    // Only the sum is checked here; the callers bound the single fields, which also keeps the sum
    // from overflowing.
    m_seconds = total > static_cast<unsigned>(SecondsPerDay) ? -1 : static_cast<int>(total);
}

std::uint16_t kxTime::Hour() const { return static_cast<std::uint16_t>(SecondsToParts().hour); }
std::uint16_t kxTime::Minute() const { return static_cast<std::uint16_t>(SecondsToParts().minute); }
std::uint16_t kxTime::Second() const { return static_cast<std::uint16_t>(SecondsToParts().second); }

// A value above the limit changes nothing. An unset time counts as midnight before the field is
// replaced. Hour 24 fits only with zero minutes and seconds; with others PartsToSeconds unsets the
// time, and the result is still true.
bool kxTime::SetField(unsigned Fields::*field, std::uint16_t value, unsigned limit)
{
    if (value > limit)
        return false;
    if (m_seconds < 0)
        m_seconds = 0;
    Fields fields = SecondsToParts();
    fields.*field = value;
    PartsToSeconds(fields.hour, fields.minute, fields.second);
    return true;
}

bool kxTime::SetHour(std::uint16_t hour) { return SetField(&Fields::hour, hour, 24); }
bool kxTime::SetMinute(std::uint16_t minute) { return SetField(&Fields::minute, minute, 59); }
bool kxTime::SetSecond(std::uint16_t second) { return SetField(&Fields::second, second, 59); }

bool kxTime::Set(std::uint16_t hour, std::uint16_t minute, std::uint16_t second)
{
    // Unlike the single-field setters, a refused call leaves the time unset rather than unchanged.
    m_seconds = -1;
    if (hour > 24 || minute > 60 || second > 60)
        return false;
    PartsToSeconds(hour, minute, second);
    return true;
}

// ---- day fractions ----------------------------------------------------------------------------

double kxTime::DayFraction() const
{
    // The factor is 1/86400, so 43200 gives 0.5. Unset gives 0.0, the same as midnight.
    return m_seconds <= 0 ? 0.0 : m_seconds * 1.1574074074074073e-05;
}

void kxTime::SetDayFraction(double fraction)
{
    m_seconds = -1;
    // Drops the whole days: 45000.75 becomes 0.75, which is 18:00:00. Exactly 1 is not reduced and
    // is handled below.
    if (fraction > 1)
        fraction -= std::trunc(fraction);
    if (!(fraction >= 0))  // negative, or not a number
        return;
    // Rounded to the millisecond first: the double of a whole second is often a hair below it. The
    // rounding stays within the day, so a hair below 1 is 23:59:59; exactly 1 is the day's end, 0.
    if (fraction == 1) {
        m_seconds = 0;
        return;
    }
    // The cap matters for fractions so close to 1 that they round to 86400000, which would
    // otherwise store the end of the day.
    const long long milliseconds = std::min(std::llround(fraction * 86400000.0), kLastMillisecondOfDay);
    m_seconds = static_cast<int>(milliseconds / 1000);
}

// ---- texts ------------------------------------------------------------------------------------

kxString kxTime::FieldText(unsigned value, bool pad)
{
    kxString text = kxString::Formatted("%u", value);
    if (pad && text.GetLength() == 1)
        text.Prepend(kxString::ZeroText);
    return text;
}

kxString kxTime::HourText(bool pad) const { return IsSet() ? FieldText(Hour(), pad) : kxString(); }
kxString kxTime::MinuteText(bool pad) const { return IsSet() ? FieldText(Minute(), pad) : kxString(); }
kxString kxTime::SecondText(bool pad) const { return IsSet() ? FieldText(Second(), pad) : kxString(); }

kxString kxTime::ToCompactString() const
{
    // Two digits per field without separators, a form Parse reads back: "093005" is 09:30:05.
    return IsSet() ? HourText(true) + MinuteText(true) + SecondText(true) : kxString();
}

kxString kxTime::ToString(bool pad, bool twelveHour, char separator) const
{
    if (!IsSet())
        return kxString();
    unsigned hour = Hour();
    const kxString* suffix = nullptr;
    if (twelveHour) {
        // Chosen before the hour is reduced, since 13 becomes 1 and 0 becomes 12.
        suffix = hour > 11 ? &PmText : &AmText;
        if (hour > 12)
            hour -= 12;
        else if (hour == 0)
            hour = 12;
    }
    kxString text = FieldText(hour, pad);
    for (const kxString& field : {MinuteText(pad), SecondText(pad)}) {
        // A NUL separator means none, so the fields run together.
        if (separator != '\0')
            text += separator;
        text += field;
    }
    if (suffix != nullptr) {
        text += kxString::SpaceText;
        text += *suffix;
    }
    return text;
}

bool kxTime::IsWithin(const kxTime& other, int toleranceSeconds) const
{
    // An unset time matches anything, and equal times match even when the tolerance is negative.
    if (!IsSet() || !other.IsSet() || m_seconds == other.m_seconds)
        return true;
    const int tolerance = toleranceSeconds > SecondsPerDay ? SecondsPerDay : toleranceSeconds;
    // Plain distance within one day: 23:59:59 and 00:00:00 are 86399 seconds apart, not 1.
    return std::abs(m_seconds - other.m_seconds) <= tolerance;
}

// An unset time gives an empty string, and appending one below adds nothing.
kxString::kxString(const kxTime& time) : kxString(time.ToString(true, false, ':')) {}

kxString& kxString::operator+=(const kxTime& time) { return *this += time.ToString(true, false, ':'); }
