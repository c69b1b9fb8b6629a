// Helpers of the date and time tests: the message a call throws, a date's fields as one text, and
// a local time zone set for one test and put back afterwards.
#pragma once

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "kx/kxDate.h"
#include "kx/kxException.h"

namespace kx_test {

// The kxException message of the call, or "no throw".
inline std::string Thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const kxException& e) {
        return e.GetMessage().Str();
    }
    return "no throw";
}

inline std::string PartsText(const kxDateParts& p)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{p.year}, unsigned{p.month},
                  unsigned{p.day}, unsigned{p.hour}, unsigned{p.minute}, unsigned{p.second},
                  unsigned{p.millisecond});
    return text;
}

inline std::string FieldsOf(const kxDate& date)
{
    kxDateParts parts;
    date.ToParts(parts);
    return PartsText(parts);
}

// Central European rules written out, so the test needs no zone database.
constexpr const char* kSummerTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

}  // namespace kx_test
