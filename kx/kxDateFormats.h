// What each numbered date format holds besides the date: the time fields that follow it and whether
// the zone initials end it. Shared by the date writer and the date parser; internal to kx/.
#pragma once

namespace kx_date_formats {

enum class TimeFields { None = 0, Hour = 1, HourMinute = 2, HourMinuteSecond = 3, WithMilliseconds = 4 };

// Formats 30 and 35 carry their time inside the date text and report None here.
inline TimeFields TimeFieldsOf(int format)
{
    int fields = 0;
    if (format == 1)
        fields = 4;
    else if (format >= 2 && format <= 17)
        fields = 3 - (format - 2) % 4;
    else if (format >= 18 && format <= 25)
        fields = 3 - (format - 18) / 2;
    else if (format >= 26 && format <= 29)
        fields = 3 - (format - 26);
    else if (format >= 31 && format <= 34)
        fields = 3 - (format - 31);
    return static_cast<TimeFields>(fields);
}

inline bool EndsWithZone(int format) { return format == 18 || format == 20 || format == 22 || format == 24; }

}  // namespace kx_date_formats
