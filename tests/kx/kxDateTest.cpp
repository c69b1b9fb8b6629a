// kxDate: validation messages, calendar queries, every day of years 1 to 9999 through the Julian-day
// conversion and back, day fractions near midnight, arithmetic, and summer time under a zone that
// has it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "kxCaseTable.h"
#include "kxDateSupport.h"

namespace {

using kx_test::FieldsOf;
using kx_test::NumberCase;
using kx_test::TextCase;
using kx_test::Thrown;

// Checks kxDate through two kinds of table rows and a few loop tests. Date narrows plain numbers
// into the constructor's 16-bit fields, ValidateMessage turns a failed construction into its
// message text, and FieldsOf reads a date back through ToParts, so the text rows compare one
// string each. The number rows compare integers, with yes-or-no answers as 1 or 0. The loop tests
// at the end carry dates through Julian day values and time_t and back. The summer-time test
// depends on the process-wide TZ setting, so its zone object has to exist before the first
// conversion.
kxDate Date(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0, unsigned ms = 0)
{
    // The casts wrap before kxDate sees the numbers: 65537 would arrive as 1 and pass as valid, so
    // test values have to stay below 65536.
    return kxDate(static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(mo), static_cast<std::uint16_t>(d),
                  static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s),
                  static_cast<std::uint16_t>(ms));
}

// The date that is built is thrown away; only the failure counts. Valid fields give the text "no
// throw", so good and bad input share one kind of row.
std::string ValidateMessage(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0,
                            unsigned ms = 0)
{
    // Capturing by reference is fine because Thrown runs the lambda before it returns. Thrown
    // catches kxException alone, so an exception of another type would leave this function and
    // fail the test.
    return Thrown([&] { Date(y, mo, d, h, mi, s, ms); });
}

// A default-priority static of another unit reads the month tables while it is built.
const kxDate g_builtAtStart(kxString("Dec 25 2023"), 25);

// The message shows which check fires first: YearCheckedFirst passes year 0, month 13, day 0 and
// hour 99, and the year is the one reported. Month 0 and month 13 fail with different texts, the
// first as a bad enum index and the second as a range error. The day limit follows the leap rule,
// so 29 February passes in 2024 and is refused in 2023 with a limit of 28.
KX_TEXT_TABLE(DateValidation,
    TextCase{"LeapDayOfLeapYear", [] { return ValidateMessage(2024, 2, 29); }, "no throw"},
    TextCase{"LeapDayOfCommonYear", [] { return ValidateMessage(2023, 2, 29); },
             "Invalid day: 29, valid days in Feb: 1 through 28."},
    TextCase{"DayZero", [] { return ValidateMessage(2024, 1, 0); }, "Invalid day: 0, valid days in Jan: 1 through 31."},
    TextCase{"MonthZero", [] { return ValidateMessage(2024, 0, 5); }, "Index (0) is an invalid eMonths enum."},
    TextCase{"MonthThirteen", [] { return ValidateMessage(2024, 13, 5); }, "Invalid month: 13, valid months: 1 through 12."},
    TextCase{"YearZero", [] { return ValidateMessage(0, 1, 1); }, "Year cannot be zero."},
    TextCase{"YearCheckedFirst", [] { return ValidateMessage(0, 13, 0, 99); }, "Year cannot be zero."},
    TextCase{"Hour24", [] { return ValidateMessage(2024, 1, 5, 24); }, "Invalid hour: 24, valid hours: 0 through 23."},
    TextCase{"Minute60", [] { return ValidateMessage(2024, 1, 5, 0, 60); },
             "Invalid minute: 60, valid minutes: 0 through 59."},
    TextCase{"Second60", [] { return ValidateMessage(2024, 1, 5, 0, 0, 60); },
             "Invalid second: 60, valid seconds: 0 through 59."},
    TextCase{"Millisecond1000", [] { return ValidateMessage(2024, 1, 5, 0, 0, 0, 1000); },
             "Invalid millisecond: 1000, valid milliseconds: 0 through 999."},
    TextCase{"DaysInMonthOfBadMonth", [] { return Thrown([] { kxDate::GetDaysInMonth(static_cast<eMonths>(13), false); }); },
             "Index (13) is an invalid eMonths enum."},
    TextCase{"FailedSetterKeepsTheValue",
             [] {
                 // February 2024 has 29 days, so day 30 is refused although it would fit most
                 // other months. The hour of 8 is there to show that the time of day survives too.
                 kxDate d = Date(2024, 2, 10, 8);
                 // The setter runs in a statement of its own, so the fields below are surely read
                 // after the failure.
                 const std::string message = Thrown([&] { d.SetDay(30); });
                 return message + " " + FieldsOf(d);
             },
             "Invalid day: 30, valid days in Feb: 1 through 29. 2024-02-10 08:00:00.000"});

// Weekdays count from 1 for Sunday to 7 for Saturday, and 0 means an unset date. Julian day
// numbers are whole at midnight and the time is the fraction after it, so noon gives 0.5. The week
// rows fit (day of year - 1) / 7 + 1: day 7 gives 1, day 8 gives 2 and day 366 gives 53, where ISO
// 8601 would put 2024-12-31 in week 1. Century is the year rounded down to a hundred, so 1999
// gives 1900. ToNumber packs year * 10000 + month * 100 + day and drops the time.
KX_NUMBER_TABLE(CalendarQueries,
    NumberCase{"DayOfWeekOfSaturday", [] { return Date(2000, 1, 1).DayOfWeek(); }, 7},
    NumberCase{"DayOfWeekOfFriday", [] { return Date(2024, 1, 5, 23, 59).DayOfWeek(); }, 6},
    NumberCase{"DayOfWeekOfSunday", [] { return Date(2024, 1, 7).DayOfWeek(); }, 1},
    NumberCase{"DayOfWeekUnset", [] { return kxDate().DayOfWeek(); }, 0},
    NumberCase{"JulianDayOfYearOne", [] { return static_cast<long long>(Date(1, 1, 1).GetValue()); }, 1721426},
    NumberCase{"JulianDayOf2000", [] { return static_cast<long long>(Date(2000, 1, 1).GetValue()); }, 2451545},
    NumberCase{"NoonIsHalfADay", [] { return std::llround(Date(2000, 1, 1, 12).TimeFraction() * 1000); }, 500},
    NumberCase{"Year1900NotLeap", [] { return kxDate::IsLeapYear(1900u); }, 0},
    NumberCase{"Year2000Leap", [] { return kxDate::IsLeapYear(2000u); }, 1},
    NumberCase{"DaysInYear2000", [] { return Date(2000, 7, 4).DaysInYear(); }, 366},
    NumberCase{"DaysInYear2023", [] { return Date(2023, 7, 4).DaysInYear(); }, 365},
    NumberCase{"DaysInFebruaryLeap", [] { return kxDate::GetDaysInMonth(std::uint16_t{2}, std::uint16_t{2024}); }, 29},
    NumberCase{"DaysInFebruary1900", [] { return kxDate::GetDaysInMonth(std::uint16_t{2}, std::uint16_t{1900}); }, 28},
    NumberCase{"DaysInFebruaryByFlag", [] { return kxDate::GetDaysInMonth(February, true); }, 29},
    NumberCase{"DayOfYearLastOfLeapYear", [] { return Date(2024, 12, 31, 23).DayOfYear(); }, 366},
    NumberCase{"DayOfYearFirstOfMarch", [] { return Date(2024, 3, 1).DayOfYear(); }, 61},
    NumberCase{"WeekOfYearFirstDays", [] { return Date(2024, 1, 7).WeekOfYear(); }, 1},
    NumberCase{"WeekOfYearEighthDay", [] { return Date(2024, 1, 8).WeekOfYear(); }, 2},
    NumberCase{"WeekOfYearLastDay", [] { return Date(2024, 12, 31).WeekOfYear(); }, 53},
    NumberCase{"WeekOfYearUnset", [] { return kxDate().WeekOfYear(); }, 0},
    NumberCase{"Century1999", [] { return Date(1999, 12, 31).Century(); }, 1900},
    NumberCase{"Century2024", [] { return Date(2024, 1, 1).Century(); }, 2000},
    NumberCase{"TwoDigitYear2005", [] { return Date(2005, 6, 1).TwoDigitYear(); }, 5},
    NumberCase{"PreviousYear", [] { return Date(2024, 6, 1).PreviousYear(); }, 2023},
    NumberCase{"NextYear", [] { return Date(2024, 6, 1).NextYear(); }, 2025},
    NumberCase{"UnsetIsWeekday", [] { return kxDate().IsWeekday(); }, 1},
    NumberCase{"UnsetIsNotWeekend", [] { return kxDate().IsWeekend(); }, 0},
    NumberCase{"SaturdayIsWeekend", [] { return Date(2024, 1, 6).IsWeekend(); }, 1},
    NumberCase{"DateOnly", [] { return Date(2024, 1, 6).IsDateOnly(); }, 1},
    NumberCase{"NotDateOnlyWithTime", [] { return Date(2024, 1, 6, 0, 0, 0, 1).IsDateOnly(); }, 0},
    NumberCase{"DaysBetweenIgnoresTimes", [] { return Date(2024, 1, 5, 23, 59).DaysBetween(Date(2024, 1, 6, 0, 1)); }, 1},
    NumberCase{"DaysBetweenWithUnset", [] { return Date(2024, 1, 5).DaysBetween(kxDate()); }, 0},
    NumberCase{"CompareSmaller", [] { return Date(2024, 1, 5).Compare(Date(2024, 1, 5, 0, 0, 0, 1)); }, -1},
    NumberCase{"CompareEqual", [] { return Date(2024, 1, 5).Compare(Date(2024, 1, 5)); }, 0},
    NumberCase{"SecondsOfDay", [] { return Date(2024, 1, 5, 13, 45, 30).SecondsOfDay(); }, 49530},
    NumberCase{"MillisecondsOfDay", [] { return Date(2024, 1, 5, 0, 0, 1, 5).MillisecondsOfDay(); }, 1005},
    NumberCase{"ToNumberDateOnly", [] { return static_cast<long long>(Date(2024, 1, 5, 13).ToNumber()); }, 20240105},
    NumberCase{"IntegerConversion", [] { return static_cast<long long>(static_cast<int>(Date(2024, 1, 5, 13))); },
               20240105},
    NumberCase{"ToNumberUnset", [] { return static_cast<long long>(kxDate().ToNumber()); }, 0},
    NumberCase{"StaticsReadyForEarlyStatics", [] { return static_cast<long long>(g_builtAtStart.ToNumber()); },
               20231225});

// Style 1 is the full name, 2 the three-letter form and 3 a single letter; another number such as
// 9 falls back to the full name. An index outside the range gives an empty text instead of an
// exception, as does formatting an unset date. EndOfYear moves to 31 December and also clears the
// time, so 13:00 becomes 00:00. In the StrFTime row %j is the day of the year, padded to three
// digits: 005.
KX_TEXT_TABLE(DateNamesAndTexts,
    TextCase{"DayNameFull", [] { return kxDate::GetDayName(1, 1).Str(); }, "Sunday"},
    TextCase{"DayNameShort", [] { return kxDate::GetDayName(4, 2).Str(); }, "Wed"},
    TextCase{"DayNameLetter", [] { return kxDate::GetDayName(7, 3).Str(); }, "S"},
    TextCase{"DayNameOtherStyleIsFull", [] { return kxDate::GetDayName(2, 9).Str(); }, "Monday"},
    TextCase{"DayNameOutOfRange", [] { return kxDate::GetDayName(8, 1).Str(); }, ""},
    TextCase{"MonthNameShort", [] { return kxDate::GetMonthName(9, 2).Str(); }, "Sep"},
    TextCase{"MonthNameOutOfRange", [] { return kxDate::GetMonthName(0, 1).Str(); }, ""},
    TextCase{"NamesOfADate", [] { const kxDate d = Date(2024, 1, 5); return (d.DayName(1) + d.MonthName(2)).Str(); },
             "FridayJan"},
    TextCase{"NamesOfUnset", [] { return kxDate().DayName(1).Str(); }, ""},
    TextCase{"Iso8601OfNoon", [] { return kxWipingString(Date(2024, 1, 5, 12).ToIso8601()).Str(); },
             "2024-01-05T12:00:00.000"},
    TextCase{"Iso8601OfUnset", [] { return kxWipingString(kxDate().ToIso8601()).Str(); }, ""},
    TextCase{"ToText", [] { return Date(2024, 1, 5, 13, 45, 30, 123).ToText().Str(); }, "2024-01-05T13:45:30.123"},
    TextCase{"StringFromDate", [] { return kxString(Date(2024, 1, 5, 13, 45, 30, 123)).Str(); },
             "2024-01-05T13:45:30.123"},
    TextCase{"StringAppendsDate", [] { kxString s("at "); s += Date(2024, 1, 5); return s.Str(); },
             "at 2024-01-05T00:00:00.000"},
    TextCase{"StrFTime", [] { return Date(2024, 1, 5, 13, 45, 30).StrFTime(kxString("%Y/%m/%d %H:%M:%S %A %j")).Str(); },
             "2024/01/05 13:45:30 Friday 005"},
    TextCase{"StrFTimeUnset", [] { return kxDate().StrFTime(kxString("%Y")).Str(); }, ""},
    TextCase{"EndOfYear", [] { return FieldsOf(Date(2024, 5, 5, 13).EndOfYear()); }, "2024-12-31 00:00:00.000"},
    TextCase{"EndOfYearUnset", [] { return FieldsOf(kxDate().EndOfYear()); }, "0000-00-00 00:00:00.000"});

// SetTimeFraction replaces the time and keeps the day: 0.5 gives noon, 0 gives midnight, and 1
// leaves the date as it was instead of moving to the next day. The fraction 7 / 86400000 is seven
// milliseconds and has to come back as exactly .007. For -0.25 only the first 13 characters are
// compared, which is "Invalid hour:" without the number that follows. Time arithmetic carries
// across day, month and year ends, so one second before 2024-01-01 is 2023-12-31 23:59:59.
KX_TEXT_TABLE(DateFractionsAndArithmetic,
    TextCase{"HalfDayReadsNoon", [] { kxDate d = Date(2024, 1, 5); d.SetTimeFraction(0.5); return FieldsOf(d); },
             "2024-01-05 12:00:00.000"},
    TextCase{"FractionZeroDropsTime", [] { kxDate d = Date(2024, 1, 5, 9); d.SetTimeFraction(0); return FieldsOf(d); },
             "2024-01-05 00:00:00.000"},
    TextCase{"FractionOneChangesNothing", [] { kxDate d = Date(2024, 1, 5, 9); d.SetTimeFraction(1); return FieldsOf(d); },
             "2024-01-05 09:00:00.000"},
    TextCase{"FractionBelowOneMillisecond",
             [] { kxDate d = Date(2024, 1, 5); d.SetTimeFraction(7.0 / 86400000); return FieldsOf(d); },
             "2024-01-05 00:00:00.007"},
    TextCase{"NegativeFractionFailsOnTheHour",
             [] { kxDate d = Date(2024, 1, 5); return Thrown([&] { d.SetTimeFraction(-0.25); }).substr(0, 13); },
             "Invalid hour:"},
    TextCase{"FractionOnUnsetDoesNothing", [] { kxDate d; d.SetTimeFraction(0.5); return FieldsOf(d); },
             "0000-00-00 00:00:00.000"},
    // Twenty-four single hours end a hair below midnight: the next day, never an hour 24.
    TextCase{"HairBelowMidnightIsTheNextDay",
             [] {
                 kxDate d = Date(2024, 1, 5);
                 // One hour is 1/24 of a day, which has no exact binary form, so repeated
                 // additions gather a rounding error that a single step of a whole day need not
                 // show.
                 for (int i = 0; i < 24; ++i)
                     d.AddHours(1);
                 // The two readings differ on purpose. MillisecondsOfDay rounds up to 86400000,
                 // one more than the last millisecond of a day, while ToParts carries into
                 // midnight of the 6th. Code that uses the millisecond count has to expect this
                 // upper value.
                 return std::to_string(d.MillisecondsOfDay()) + " " + FieldsOf(d);
             },
             "86400000 2024-01-06 00:00:00.000"},
    TextCase{"NinetyMinutesAfter2300", [] { kxDate d = Date(2024, 1, 5, 23); d.AddMinutes(90); return FieldsOf(d); },
             "2024-01-06 00:30:00.000"},
    TextCase{"AddNegativeHoursMovesBack", [] { kxDate d = Date(2024, 1, 5, 10); d.AddHours(-3); return FieldsOf(d); },
             "2024-01-05 07:00:00.000"},
    TextCase{"SubtractSeconds", [] { kxDate d = Date(2024, 1, 1); d.SubtractSeconds(1); return FieldsOf(d); },
             "2023-12-31 23:59:59.000"},
    TextCase{"AddMilliseconds", [] { kxDate d = Date(2024, 2, 28, 23, 59, 59, 999); d.AddMilliseconds(1); return FieldsOf(d); },
             "2024-02-29 00:00:00.000"},
    TextCase{"PlusDays", [] { return FieldsOf(Date(2024, 12, 31, 6) + 1); }, "2025-01-01 06:00:00.000"},
    TextCase{"MinusDays", [] { return FieldsOf(Date(2024, 3, 1) - 1); }, "2024-02-29 00:00:00.000"},
    TextCase{"IncrementAndDecrement", [] { kxDate d = Date(2024, 3, 1); ++d; ++d; --d; return FieldsOf(d); },
             "2024-03-02 00:00:00.000"},
    TextCase{"ArithmeticOnUnsetStaysUnset",
             [] {
                 // An unset date has the value 0. Each step below has to leave it there, since a
                 // change would turn "no date" into a real day near the start of the Julian count.
                 kxDate d;
                 d.AddDays(3);
                 d.AddHours(5);
                 ++d;
                 d = d + 2;
                 d.SetHour(4);
                 // std::to_string prints six decimals, enough to show a slip: a stray SetHour(4)
                 // would read 0.166667 and a stray AddDays(3) would read 3.000000.
                 return std::to_string(d.GetValue());
             },
             "0.000000"},
    TextCase{"SettersReplaceOneField",
             [] {
                 // Each of the seven fields starts with a value of its own, so a setter that
                 // disturbs a neighbour shows. The 31st stays valid because January has 31 days in
                 // both years.
                 kxDate d = Date(2024, 1, 31, 10, 20, 30, 400);
                 d.SetYear(2023);
                 d.SetMinute(59);
                 d.SetMillisecond(5);
                 return FieldsOf(d);
             },
             "2023-01-31 10:59:30.005"});

// Every day of years 1 to 9999 with a time of day that changes from day to day: the Julian day
// grows by one each day and the fields come back exactly.
TEST(DateConversion, EveryDayOfYearsOneTo9999RoundTrips)
{
    // Julian day of 0001-01-01, the same number as in the JulianDayOfYearOne row. From here on it
    // is only counted up, never recomputed from a date, so it checks the conversion independently.
    long long expectedDay = 1721426;
    unsigned failures = 0;
    // The limit of five failures is tested between years only, so a broken conversion still
    // reports the remaining days of the year it is in before the loop ends.
    for (unsigned year = 1; year <= 9999 && failures < 5; ++year) {
        for (unsigned month = 1; month <= 12; ++month) {
            // The month length comes from the library, which ties the two leap rules together: if
            // it gave 28 for a February that the conversion counts as 29, expectedDay would lag
            // behind from 1 March on.
            const unsigned days = kxDate::GetDaysInMonth(static_cast<std::uint16_t>(month), static_cast<std::uint16_t>(year));
            // expectedDay moves with the day but is not reset with it, so it runs on across month
            // and year ends.
            for (unsigned day = 1; day <= days; ++day, ++expectedDay) {
                // The time moves on by 7.919 seconds from one day to the next. As 7919 shares no
                // factor with 86400000, no time of day repeats within the tested range. The
                // product passes 32 bits, so it has to be formed in long long before the remainder
                // is taken.
                const unsigned ms = static_cast<unsigned>((expectedDay * 7919) % 86400000);
                // The first day shows the split: 1721426 * 7919 leaves 67172494 ms, which is 18
                // hours, 39 minutes, 32 seconds and 494 ms. The values have to follow the member
                // order of kxDateParts.
                const kxDateParts parts{static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                                        static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(ms / 3600000),
                                        static_cast<std::uint16_t>(ms / 60000 % 60),
                                        static_cast<std::uint16_t>(ms / 1000 % 60), static_cast<std::uint16_t>(ms % 1000)};
                const kxDate date(parts);
                kxDateParts back;
                date.ToParts(back);
                // The cast cuts off the time of day and leaves the day number. The fields are
                // compared exactly, so ToParts has to round to the nearest millisecond; cutting
                // would lose one wherever the stored fraction lies slightly low.
                if (static_cast<long long>(date.GetValue()) != expectedDay || !(back == parts)) {
                    // ADD_FAILURE does not end the test, so several bad days can be listed and
                    // their pattern seen.
                    ADD_FAILURE() << kx_test::PartsText(parts) << " came back as " << kx_test::PartsText(back);
                    ++failures;
                }
            }
        }
    }
}

TEST(DateConversion, NowAndTodayAgree)
{
    const kxDate now = kxDate::Now();
    const kxDate today = kxDate::Today();
    // This has to hold before the last check means anything, because DaysBetween gives 0 when one
    // of the dates is unset and would pass.
    ASSERT_GT(now.GetValue(), 0);
    EXPECT_TRUE(today.IsDateOnly());
    EXPECT_LE(now.DaysBetween(today), 1);  // midnight may pass between the two calls
}

// Under a zone with summer time, a July noon is 10:00 UTC, and every hour of a year survives the
// trip through time_t; the repeated autumn hour may come back as its twin, an hour apart.
TEST(DateConversion, SummerTimeRoundTripsThroughTimeT)
{
    // Sets the zone before the first conversion and puts the old one back on each way out,
    // including the early return of a failed ASSERT.
    const kx_test::ScopedTimeZone zone(kx_test::kSummerTimeZone);
    time_t july = 0;
    ASSERT_TRUE(Date(2024, 7, 15, 12).ToTimeT(july));
    // 2024-07-15 10:00 UTC: local noon less the two hours of summer time.
    EXPECT_EQ(july, 1721037600);
    time_t january = 0;
    ASSERT_TRUE(Date(2024, 1, 15, 12).ToTimeT(january));
    // 2024-01-15 11:00 UTC. Winter time is one hour ahead, so a fixed offset could not satisfy
    // both this value and the July one.
    EXPECT_EQ(january, 1705316400);
    EXPECT_EQ(Date(2024, 7, 15).TimeZoneName(true).Str(), "CEST");
    EXPECT_EQ(Date(2024, 1, 15).TimeZoneName(false).Str(), "CET");

    const time_t start = 1704067200;  // 2024-01-01 00:00 UTC
    // 2024 is a leap year, so 366 days give 8784 hourly steps, which take in both clock changes.
    for (time_t t = start; t < start + 366 * 86400; t += 3600) {
        const kxDate local(t);
        time_t back = 0;
        ASSERT_TRUE(local.ToTimeT(back)) << t;
        // On 27 October 2024 both 00:00 and 01:00 UTC read 02:00 local time. The date holds only
        // the local fields, so ToTimeT can return just one of the two.
        if (back != t) {
            // The sign is dropped because either twin may be the one chosen.
            EXPECT_EQ(std::llabs(static_cast<long long>(back - t)), 3600) << t;
            // Keeps the exception narrow: an hour's difference is accepted only if both instants
            // show the same local fields, so a plain offset error still fails.
            EXPECT_EQ(FieldsOf(kxDate(back)), FieldsOf(local)) << t;
        }
    }
}

TEST(DateConversion, TimeTFailuresLeaveTheDateUnset)
{
    // -1 is the value the C time functions return on failure, so it gives an unset date and not
    // the last second of 1969.
    EXPECT_EQ(kxDate(static_cast<time_t>(-1)).GetValue(), 0);
    // A recognisable start value, so the check after the call can tell whether a failed conversion
    // wrote to it.
    time_t t = 5;
    EXPECT_FALSE(kxDate().ToTimeT(t));
    EXPECT_EQ(t, 5);
}

}  // namespace
