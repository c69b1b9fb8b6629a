// The logged copy of a request: card data masked in place, everything else as it was.
#include "server/RequestLogMask.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct MaskCase {
    const char* name;
    std::string request;
    std::string logged;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

std::string Fs(std::string text)
{
    for (char& c : text) {
        if (c == '|') c = '\x1C';
    }
    return text;
}

std::vector<MaskCase> Cases()
{
    return {
        {"AcctNoLastItemKeepsLastFour", Fs("TranCode=Sale|AcctNo=6050110000001234"),
         Fs("TranCode=Sale|AcctNo=XXXXXXXXXXXX1234")},
        {"AcctNoBeforeFs", Fs("AcctNo=6050110000001234|Memo=x"), Fs("AcctNo=XXXXXXXXXXXX1234|Memo=x")},
        {"ShortAcctNoUnchanged", Fs("AcctNo=123|Memo=x"), Fs("AcctNo=123|Memo=x")},
        {"Track2KeepsFourBeforeSeparatorAndEquals", Fs("Track2=7001234567890=2512101|X=1"),
         Fs("Track2=XXXXXXXXX7890=XXXXXXX|X=1")},
        {"Track2WithoutSeparatorKeepsLastFour", Fs("Track2=70012345|X=1"), Fs("Track2=XXXX2345|X=1")},
        {"ExpDateAndCvvAllMasked", Fs("ExpDate=1230|CVVData=987"), Fs("ExpDate=XXXX|CVVData=XXX")},
        {"PinBlockMaskedLikeCvv", Fs("PINBlock=A1B2C3D4E5F60718|Memo=m"), Fs("PINBlock=XXXXXXXXXXXXXXXX|Memo=m")},
        {"EveryOccurrence", Fs("CVVData=11|CVVData=2222"), Fs("CVVData=XX|CVVData=XXXX")},
        {"NoCardDataUnchanged", Fs("TStream=Transaction|Memo=AcctNo"), Fs("TStream=Transaction|Memo=AcctNo")},
    };
}

class RequestLogMaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(RequestLogMaskTest, MasksCardDataAndKeepsTheLength)
{
    const MaskCase& c = GetParam();
    const std::string logged = MaskRequestForLog(c.request);
    EXPECT_EQ(logged, c.logged);
    EXPECT_EQ(logged.size(), c.request.size());
}

INSTANTIATE_TEST_SUITE_P(Masking, RequestLogMaskTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

}  // namespace
