// kxDate text formats: what each writer gives, what the parser reads and refuses with which message,
// and every date format written and then read back with the same format and with format 0.
#include <gtest/gtest.h>

#include "kxCaseTable.h"
#include "kxDateSupport.h"

#include "kx/kxDateFormats.h"

namespace {

using kx_test::PartsText;
using kx_test::TextCase;
using kx_test::Thrown;

// Checks the texts of kxDate in both directions, first against fixed tables and then by round
// trips. Parsed and Constructed turn either the fields read or the thrown message into one string,
// so successes and failures share a table. The round trips write dates in formats 1 to 35 and
// parse them again: with the same format, where Carried works out which fields survive, and with
// format 0, where kAutomaticCases spells them out. kFriday has a one-digit month and day and an
// afternoon hour, so padding and the choice of clock show in its texts.
const kxDate kFriday(2024, 1, 5, 13, 45, 30, 123);

kxDate At(unsigned hour, unsigned minute, unsigned second = 0)
{
    return kxDate(2024, 1, 5, static_cast<std::uint16_t>(hour), static_cast<std::uint16_t>(minute),
                  static_cast<std::uint16_t>(second));
}

// The fields read, or the message of the failure.
std::string Parsed(const char* text, int format)
{
    // The parts are shown only if nothing was thrown. Text that format 0 cannot recognise does not
    // throw, so it shows as 0000-00-00 00:00:00.000.
    kxDateParts parts;
    const std::string message = Thrown([&] { kxDate::Parse(kxString(text), format, parts); });
    return message == "no throw" ? PartsText(parts) : message;
}

// Goes through the constructor, which also validates: text that fits no format leaves zeros in
// Parsed but fails here because the year is zero. The date is built twice, first to catch a
// message and then, if there was none, to give its fields.
std::string Constructed(const char* text, int format)
{
    const std::string message = Thrown([&] { kx_test::FieldsOf(kxDate(kxString(text), format)); });
    if (message != "no throw")
        return message;
    return kx_test::FieldsOf(kxDate(kxString(text), format));
}

std::string InZone(const char* zone, const std::function<kxString()>& write)
{
    // The zone holds until the function returns, and the text is made before that, so write must
    // do the formatting itself. Formats 18, 30 and 35 put the zone's name in the text and would
    // otherwise vary with the machine.
    const kx_test::ScopedTimeZone scoped(zone);
    return write().Str();
}

// The second argument of ToString picks the 24-hour clock when true. On the 12-hour clock hour 13
// becomes 01 pm, 12 stays 12 pm and 0 becomes 12 am. ToDateString takes no joiner, so format 2
// puts 134530 directly after 01/05/2024; a null joiner does the same in ToString, where 2024-1-5
// and 9:5 make 2024-1-59:5. Padding fills to two digits, the year included: year 7 becomes 07. An
// unset date, date format 36 and time format 9 give an empty string, not an error.
KX_TEXT_TABLE(DateWriting,
    TextCase{"Format5Padded", [] { return kFriday.ToDateString(5, '/', true).Str(); }, "01/05/2024"},
    TextCase{"Format9Unpadded", [] { return kFriday.ToDateString(9, '-', false).Str(); }, "2024-1-5"},
    TextCase{"Format13DayBeforeMonth", [] { return kFriday.ToDateString(13, '.', true).Str(); }, "2024.05.01"},
    TextCase{"Format17", [] { return kFriday.ToDateString(17, '/', true).Str(); }, "05/01/2024"},
    TextCase{"Format25", [] { return kFriday.ToDateString(25, '/', true).Str(); }, "Jan 5 2024"},
    TextCase{"Format29", [] { return kFriday.ToDateString(29, '/', true).Str(); }, "Fri, Jan 5, 2024"},
    TextCase{"Format34", [] { return kFriday.ToDateString(34, '/', true).Str(); }, "Friday, January 5, 2024"},
    TextCase{"Format1", [] { return kFriday.ToDateString(1, '/', false).Str(); }, "2024-01-05T13:45:30.123"},
    TextCase{"Format2TimeFollowsDirectly", [] { return kFriday.ToDateString(2, '/', true).Str(); }, "01/05/2024134530"},
    TextCase{"NoSeparator", [] { return kFriday.ToDateString(6, '\0', true).Str(); }, "20240105134530"},
    TextCase{"PadOnlyBelowTen", [] { return kxDate(7, 3, 4).ToDateString(9, '-', true).Str(); }, "07-03-04"},
    TextCase{"TwelveHourAfternoon", [] { return kFriday.ToString(3, false, '/', ':', " ", true, true).Str(); },
             "01/05/2024 01:45 pm"},
    TextCase{"TwelveHourNoon", [] { return At(12, 10).ToString(3, false, '/', ':', " ", true, true).Str(); },
             "01/05/2024 12:10 pm"},
    TextCase{"TwelveHourMidnight", [] { return At(0, 10).ToString(3, false, '/', ':', " ", true, true).Str(); },
             "01/05/2024 12:10 am"},
    TextCase{"NullJoiner", [] { return At(9, 5).ToString(7, true, '-', ':', nullptr, false, false).Str(); },
             "2024-1-59:5"},
    TextCase{"Format1KeepsItsOwnJoiner", [] { return kFriday.ToString(1, true, '/', '.', " at ", true, true).Str(); },
             "2024-01-05T13:45:30.123"},
    TextCase{"TimeFormat8Unpadded", [] { return At(7, 5).ToTimeString(8, ':', false).Str(); }, "7"},
    TextCase{"TimeFormat8Padded", [] { return At(7, 5).ToTimeString(8, ':', true).Str(); }, "07"},
    TextCase{"TimeFormat1", [] { return kFriday.ToTimeString(1, ':', true).Str(); }, "01:45:30.123 pm"},
    TextCase{"TimeFormat5Unpadded", [] { return kxDate(2024, 1, 5, 3, 4, 5, 6).ToTimeString(5, ':', false).Str(); },
             "3:4:5.6"},
    TextCase{"TimeFormat6WithoutSeparator", [] { return kFriday.ToTimeString(6, '\0', true).Str(); }, "134530"},
    TextCase{"TimeFormat9IsEmpty", [] { return kFriday.ToTimeString(9, ':', true).Str(); }, ""},
    TextCase{"UnsetGivesEmpty", [] { return (kxDate().ToTimeString(6, ':', true) + kxDate().ToDateString(5, '/', true)).Str(); }, ""},
    TextCase{"Format36IsEmpty", [] { return kFriday.ToDateString(36, '/', true).Str(); }, ""},
    TextCase{"Format30NeverPads",
             [] { return InZone("UTC0", [] { return kxDate(2024, 1, 5, 1, 2, 3).ToDateString(30, '/', true); }); },
             "Fri Jan 5 1:2:3 UTC 2024"},
    TextCase{"Format35SummerZone",
             [] { return InZone(kx_test::kSummerTimeZone, [] { return kxDate(2024, 7, 5, 1, 2, 3).ToDateString(35, '/', true); }); },
             "Friday July 5 1:2:3 CEST 2024"},
    TextCase{"Format18EndsWithZone",
             [] { return InZone(kx_test::kSummerTimeZone, [] { return kFriday.ToString(18, true, '/', ':', " ", true, true); }); },
             "Jan 5 2024 13:45:30 CET"});

// Format 0 finds the format itself: 01/02/2024 is read month first, but 13/02/2024 day first,
// since 13 is no month. Numbers must fit 16 bits: 65541 cut to 16 bits would be 5 and pass as a
// day, so it is refused. With bare digits, format 6 takes 14 and refuses 10 or 16, while format 9
// uses the first 8 and ignores the rest. On the 12-hour clock, 12:30:00 am is read as 00:30 and
// 1:30:00 PM as 13:30.
KX_TEXT_TABLE(DateParsing,
    TextCase{"AutoMonthFirstWhenBothFit", [] { return Parsed("01/02/2024", 0); }, "2024-01-02 00:00:00.000"},
    TextCase{"AutoDayFirstWhenMonthCannotBe", [] { return Parsed("13/02/2024", 0); }, "2024-02-13 00:00:00.000"},
    TextCase{"AutoIso", [] { return Parsed("2024-01-05T13:45:30.123", 0); }, "2024-01-05 13:45:30.123"},
    TextCase{"AutoIsoEightDigits", [] { return Parsed("20240105", 0); }, "2024-01-05 00:00:00.000"},
    TextCase{"AutoMonthNameFirst", [] { return Parsed("Jan 5 2024", 0); }, "2024-01-05 00:00:00.000"},
    TextCase{"AutoDayNameFirst", [] { return Parsed("Friday, January 5, 2024", 0); }, "2024-01-05 00:00:00.000"},
    TextCase{"AutoFormat30UnpaddedEarlyHour", [] { return Parsed("Fri Jan 5 1:2:3 CET 2024", 0); }, "2024-01-05 01:02:03.000"},
    TextCase{"AutoNothingFitsLeavesZeros", [] { return Parsed("nothing fits here", 0); }, "0000-00-00 00:00:00.000"},
    TextCase{"SevenCharactersTooShort", [] { return Parsed("1/2/202", 5); }, "Date string too short: \"1/2/202\"."},
    TextCase{"SevenCharactersTooShortForAuto", [] { return Parsed("2024-01", 0); }, "Date string too short: \"2024-01\"."},
    TextCase{"FormatAbove35", [] { return Parsed("01/02/2024", 36); }, "Unknown date format type."},
    TextCase{"NegativeFormat", [] { return Parsed("01/02/2024", -1); }, "Unknown date format type."},
    TextCase{"Format9Separated", [] { return Parsed("2024/1/5", 9); }, "2024-01-05 00:00:00.000"},
    TextCase{"Format9TooMany", [] { return Parsed("2024/1/5 10:00", 9); },
             "Date/Time string contains too many formatting characters: \"2024/1/5 10:00\""},
    TextCase{"Format6TooFew", [] { return Parsed("2024/1/5", 6); },
             "Date/Time string contains too few formatting characters: \"2024/1/5\""},
    TextCase{"Format2MidnightAm", [] { return Parsed("01/05/2024 12:30:00 am", 2); }, "2024-01-05 00:30:00.000"},
    TextCase{"Format2NoonPm", [] { return Parsed("01/05/2024 12:30:00 pm", 2); }, "2024-01-05 12:30:00.000"},
    TextCase{"Format2AfternoonPm", [] { return Parsed("01/05/2024 1:30:00 PM", 2); }, "2024-01-05 13:30:00.000"},
    TextCase{"Format2MarkerAfterOtherCharacter", [] { return Parsed("1/5/2024 1:30:0xpm", 2); }, "2024-01-05 13:30:00.000"},
    TextCase{"Format2MarkerTwice", [] { return Parsed("1/5/2024 1:30:0ppm", 2); },
             "Date/Time string contains an unknown component at the end of the string: \"1/5/2024 1:30:0ppm\"."},
    TextCase{"Format2TrailingNumber", [] { return Parsed("1/5/2024 1:30:00 7pm", 2); },
             "Date/Time string contains an unknown component at the end of the string: \"1/5/2024 1:30:00 7pm\"."},
    TextCase{"Format3MarkerWithoutSeconds", [] { return Parsed("01/05/2024 01:45 pm", 3); }, "2024-01-05 13:45:00.000"},
    TextCase{"Format4MarkerAfterHour", [] { return Parsed("01/05/2024 12 am", 4); }, "2024-01-05 00:00:00.000"},
    TextCase{"Format6FourteenDigits", [] { return Parsed("20240105133000", 6); }, "2024-01-05 13:30:00.000"},
    TextCase{"Format6TenDigits", [] { return Parsed("2024010513", 6); }, "Date/Time string too short: \"2024010513\"."},
    TextCase{"Format6SixteenDigits", [] { return Parsed("2024010513300000", 6); },
             "Date/Time string too long: \"2024010513300000\"."},
    TextCase{"Format9IgnoresDigitsAfterDate", [] { return Parsed("202401051330", 9); }, "2024-01-05 00:00:00.000"},
    TextCase{"Format14DigitsDayFirst", [] { return Parsed("05012024", 17); }, "2024-01-05 00:00:00.000"},
    TextCase{"NumberAbove16BitsRefused", [] { return Parsed("01/65541/2024", 5); },
             "Date string holds a number that is too large: \"01/65541/2024\"."},
    TextCase{"NumberAbove16BitsNotReadAsAnotherDate", [] { return Constructed("01/65541/2024", 0); },
             "Year cannot be zero."},
    TextCase{"Format26", [] { return Parsed("Fri, Jan 5, 2024 13:45:30", 26); }, "2024-01-05 13:45:30.000"},
    TextCase{"Format26TooFewParts", [] { return Parsed("Fri, Jan 5, 2024", 26); },
             "Dates of this format must contain at least three parts. Only 4 parts were found in: \"Fri, Jan 5, 2024\"."},
    TextCase{"MonthPieceFoo", [] { return Parsed("Fri, foo 5, 2024 13:45:30", 26); }, "Invalid month name: \"foo\"."},
    TextCase{"MonthPiece13", [] { return Parsed("Fri, 13 5, 2024 13:45:30", 26); }, "Invalid month name: \"13\"."},
    TextCase{"MonthPiece12", [] { return Parsed("Fri, 12 5, 2024", 29); }, "2024-12-05 00:00:00.000"},
    TextCase{"MonthPieceUpperCase", [] { return Parsed("Thu, DECEMBER 5, 2024", 29); }, "2024-12-05 00:00:00.000"},
    TextCase{"MonthPieceShort", [] { return Parsed("Thu, dec 5, 2024", 29); }, "2024-12-05 00:00:00.000"},
    TextCase{"Format18TimeAndZone", [] { return Parsed("Jan 5 2024 13:45 CET", 18); }, "2024-01-05 13:45:00.000"},
    TextCase{"Format18TwoParts", [] { return Parsed("January 5", 18); },
             "Dates of this format must contain at least three parts. Only 2 parts were found in: \"January 5\"."},
    TextCase{"Format18SixParts", [] { return Parsed("Jan 5 2024 1:2:3 CET x", 18); },
             "Dates of this format must contain at least three parts and no more than five. 6 parts were found in: \"Jan 5 2024 1:2:3 CET x\"."},
    TextCase{"Format30", [] { return Parsed("Fri Jan 5 13:45:30 CET 2024", 30); }, "2024-01-05 13:45:30.000"},
    TextCase{"Format30OwnShortText", [] { return Parsed("Fri Jan 5 1:2:3 CET 2024", 30); }, "2024-01-05 01:02:03.000"},
    TextCase{"Format30ShortAndWrong", [] { return Parsed("Fri Jan 5 1:2:3 2024", 30); },
             "Date string too short: \"Fri Jan 5 1:2:3 2024\"."},
    TextCase{"Format35SevenParts", [] { return Parsed("Friday Jan 5 13:45:30 CET 2024 x", 35); },
             "Dates of this format must contain six parts. 7 parts were found in: \"Friday Jan 5 13:45:30 CET 2024 x\"."},
    TextCase{"Format35TwoTimeParts", [] { return Parsed("Friday January 5 13:45 CET 2024", 35); },
             "Dates of this format must contain three time parts. 2 time parts were found in: \"Friday January 5 13:45 CET 2024\"."},
    TextCase{"IsoMismatchedSeparators", [] { return Parsed("2024/01-05", 1); },
             "Date string does not conform to ISO8601 standard: \"2024/01-05\"."},
    TextCase{"IsoShortTime", [] { return Parsed("2024-01-05T1:2:3", 1); },
             "Date string does not conform to ISO8601 standard: \"2024-01-05T1:2:3\"."},
    TextCase{"IsoNegativeMillisecond", [] { return Parsed("2024-01-05T13:45:30.-12", 1); },
             "Date string does not conform to ISO8601 standard: \"2024-01-05T13:45:30.-12\"."},
    TextCase{"IsoCompact", [] { return Parsed("20240105T134530", 1); }, "2024-01-05 13:45:30.000"},
    TextCase{"ConstructorRethrowsTheMessage", [] { return Constructed("2024/01-05", 1); },
             "Date string does not conform to ISO8601 standard: \"2024/01-05\"."},
    TextCase{"ConstructorValidates", [] { return Constructed("02/30/2024", 5); },
             "Invalid day: 30, valid days in Feb: 1 through 29."},
    TextCase{"ConstructorNothingFits", [] { return Constructed("nothing fits here", 0); }, "Year cannot be zero."});

// The fields a format carries of a date: the date itself and the time fields its row names.
kxDateParts Carried(const kxDate& date, int format)
{
    using kx_date_formats::TimeFields;
    kxDateParts all;
    date.ToParts(all);
    // The time starts at zero because a field the format lacks must be read back as zero, not
    // merely be ignored.
    kxDateParts parts{all.year, all.month, all.day, 0, 0, 0, 0};
    TimeFields fields = kx_date_formats::TimeFieldsOf(format);
    // These two write the time between the day and the zone, so it is counted to the second here
    // whatever TimeFieldsOf gives for them.
    if (format == 30 || format == 35)
        fields = TimeFields::HourMinuteSecond;
    // The comparisons rely on the enumerators rising from None through Hour and HourMinute to
    // HourMinuteSecond. For 13:45:30.123, HourMinute passes the first two and gives 13:45:00.000.
    if (fields >= TimeFields::Hour)
        parts.hour = all.hour;
    if (fields >= TimeFields::HourMinute)
        parts.minute = all.minute;
    if (fields >= TimeFields::HourMinuteSecond)
        parts.second = all.second;
    if (fields == TimeFields::WithMilliseconds)
        parts.millisecond = all.millisecond;
    return parts;
}

// Parses the text with the format that wrote it and compares the fields as one string with what
// that format carries. Both checks are expectations, so after a failed parse the fields are still
// reported and the remaining texts still tried.
void ExpectReadBack(const kxString& text, int format, const kxDate& date)
{
    kxDateParts read;
    const std::string message = Thrown([&] { kxDate::Parse(text, format, read); });
    EXPECT_EQ(message, "no throw") << "format " << format << ": " << text.Str();
    EXPECT_EQ(PartsText(read), PartsText(Carried(date, format))) << "format " << format << ": " << text.Str();
}

class DateFormatRoundTrip : public ::testing::TestWithParam<int> {};

// Written on the 24-hour and the 12-hour clock with separators, and for the numeric formats that
// carry a whole time or none also as bare digits; each text is read back with its own format.
TEST_P(DateFormatRoundTrip, WrittenThenReadBack)
{
    // Zone names are part of some texts; this zone writes CET in winter and CEST in summer, and
    // the dates below fall in both.
    const kx_test::ScopedTimeZone zone(kx_test::kSummerTimeZone);
    const int format = GetParam();
    // The second and third dates sit on the hard hours of the 12-hour clock: 00:07 is written as
    // 12:07 am and noon as 12:00 pm, and they must come back as hours 0 and 12. One-digit fields
    // such as month 7 and second 9 make unpadded texts differ from padded ones.
    const kxDate dates[] = {kFriday, kxDate(2031, 11, 28, 0, 7, 9, 4), kxDate(1999, 7, 1, 12, 0, 59, 999)};
    for (const kxDate& date : dates) {
        ExpectReadBack(date.ToString(format, true, '/', ':', " ", true, true), format, date);
        if (format != 1)  // the reader of format 1 takes only its padded form
            ExpectReadBack(date.ToString(format, true, '-', ':', " ", false, false), format, date);
        const bool numeric = format >= 2 && format <= 17;
        if (numeric)
            ExpectReadBack(date.ToString(format, false, '/', ':', " ", true, true), format, date);
        const auto fields = kx_date_formats::TimeFieldsOf(format);
        // Without separators only the position tells the fields apart, so the text needs a fixed
        // length: 8 digits for a date alone, 14 with a time to the second, as in 20240105134530. A
        // time cut at the hour would give 10 digits, a length that format 6 refuses as too short.
        // Padding stays on for the same reason.
        if (numeric && (fields == kx_date_formats::TimeFields::None ||
                        fields == kx_date_formats::TimeFields::HourMinuteSecond))
            ExpectReadBack(date.ToDateString(format, '\0', true), format, date);
    }
}

// Range leaves out its upper end, so this runs formats 1 to 35. Format 0 writes no text of its own
// to test here, and 36 is refused by the parser.
INSTANTIATE_TEST_SUITE_P(EveryFormat, DateFormatRoundTrip, ::testing::Range(1, 36));

// What format 0 must read back from each format's text of kThursday: the fields the format carries,
// zeros for the time fields it has none of (every format carries a whole date, and only format 1
// the milliseconds). The day is above 12, so that no order of day and month is ambiguous.
const kxDate kThursday(2024, 1, 25, 13, 45, 30, 123);

struct AutomaticCase {
    int format;
    const char* readBack;
};

// These five are kThursday in the layout of PartsText, each dropping one more time field, and must
// change together with that date.
constexpr const char* kWithMilliseconds = "2024-01-25 13:45:30.123";
constexpr const char* kToTheSecond = "2024-01-25 13:45:30.000";
constexpr const char* kToTheMinute = "2024-01-25 13:45:00.000";
constexpr const char* kToTheHour = "2024-01-25 13:00:00.000";
constexpr const char* kDateOnly = "2024-01-25 00:00:00.000";

// The expected texts do not come from Carried, so a wrong result of TimeFieldsOf cannot cancel
// itself out here. Formats 2 to 17 repeat four steps: to the second, minute, hour, then date only.
// Formats 18 to 25 take the same steps in pairs.
const AutomaticCase kAutomaticCases[] = {
    {1, kWithMilliseconds},
    {2, kToTheSecond}, {3, kToTheMinute}, {4, kToTheHour}, {5, kDateOnly},
    {6, kToTheSecond}, {7, kToTheMinute}, {8, kToTheHour}, {9, kDateOnly},
    {10, kToTheSecond}, {11, kToTheMinute}, {12, kToTheHour}, {13, kDateOnly},
    {14, kToTheSecond}, {15, kToTheMinute}, {16, kToTheHour}, {17, kDateOnly},
    {18, kToTheSecond}, {19, kToTheSecond}, {20, kToTheMinute}, {21, kToTheMinute},
    {22, kToTheHour}, {23, kToTheHour}, {24, kDateOnly}, {25, kDateOnly},
    {26, kToTheSecond}, {27, kToTheMinute}, {28, kToTheHour}, {29, kDateOnly},
    {30, kToTheSecond},
    {31, kToTheSecond}, {32, kToTheMinute}, {33, kToTheHour}, {34, kDateOnly},
    {35, kToTheSecond},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of AutomaticCase; without it a failing case would be shown as raw bytes.
void PrintTo(const AutomaticCase& c, std::ostream* os) { *os << "format " << c.format; }

class AutomaticRoundTrip : public ::testing::TestWithParam<AutomaticCase> {};

// The texts the library writes in the format: both clocks and pad flags for the numeric formats,
// and their bare digits where those have a fixed length; the 24-hour clock for the others.
std::vector<kxString> OwnTexts(const kxDate& date, int format)
{
    // Both texts use the 24-hour clock, the first asking for slashes and padding, the second for
    // hyphens and none.
    std::vector<kxString> texts = {date.ToString(format, true, '/', ':', " ", true, true),
                                   date.ToString(format, true, '-', ':', " ", false, false)};
    if (format < 2 || format > 17)
        return texts;
    // Format 3 gives 01.25.2024 01:45 pm here, which must still be read as 13:45 on the 25th.
    texts.push_back(date.ToString(format, false, '.', ':', " ", true, true));
    const auto fields = kx_date_formats::TimeFieldsOf(format);
    if (fields == kx_date_formats::TimeFields::None || fields == kx_date_formats::TimeFields::HourMinuteSecond)
        texts.push_back(date.ToDateString(format, '\0', true));
    return texts;
}

TEST_P(AutomaticRoundTrip, WrittenThenReadBackWithFormatZero)
{
    // Has to be set before OwnTexts runs in the loop header, because the zone's name goes in when
    // the text is written.
    const kx_test::ScopedTimeZone zone(kx_test::kSummerTimeZone);
    const AutomaticCase& c = GetParam();
    for (const kxString& text : OwnTexts(kThursday, c.format)) {
        kxDateParts read;
        const std::string message = Thrown([&] { kxDate::Parse(text, 0, read); });
        EXPECT_EQ(message, "no throw") << text.Str();
        // Needed beside the check for a throw: when format 0 recognises nothing it returns quietly
        // with zeros, and only this comparison shows it.
        EXPECT_EQ(PartsText(read), c.readBack) << text.Str();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, AutomaticRoundTrip, ::testing::ValuesIn(kAutomaticCases),
                         [](const ::testing::TestParamInfo<AutomaticCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ; each format appears once in the table, so its number is
                             // enough, as in Format7.
                             return "Format" + std::to_string(info.param.format);
                         });

}  // namespace
