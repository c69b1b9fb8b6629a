// kxTime: the loose reader, setters and their limits, clock texts, the tolerance test, and every
// second of a day carried through a kxDate's day fraction into a kxTime and back.
#include <gtest/gtest.h>

#include "kxCaseTable.h"

#include "kx/kxDate.h"
#include "kx/kxTime.h"

namespace {

using kx_test::NumberCase;
using kx_test::TextCase;

// "true 19:05:00", "false unset": the reader's result and the time it left.
std::string Outcome(bool digits, const kxTime& time)
{
    // An unset time has an empty text, so it is shown as a word to keep it visible in the expected
    // value.
    const std::string shown = time.IsSet() ? time.ToString(true, false, ':').Str() : "unset";
    return std::string(digits ? "true " : "false ") + shown;
}

std::string Read(const char* text)
{
    // Starts unset, so a time in the result can only have come from the reader.
    kxTime time;
    const bool digits = kxTime::Parse(kxString(text), time);
    return Outcome(digits, time);
}

// The same through assignment, which answers as the reader does.
std::string Assigned(const char* text)
{
    // Starts at five seconds past midnight, so "unset" in the result shows that the assignment
    // cleared an earlier value.
    kxTime time(5);
    // This assignment yields the reader's bool and not the time itself, so it cannot be chained
    // like an ordinary one.
    const bool digits = (time = kxString(text));
    return Outcome(digits, time);
}

// The bool and the time answer separate questions: true means digits were found, and the time is
// set only if they make a valid time. "25:00" is therefore true but unset. A pm marker in either
// case adds 12 hours below noon, so 7:05 becomes 19:05 while 12:30 stays. An am marker has no
// effect, so "12:30 am" also stays 12:30. 24:00:00 is the last value accepted.
KX_TEXT_TABLE(TimeReading,
    TextCase{"Separated", [] { return Read("13:45:30"); }, "true 13:45:30"},
    TextCase{"SixDigits", [] { return Read("134530"); }, "true 13:45:30"},
    TextCase{"SingleDigits", [] { return Read("1:2:3"); }, "true 01:02:03"},
    TextCase{"NoSeconds", [] { return Read("13:45"); }, "true 13:45:00"},
    TextCase{"UpperPm", [] { return Read("7:05 PM"); }, "true 19:05:00"},
    TextCase{"LowerPm", [] { return Read("7:05 pm"); }, "true 19:05:00"},
    TextCase{"NoonPmStays", [] { return Read("12:30 pm"); }, "true 12:30:00"},
    TextCase{"AmIsNotRecognised", [] { return Read("12:30 am"); }, "true 12:30:00"},
    TextCase{"HourAbove24", [] { return Read("25:00"); }, "true unset"},
    TextCase{"EndOfDay", [] { return Read("24:00:00"); }, "true 24:00:00"},
    TextCase{"PastEndOfDay", [] { return Read("24:30"); }, "true unset"},
    TextCase{"SpacesInsideFields", [] { return Read(" 9: 5: 1"); }, "true 09:05:01"},
    TextCase{"NoDigits", [] { return Read("noon"); }, "false unset"},
    TextCase{"SpacesOnly", [] { return Read("   "); }, "false unset"},
    TextCase{"Empty", [] { return Read(""); }, "false unset"},
    TextCase{"AssignmentReads", [] { kxTime t(5); t = kxString("10:11:12"); return t.ToString(true, false, ':').Str(); },
             "10:11:12"},
    TextCase{"AssignmentOfNothingUnsets", [] { kxTime t(5); t = kxString("x"); return std::to_string(t.GetSeconds()); },
             "-1"},
    TextCase{"AssignmentTellsMidnight", [] { return Assigned("00:00"); }, "true 00:00:00"},
    TextCase{"AssignmentTellsNoDigits", [] { return Assigned("midnight"); }, "false unset"},
    TextCase{"AssignmentTellsDigitsOutOfRange", [] { return Assigned("25:00"); }, "true unset"});

// Some rows pack a setter's bool and the seconds into one number, with -1 for unset. SetHour(24)
// on 60 seconds is accepted but lands on 24:01:00, past the end, so true and unset give 10 - 1. A
// refused SetMinute keeps the old time, while a refused Set clears it. 86400.5 is unset although
// it would truncate to 86400, so the limit is tested before truncation. 49530 seconds less a tiny
// fraction must round to the millisecond first, or truncation would give 49529.
KX_NUMBER_TABLE(TimeFields,
    NumberCase{"SecondsConstructor", [] { return kxTime(3661).GetSeconds(); }, 3661},
    NumberCase{"SecondsBeyondDayUnset", [] { return kxTime(86401).GetSeconds(); }, -1},
    NumberCase{"NegativeSecondsUnset", [] { return kxTime(-5).GetSeconds(); }, -1},
    NumberCase{"DoubleTruncated", [] { return kxTime(59.9).GetSeconds(); }, 59},
    NumberCase{"DoubleJustAboveMinusOne", [] { return kxTime(-0.5).GetSeconds(); }, 0},
    NumberCase{"DoubleBeyondDayUnset", [] { return kxTime(86400.5).GetSeconds(); }, -1},
    NumberCase{"SetMinute60Refused", [] { kxTime t(3600); return t.SetMinute(60) * 100000 + t.GetSeconds(); }, 3600},
    NumberCase{"SetHourOnUnset", [] { kxTime t; t.SetHour(7); return t.GetSeconds(); }, 7 * 3600},
    NumberCase{"SetHour25Refused", [] { kxTime t; return t.SetHour(25) * 1 + (t.GetSeconds() + 1) * 10; }, 0},
    NumberCase{"SetHour24PastEndUnsets", [] { kxTime t(60); return t.SetHour(24) * 10 + t.GetSeconds(); }, 10 - 1},
    NumberCase{"SetAboveLimits", [] { kxTime t(5); return t.Set(1, 61, 0) * 10 + t.GetSeconds(); }, -1},
    NumberCase{"SetPastEndIsTrueButUnset", [] { kxTime t(5); return t.Set(24, 0, 1) * 10 + t.GetSeconds(); }, 10 - 1},
    NumberCase{"Fields", [] { const kxTime t(13 * 3600 + 5 * 60 + 9); return t.Hour() * 10000 + t.Minute() * 100 + t.Second(); },
               130509},
    NumberCase{"FieldsOfUnset", [] { const kxTime t; return t.Hour() + t.Minute() + t.Second(); }, 0},
    NumberCase{"WithinSameMinute", [] { return kxTime(kxString("10:00:00")).IsWithin(kxTime(kxString("10:00:59")), 60); }, 1},
    NumberCase{"NoWrapAtMidnight", [] { return kxTime(kxString("23:59:30")).IsWithin(kxTime(kxString("00:00:10")), 60); }, 0},
    NumberCase{"WithinUnset", [] { return kxTime(100).IsWithin(kxTime(), 0); }, 1},
    NumberCase{"ToleranceCappedAtADay", [] { return kxTime(0).IsWithin(kxTime(86400), 1000000); }, 1},
    NumberCase{"NoonIsHalfADay", [] { return static_cast<long long>(kxTime(43200).DayFraction() * 1000); }, 500},
    NumberCase{"UnsetFractionIsZero", [] { return static_cast<long long>(kxTime().DayFraction()); }, 0},
    NumberCase{"QuarterDay", [] { kxTime t; t.SetDayFraction(0.25); return t.GetSeconds(); }, 6 * 3600},
    NumberCase{"NoonOfAnyDay", [] { kxTime t; t.SetDayFraction(kxDate(2024, 1, 5, 12).GetValue()); return t.GetSeconds(); },
               43200},
    NumberCase{"WholeDayIsZero", [] { kxTime t(5); t.SetDayFraction(1); return t.GetSeconds(); }, 0},
    NumberCase{"NegativeFractionUnset", [] { kxTime t(5); t.SetDayFraction(-0.1); return t.GetSeconds(); }, -1},
    NumberCase{"RoundedToTheMillisecondFirst", [] { kxTime t; t.SetDayFraction(49530.0 / 86400 - 1e-12); return t.GetSeconds(); },
               49530});

// The two flags ask for padding and for the 12-hour clock. 86400 seconds reads 24:00:00 on the
// 24-hour clock but 12:00:00 pm on the other, where midnight at 0 reads 12:00:00 am. In
// FieldTexts, 3725 seconds is 1:02:05, and "1", the padded "02" and the unpadded "5" join to
// "1025". An unset time gives empty texts throughout.
KX_TEXT_TABLE(TimeTexts,
    TextCase{"Padded24Hour", [] { return kxTime(13 * 3600 + 5 * 60 + 9).ToString(true, false, ':').Str(); }, "13:05:09"},
    TextCase{"Unpadded12Hour", [] { return kxTime(13 * 3600 + 5 * 60 + 9).ToString(false, true, ':').Str(); }, "1:5:9 pm"},
    TextCase{"MidnightOn12Hour", [] { return kxTime(0).ToString(true, true, ':').Str(); }, "12:00:00 am"},
    TextCase{"EndOfDay24Hour", [] { return kxTime(86400).ToString(true, false, ':').Str(); }, "24:00:00"},
    TextCase{"EndOfDay12Hour", [] { return kxTime(86400).ToString(true, true, ':').Str(); }, "12:00:00 pm"},
    TextCase{"Compact", [] { return kxTime(kxString("9:05:01")).ToCompactString().Str(); }, "090501"},
    TextCase{"UnsetTexts", [] { const kxTime t; return (t.ToString(true, false, ':') + t.ToCompactString() + t.HourText(true)).Str(); }, ""},
    TextCase{"FieldTexts", [] { const kxTime t(3725); return (t.HourText(false) + t.MinuteText(true) + t.SecondText(false)).Str(); },
             "1025"},
    TextCase{"StringFromTime", [] { return kxString(kxTime(3725)).Str(); }, "01:02:05"},
    TextCase{"StringAppendsTime", [] { kxString s("at "); s += kxTime(3725); return s.Str(); }, "at 01:02:05"});

// A fraction of a day a hair below 1 is still the last moment of the day: rounding to the
// millisecond never carries a time, or a date, past midnight. Exactly 1 is the end of the day.
constexpr double kMillisecond = 1.0 / 86400000;

std::string TimeOfFraction(double fraction)
{
    // A set starting value makes a call that changes nothing show up as 00:00:05.
    kxTime time(5);
    time.SetDayFraction(fraction);
    return time.IsSet() ? time.ToString(true, false, ':').Str() : "unset";
}

std::string DateOfFraction(std::uint16_t month, std::uint16_t day, double fraction)
{
    // Starting at nine o'clock tells a fraction that was ignored, which leaves 09:00, from one
    // that set midnight.
    kxDate date(2024, month, day, 9);
    date.SetTimeFraction(fraction);
    return kxString(date).Str();
}

// 0.4 ms below 1 would round to the full 86400000 ms, which is the next midnight, so the result is
// held at 23:59:59.999. 1.6 ms below is 86399998.4 ms and rounds normally to .998. Exactly 1
// differs by type: a kxTime drops the whole day and reads 00:00:00, while a kxDate keeps the time
// it had. The New Year's Eve row would show a carry in the day, month and year at once.
KX_TEXT_TABLE(DayFractionsNearMidnight,
    TextCase{"TimeTenthOfANanosecondBelowOne", [] { return TimeOfFraction(1 - 1e-10); }, "23:59:59"},
    TextCase{"TimeWithinHalfAMillisecondOfOne", [] { return TimeOfFraction(1 - 0.4 * kMillisecond); }, "23:59:59"},
    TextCase{"TimeJustOverHalfAMillisecondBelowOne", [] { return TimeOfFraction(1 - 0.6 * kMillisecond); }, "23:59:59"},
    TextCase{"TimeOfExactlyOne", [] { return TimeOfFraction(1); }, "00:00:00"},
    TextCase{"TimeOfADateValueJustBeforeMidnight",
             [] { return TimeOfFraction(kxDate(2024, 1, 5).GetValue() + 1 - 5e-9); }, "23:59:59"},
    TextCase{"DateTenthOfANanosecondBelowOne", [] { return DateOfFraction(1, 5, 1 - 1e-10); }, "2024-01-05T23:59:59.999"},
    TextCase{"DateWithinHalfAMillisecondOfOne", [] { return DateOfFraction(1, 5, 1 - 0.4 * kMillisecond); },
             "2024-01-05T23:59:59.999"},
    TextCase{"DateJustOverHalfAMillisecondBelowOne", [] { return DateOfFraction(1, 5, 1 - 0.6 * kMillisecond); },
             "2024-01-05T23:59:59.999"},
    TextCase{"DateOnNewYearsEveStaysInTheYear", [] { return DateOfFraction(12, 31, 1 - 1e-10); }, "2024-12-31T23:59:59.999"},
    TextCase{"DateStillRoundsBelowTheLastMillisecond", [] { return DateOfFraction(1, 5, 1 - 1.6 * kMillisecond); },
             "2024-01-05T23:59:59.998"},
    TextCase{"DateOfExactlyOneChangesNothing", [] { return DateOfFraction(1, 5, 1); }, "2024-01-05T09:00:00.000"});

// Each second of a day written as a kxDate, its value's fraction read into a kxTime, and the
// kxTime's fraction put back into the date: both ways give the same second.
TEST(TimeAndDate, EverySecondOfADayThroughTheDayFraction)
{
    // Stops the loop after five reports, so one systematic error does not print 86400 of them.
    unsigned failures = 0;
    for (int second = 0; second < 86400 && failures < 5; ++second) {
        // Splits the second count into hour, minute and second: 49530 gives 13, 45 and 30.
        const kxDate date(2024, 1, 5, static_cast<std::uint16_t>(second / 3600),
                          static_cast<std::uint16_t>(second / 60 % 60), static_cast<std::uint16_t>(second % 60));
        kxTime time;
        // The date's value also carries whole days, which SetDayFraction has to drop before it
        // reads the time.
        time.SetDayFraction(date.GetValue());
        // Built on the same day without a time, so the full comparison below also catches a
        // rounding that moved the date.
        kxDate back(2024, 1, 5);
        back.SetTimeFraction(time.DayFraction());
        if (time.GetSeconds() != second || back.SecondsOfDay() != second || back.Compare(date) != 0) {
            ADD_FAILURE() << "second " << second << " read " << time.GetSeconds() << ", back " << back.SecondsOfDay();
            ++failures;
        }
    }
}

TEST(TimeAndDate, NowIsWithinTheDay)
{
    const kxTime now = kxTime::Now();
    EXPECT_TRUE(now.IsSet());
    // Strictly below 86400: a kxTime can hold 24:00:00, but the clock goes from 23:59:59 to 0.
    EXPECT_LT(now.GetSeconds(), 86400);
}

}  // namespace
