// kxDate core: the month tables, the Julian-day conversions to and from calendar fields, validation,
// calendar queries, arithmetic, setters and the conversions to and from the C library's time.
#include "kx/kxDate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kx/kxException.h"
#include "kx/kxStaticOrder.h"

namespace {

constexpr double MillisecondsPerDay = 86400000.0;
constexpr double DayPerMillisecond = 1.1574074074074074e-8;  // 1 / 86400000
constexpr std::uint32_t LastMillisecondOfDay = 86399999;       // 23:59:59.999
constexpr long long JulianDayOfYearOne = 1721426;              // 1 January of year 1

const char* const DayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};
const char* const MonthNames[] = {"January", "February", "March", "April", "May", "June",
                                  "July", "August", "September", "October", "November", "December"};

kxString Styled(const char* name, kxNameStyle style)
{
    const kxString full(name);
    if (style == 2)
        return full.Left(3);
    if (style == 3)
        return full.Left(1);
    return full;
}

// Local calendar fields of a C library time; false for a year that the fields cannot hold.
bool PartsFromTm(const std::tm& local, unsigned millisecond, kxDateParts& parts)
{
    const long year = static_cast<long>(local.tm_year) + 1900;
    if (year < 1 || year > 65535)
        return false;
    parts = kxDateParts{};
    parts.year = static_cast<std::uint16_t>(year);
    parts.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    parts.day = static_cast<std::uint16_t>(local.tm_mday);
    parts.hour = static_cast<std::uint16_t>(local.tm_hour);
    parts.minute = static_cast<std::uint16_t>(local.tm_min);
    parts.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // leap second
    parts.millisecond = static_cast<std::uint16_t>(millisecond);
    return true;
}

}  // namespace

// ---- static tables ---------------------------------------------------------------------------
// One unit, one priority: built in this order right after the string constants, before any
// default-priority static, and only read afterwards.

std::vector<std::uint16_t> kxDate::DAYS_IN_MONTH KX_STATIC_ORDER(KX_ORDER_DATES);
std::map<kxString, std::uint16_t> kxDate::MONTHS_BY_ABBREVIATION KX_STATIC_ORDER(KX_ORDER_DATES);
std::map<kxString, std::uint16_t> kxDate::MONTHS_BY_NAME KX_STATIC_ORDER(KX_ORDER_DATES);
const kxString kxDate::AmText KX_STATIC_ORDER(KX_ORDER_DATES)("am");
const kxString kxDate::PmText KX_STATIC_ORDER(KX_ORDER_DATES)("pm");
const kxString kxDate::CreateFailedText KX_STATIC_ORDER(KX_ORDER_DATES) = kxDate::BuildMonthTables();

kxString kxDate::BuildMonthTables()
{
    for (std::uint16_t month = 1; month <= 12; ++month) {
        const kxString name = kxString::ToLower(kxString(MonthNames[month - 1]));
        MONTHS_BY_NAME.emplace(name, month);
        MONTHS_BY_ABBREVIATION.emplace(name.Left(3), month);
    }
    for (std::uint16_t days : {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31})
        DAYS_IN_MONTH.push_back(days);
    return kxString("Failed to properly create an instance of \"kxDate\".");
}

std::uint16_t kxDate::MonthByName(const kxString& lowerCaseName)
{
    auto found = MONTHS_BY_ABBREVIATION.find(lowerCaseName);
    if (found != MONTHS_BY_ABBREVIATION.end())
        return found->second;
    found = MONTHS_BY_NAME.find(lowerCaseName);
    return found != MONTHS_BY_NAME.end() ? found->second : 0;
}

// ---- construction ----------------------------------------------------------------------------

kxDate::kxDate(const time_t& time) { FromTimeT(time); }

kxDate::kxDate(const kxDateParts& parts) { FromParts(parts); }

kxDate::kxDate(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
               std::uint16_t minute, std::uint16_t second, std::uint16_t millisecond)
{
    FromParts(kxDateParts{year, month, day, hour, minute, second, millisecond});
}

kxDate& kxDate::operator=(const kxDate& other)
{
    if (this != &other)
        m_value = other.m_value;
    return *this;
}

kxDate kxDate::Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    kxDateParts parts;
    kxDate date;
    if (localtime_r(&now.tv_sec, &local) != nullptr &&
        PartsFromTm(local, static_cast<unsigned>(now.tv_nsec / 1000000), parts))
        date.FromParts(parts);
    return date;
}

kxDate kxDate::Today()
{
    const time_t now = time(nullptr);
    std::tm local{};
    kxDateParts parts;
    kxDate date;
    if (localtime_r(&now, &local) != nullptr && PartsFromTm(local, 0, parts))
        date.FromParts(kxDateParts{parts.year, parts.month, parts.day, 0, 0, 0, 0});
    return date;
}

// ---- fields and value ------------------------------------------------------------------------

void kxDate::FromParts(const kxDateParts& parts)
{
    Validate(parts);
    const long long m = parts.month >= 3 ? parts.month - 3 : parts.month + 9;
    const long long y = parts.month >= 3 ? parts.year : parts.year - 1;
    const long long c = y / 100;
    const long long r = y - 100 * c;
    const long long jdn = 146097 * c / 4 + 1461 * r / 4 + (153 * m + 2) / 5 + parts.day + 1721119;
    double value = static_cast<double>(jdn);
    if (parts.hour != 0 || parts.minute != 0 || parts.second != 0 || parts.millisecond != 0) {
        const long long ms = parts.hour * 3600000LL + parts.minute * 60000LL + parts.second * 1000LL +
                             parts.millisecond;
        value += static_cast<double>(ms) * DayPerMillisecond;
    }
    m_value = value;
}

void kxDate::ToParts(kxDateParts& parts) const
{
    parts = kxDateParts{};
    if (m_value <= 0)
        return;
    long long j = static_cast<long long>(m_value);
    long long ms = m_value > static_cast<double>(j) ? MillisecondsOfDay() : 0;
    if (ms >= 86400000) {  // within half a millisecond of midnight: the next day begins
        ++j;
        ms -= 86400000;
    }
    const long long t = 4 * j - 6884477;
    const long long a = t / 146097;
    long long d = (t - 146097 * a) / 4;
    const long long b = (4 * d + 3) / 1461;
    d = (4 * d + 3 - 1461 * b + 4) / 4;
    const long long m = (5 * d - 3) / 153;
    parts.day = static_cast<std::uint16_t>((5 * d - 3 - 153 * m + 5) / 5);
    long long year = 100 * a + b;
    if (m < 10) {
        parts.month = static_cast<std::uint16_t>(m + 3);
    } else {
        parts.month = static_cast<std::uint16_t>(m - 9);
        ++year;
    }
    parts.year = static_cast<std::uint16_t>(year);
    parts.hour = static_cast<std::uint16_t>(ms / 3600000);
    parts.minute = static_cast<std::uint16_t>(ms / 1000 % 3600 / 60);
    parts.second = static_cast<std::uint16_t>(ms / 1000 % 60);
    parts.millisecond = static_cast<std::uint16_t>(ms % 1000);
}

void kxDate::Validate(const kxDateParts& parts)
{
    if (parts.year == 0)
        throw kxException("Year cannot be zero.");
    if (parts.month > 12)
        throw kxException("Invalid month: %d, valid months: %d through %d.", parts.month, 1, 12);
    const std::uint16_t days = GetDaysInMonth(parts.month, parts.year);  // throws for month 0
    if (parts.day == 0 || parts.day > days)
        throw kxException("Invalid day: %d, valid days in %s: %d through %d.", parts.day,
                          GetMonthName(parts.month, 2).c_str(), 1, days);
    if (parts.hour > 23)
        throw kxException("Invalid hour: %d, valid hours: %d through %d.", parts.hour, 0, 23);
    if (parts.minute > 59)
        throw kxException("Invalid minute: %d, valid minutes: %d through %d.", parts.minute, 0, 59);
    if (parts.second > 59)
        throw kxException("Invalid second: %d, valid seconds: %d through %d.", parts.second, 0, 59);
    if (parts.millisecond > 999)
        throw kxException("Invalid millisecond: %d, valid milliseconds: %d through %d.",
                          parts.millisecond, 0, 999);
}

namespace {

// The date's calendar fields as the C library's broken-down time (no week day, no summer-time flag).
std::tm CalendarFields(const kxDate& date)
{
    kxDateParts parts;
    date.ToParts(parts);
    std::tm fields{};
    fields.tm_sec = parts.second;
    fields.tm_min = parts.minute;
    fields.tm_hour = parts.hour;
    fields.tm_mday = parts.day;
    fields.tm_mon = parts.month - 1;
    fields.tm_year = parts.year - 1900;
    return fields;
}

}  // namespace

bool kxDate::FromTimeT(const time_t time)
{
    if (time == static_cast<time_t>(-1))
        return false;
    std::tm local{};
    kxDateParts parts;
    if (localtime_r(&time, &local) == nullptr || !PartsFromTm(local, 0, parts))
        return false;
    FromParts(parts);
    return true;
}

bool kxDate::ToTimeT(time_t& time) const
{
    if (m_value <= 0)
        return false;
    std::tm fields = CalendarFields(*this);
    fields.tm_isdst = -1;  // the C library decides whether summer time applies at that moment
    const time_t result = mktime(&fields);
    if (result == static_cast<time_t>(-1))
        return false;
    time = result;
    return true;
}

double kxDate::ToNumber() const
{
    if (m_value <= 0)
        return 0;
    kxDateParts parts;
    ToParts(parts);
    return parts.year * 10000.0 + parts.month * 100.0 + parts.day + TimeFraction();
}

double kxDate::TimeFraction() const { return m_value - std::trunc(m_value); }

int kxDate::SecondsOfDay() const
{
    const double fraction = TimeFraction();
    if (m_value <= 0 || fraction == 0)
        return 0;
    return static_cast<int>(fraction * 86400 + 0.5);
}

int kxDate::MillisecondsOfDay() const
{
    const double fraction = TimeFraction();
    if (m_value <= 0 || fraction == 0)
        return 0;
    return static_cast<int>(fraction * MillisecondsPerDay + 0.5);
}

kxString kxDate::ToText() const { return ToDateString(1, '\0', true); }

kxWipingString kxDate::ToIso8601() const
{
    kxWipingString text;
    if (m_value <= 0)
        return text;
    kxDateParts parts;
    ToParts(parts);
    text.Format("%d-%02d-%02dT%02d:%02d:%02d.%03d", parts.year, parts.month, parts.day, parts.hour,
                parts.minute, parts.second, parts.millisecond);
    return text;
}

kxString kxDate::StrFTime(const kxString& format) const
{
    if (m_value <= 0)
        return kxString();
    try {
        std::tm fields = CalendarFields(*this);
        fields.tm_wday = DayOfWeek() - 1;
        fields.tm_yday = DayOfYear() - 1;
        fields.tm_isdst = 0;
        std::vector<char> buffer(format.GetLength() + 1000u);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // the caller's format is the point
        const std::size_t written = strftime(buffer.data(), buffer.size(), format.c_str(), &fields);
#pragma GCC diagnostic pop
        return kxString(buffer.data(), static_cast<unsigned>(written));
    } catch (...) {
        return kxString();
    }
}

kxString kxDate::TimeZoneName(bool initials) const
{
    time_t time = 0;
    if (m_value <= 0 || !ToTimeT(time))
        return kxString();
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr)
        return kxString();
    char buffer[80];
    const std::size_t written = strftime(buffer, sizeof buffer, "%Z", &local);
    const kxString name(buffer, static_cast<unsigned>(written));
    if (!initials || name.IsEmpty())
        return name;
    std::vector<kxString> pieces;
    name.Split(kxString::SpaceText, pieces, true, false);
    if (pieces.size() < 2)
        return name;  // already an abbreviation, as the zone names of this system are
    kxString result;
    for (const kxString& piece : pieces)
        if (!piece.IsEmpty())
            result += piece.GetAt(0);
    return result;
}

// ---- calendar queries ------------------------------------------------------------------------

int kxDate::DayOfWeek() const
{
    if (m_value <= 0)
        return 0;
    kxDateParts parts;
    ToParts(parts);
    const long long j = static_cast<long long>(kxDate(parts.year, parts.month, parts.day).m_value);
    const long long r = j % 7;
    return r == 6 ? 1 : static_cast<int>(r + 2);
}

bool kxDate::IsWeekend() const
{
    if (m_value == 0)
        return false;
    const int day = DayOfWeek();
    return day == 1 || day == 7;
}

bool kxDate::IsWeekday() const { return !IsWeekend(); }

std::uint16_t kxDate::DayOfYear() const
{
    if (m_value <= 0)
        return 0;
    kxDateParts parts;
    ToParts(parts);
    const kxDate first(parts.year, 1, 1);
    return static_cast<std::uint16_t>(m_value - first.m_value + 1);
}

std::uint16_t kxDate::WeekOfYear() const
{
    const std::uint16_t day = DayOfYear();
    return day == 0 ? 0 : static_cast<std::uint16_t>((day - 1) / 7 + 1);
}

std::uint16_t kxDate::DaysInYear() const
{
    if (m_value <= 0)
        return 0;
    return IsLeapYear() ? 366 : 365;
}

bool kxDate::IsLeapYear() const
{
    if (m_value == 0)
        return false;
    kxDateParts parts;
    ToParts(parts);
    return IsLeapYear(parts.year);
}

bool kxDate::IsLeapYear(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

namespace {
std::uint16_t YearOf(double value, const kxDate& date)
{
    if (value == 0)
        return 0;
    kxDateParts parts;
    date.ToParts(parts);
    return parts.year;
}
}  // namespace

std::uint16_t kxDate::PreviousYear() const
{
    return m_value == 0 ? 0 : static_cast<std::uint16_t>(YearOf(m_value, *this) - 1);
}

std::uint16_t kxDate::NextYear() const
{
    return m_value == 0 ? 0 : static_cast<std::uint16_t>(YearOf(m_value, *this) + 1);
}

std::uint16_t kxDate::TwoDigitYear() const { return YearOf(m_value, *this) % 100; }

std::uint16_t kxDate::Century() const
{
    return static_cast<std::uint16_t>(static_cast<unsigned>(YearOf(m_value, *this) * 0.01) * 100);
}

kxDate kxDate::EndOfYear() const
{
    const std::uint16_t year = YearOf(m_value, *this);
    return year == 0 ? kxDate() : kxDate(year, 12, 31);
}

void kxDate::MoveToEndOfYear() { *this = EndOfYear(); }

bool kxDate::IsDateOnly() const { return m_value > 0 && m_value == std::trunc(m_value); }

std::uint16_t kxDate::GetDaysInMonth(eMonths month, bool leap)
{
    if (month < 1 || month > 12)
        throw kxException("Index (%d) is an invalid eMonths enum.", static_cast<int>(month));
    return static_cast<std::uint16_t>(DAYS_IN_MONTH[month - 1] + (month == 2 && leap ? 1 : 0));
}

std::uint16_t kxDate::GetDaysInMonth(std::uint16_t month, std::uint16_t year)
{
    const std::uint16_t days = GetDaysInMonth(static_cast<eMonths>(month), false);
    return static_cast<std::uint16_t>(days + (days != 0 && month == 2 && IsLeapYear(year) ? 1 : 0));
}

kxString kxDate::GetDayName(int day, kxNameStyle style)
{
    return day >= 1 && day <= 7 ? Styled(DayNames[day - 1], style) : kxString();
}

kxString kxDate::GetMonthName(int month, kxNameStyle style)
{
    return month >= 1 && month <= 12 ? Styled(MonthNames[month - 1], style) : kxString();
}

kxString kxDate::DayName(kxNameStyle style) const
{
    return m_value == 0 ? kxString() : GetDayName(DayOfWeek(), style);
}

kxString kxDate::MonthName(kxNameStyle style) const
{
    if (m_value == 0)
        return kxString();
    kxDateParts parts;
    ToParts(parts);
    return GetMonthName(parts.month, style);
}

// ---- arithmetic and comparison ---------------------------------------------------------------

void kxDate::AddDays(int n)
{
    if (m_value != 0)
        m_value += n;
}

void kxDate::SubtractDays(int n)
{
    if (m_value != 0)
        m_value -= n;
}

kxDate kxDate::operator+(int n) const
{
    kxDate result(*this);
    result.AddDays(n);
    return result;
}

kxDate kxDate::operator-(int n) const
{
    kxDate result(*this);
    result.SubtractDays(n);
    return result;
}

kxDate& kxDate::operator++()
{
    if (m_value > 0)
        m_value += 1;
    return *this;
}

kxDate& kxDate::operator--()
{
    if (m_value > 0)
        m_value -= 1;
    return *this;
}

void kxDate::Shift(int amount, int unitsPerDay, bool forward)
{
    if (amount == 0 || m_value <= 0)
        return;
    double delta = std::fabs(static_cast<double>(amount)) / unitsPerDay;
    if (amount < 0)
        delta = -delta;
    m_value = forward ? m_value + delta : m_value - delta;
}

int kxDate::DaysBetween(const kxDate& other) const
{
    if (m_value == 0 || other.m_value == 0)
        return 0;
    return static_cast<int>(std::fabs(std::trunc(m_value) - std::trunc(other.m_value)));
}

int kxDate::Compare(const kxDate& other) const
{
    if (m_value == other.m_value)
        return 0;
    return m_value < other.m_value ? -1 : 1;
}

// ---- setters ---------------------------------------------------------------------------------

void kxDate::SetField(std::uint16_t kxDateParts::*field, std::uint16_t value)
{
    if (m_value == 0)
        return;
    kxDateParts parts;
    ToParts(parts);
    parts.*field = value;
    FromParts(parts);
}

void kxDate::SetYear(std::uint16_t year) { SetField(&kxDateParts::year, year); }
void kxDate::SetMonth(std::uint16_t month) { SetField(&kxDateParts::month, month); }
void kxDate::SetDay(std::uint16_t day) { SetField(&kxDateParts::day, day); }
void kxDate::SetHour(std::uint16_t hour) { SetField(&kxDateParts::hour, hour); }
void kxDate::SetMinute(std::uint16_t minute) { SetField(&kxDateParts::minute, minute); }
void kxDate::SetSecond(std::uint16_t second) { SetField(&kxDateParts::second, second); }
void kxDate::SetMillisecond(std::uint16_t millisecond)
{
    SetField(&kxDateParts::millisecond, millisecond);
}

void kxDate::SetTimeFraction(double fraction)
{
    if (m_value == 0 || fraction >= 1)
        return;
    if (fraction == 0) {
        m_value = std::trunc(m_value);
        return;
    }
    // A negative fraction wraps as an unsigned count would and fails validation on the hour. The
    // rounding never leaves the day: within half a millisecond of midnight is 23:59:59.999.
    auto ms = static_cast<std::uint32_t>(static_cast<long long>(fraction * MillisecondsPerDay + 0.5));
    if (fraction > 0 && ms > LastMillisecondOfDay)
        ms = LastMillisecondOfDay;
    kxDateParts parts;
    ToParts(parts);
    parts.hour = static_cast<std::uint16_t>(ms / 3600000);
    parts.minute = static_cast<std::uint16_t>(ms / 1000 % 3600 / 60);
    parts.second = static_cast<std::uint16_t>(ms / 1000 % 60);
    parts.millisecond = static_cast<std::uint16_t>(ms % 1000);
    FromParts(parts);
}
