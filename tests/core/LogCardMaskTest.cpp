// The card-number mask of every log line: the shapes an account number takes in a line (whole,
// in groups, inside other text, as a track), the test cards of the tools and tests, and the
// numbers it must leave alone (too short or long, failing the Luhn check, times and amounts).
#include "core/LogCardMask.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct MaskCase {
    const char* name;
    std::string line;
    std::string logged;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class LogCardMaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(LogCardMaskTest, KeepsTheLastFourDigitsOfEveryCardNumber)
{
    std::string line = GetParam().line;
    MaskCardNumbers(line);
    EXPECT_EQ(line, GetParam().logged);
}

const MaskCase kCases[] = {
    {"Whole", "4111111111111111", "XXXXXXXXXXXX1111"},
    {"InATracePrefix", "[10:00:01]Request ->[LANE01 4111111111111111] from lane", "[10:00:01]Request ->[LANE01 XXXXXXXXXXXX1111] from lane"},
    {"InsideOtherText", "card5555555555554444,ok", "cardXXXXXXXXXXXX4444,ok"},
    {"InBlankGroups", "pan 4111 1111 1111 1111 end", "pan XXXX XXXX XXXX 1111 end"},
    {"InDashGroups", "5105-1051-0510-5100", "XXXX-XXXX-XXXX-5100"},
    {"AmexGroups", "3782 822463 10005", "XXXX XXXXXX X0005"},
    {"ThirteenDigits", "7001234567890", "XXXXXXXXX7890"},
    {"NineteenDigits", "6011000990139424009", "XXXXXXXXXXXXXXX4009"},
    {"BesideOtherNumbers", "12 4111 1111 1111 1111 7", "12 XXXX XXXX XXXX 1111 7"},
    {"TwoInOneLine", "4111111111111111/5555555555554444", "XXXXXXXXXXXX1111/XXXXXXXXXXXX4444"},
    {"TrackTwo", ";4111111111111111=25121010000000000?", ";XXXXXXXXXXXXXXXX=XXXXXXXXXXXXXXXXX?"},
    {"TrackTwoOfTheTests", "Track2=7001234567890=2512101", "Track2=XXXXXXXXXXXXX=XXXXXXX"},
    {"TrackTwoFailingLuhn", "6050110000001234=2512", "XXXXXXXXXXXXXXXX=XXXX"},
    {"MaskedByFieldNameAlready", "AcctNo=XXXXXXXXXXXX1111|Track2=XXXXXXXXX7890=XXXXXXX", "AcctNo=XXXXXXXXXXXX1111|Track2=XXXXXXXXX7890=XXXXXXX"},
    // The demo and test cards of tools/ and tests/ carry no Luhn check digit: only their field names mask them.
    {"DemoCardOfTheTools", "6050110000001234", "6050110000001234"},
    {"CardOfTheSecrecyTests", "6050229999998765", "6050229999998765"},
    {"CardOfTheGatewayTests", "6000000000000001", "6000000000000001"},
    {"TwelveDigits", "411111111116", "411111111116"},
    {"TwentyDigits", "41111111111111111113", "41111111111111111113"},
    {"FailsLuhn", "4111111111111112", "4111111111111112"},
    {"TimeAndAmounts", "[23:59:59]Queued:045:000 12.34 2024-01-05 20240105134530", "[23:59:59]Queued:045:000 12.34 2024-01-05 20240105134530"},
    {"DoubleBlankEndsAGroup", "4111 1111  1111 1111", "4111 1111  1111 1111"},
    {"EmptyLine", "", ""},
    // The scan skips text a word of 8 bytes at a time: a number at any offset, after bytes that
    // are digits but for their high bit.
    {"AfterLongText", "abcdefghijklmnopqrstuvw4111111111111111xyz", "abcdefghijklmnopqrstuvwXXXXXXXXXXXX1111xyz"},
    {"AfterBytesAboveAscii", "\xb0\xb1\xb9\xba\xb0\xb1\xb9\xba\xb0 4111111111111111", "\xb0\xb1\xb9\xba\xb0\xb1\xb9\xba\xb0 XXXXXXXXXXXX1111"},
    {"LastByteOfAWord", "abcdefg5555555555554444", "abcdefgXXXXXXXXXXXX4444"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, LogCardMaskTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

}  // namespace
