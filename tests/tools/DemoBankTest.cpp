// The demo processor's accounts: each method's answer as the server reads it, declines, and the
// cap on the cards it keeps.
#include "tools/DemoBank.h"

#include <gtest/gtest.h>

namespace {

// Builds the smallest envelope the bank can read: the method element must follow "<soap:Body>"
// with nothing between, as the bank looks for the two together. An empty amount leaves the Amount
// element out altogether.
std::string Call(const std::string& method, const std::string& card, const std::string& amount = "")
{
    std::string params = "<CardNumber>" + card + "</CardNumber>";
    if (!amount.empty()) params += "<Amount>" + amount + "</Amount>";
    return "<soap:Envelope><soap:Body><" + method + " xmlns=\"https://localhost/quendal/\">" + params + "</" + method +
           "></soap:Body></soap:Envelope>";
}

// One row: calls made in order on one card, and the exact result element expected from the last,
// written without its AuthorizationCode.
struct BankCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> calls;  // method, amount; the last one is checked
    const char* answer;
};

class DemoBankTest : public testing::TestWithParam<BankCase> {};

TEST_P(DemoBankTest, AnswersFromTheCardsBalance)
{
    // A new bank for each row, so the card starts at 100.00 whatever other rows did.
    CDemoBank bank;
    std::string answer;
    for (const auto& [method, amount] : GetParam().calls) answer = bank.Answer(Call(method, "6050110000001234", amount));
    // The authorisation number counts up: compare without it.
    const auto code = answer.find("<AuthorizationCode>");
    // The 20 is the length of "</AuthorizationCode>", so the cut takes in the closing tag.
    // Declined answers carry no such element and are compared as they are.
    if (code != std::string::npos) answer.erase(code, answer.find("</AuthorizationCode>") + 20 - code);
    EXPECT_EQ(answer, GetParam().answer);
}

// The sums follow from the 100.00 start: 100.00 - 12.34 leaves 87.66, 100.01 is one cent too much,
// and a sale of 40.00 leaves 60.00 to refund. Activation replaces the balance, so 25.00 is
// expected and not 125.00.
const BankCase kBank[] = {
    {"SaleFromTheStartingBalance", {{"Transaction_Sale", "12.34"}},
     "<Transaction_SaleResult><Authorized>True</Authorized><CardAmountUsed>12.34</CardAmountUsed><Balance>87.66</Balance>"
     "</Transaction_SaleResult>"},
    {"SaleBeyondTheBalanceDeclined", {{"Transaction_Sale", "100.01"}},
     "<Transaction_SaleResult><Authorized>False</Authorized><ErrorMsg>Insufficient funds</ErrorMsg><Balance>100.00</Balance>"
     "</Transaction_SaleResult>"},
    {"ActivationSetsTheBalance", {{"Transaction_ActivateCard", "25.00"}, {"Transaction_CardBalance", ""}},
     "<Transaction_CardBalanceResult><Authorized>True</Authorized><Balance>25.00</Balance></Transaction_CardBalanceResult>"},
    {"AddValueAdds", {{"Transaction_AddValue", "5.50"}},
     "<Transaction_AddValueResult><Authorized>True</Authorized><CardAmountUsed>5.50</CardAmountUsed><Balance>105.50</Balance>"
     "</Transaction_AddValueResult>"},
    {"DeactivationRefundsTheRest", {{"Transaction_Sale", "40.00"}, {"Transaction_DeactivateCard", ""}},
     "<Transaction_DeactivateCardResult><Authorized>True</Authorized><Refund>60.00</Refund><Balance>0.00</Balance>"
     "</Transaction_DeactivateCardResult>"},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DemoBankTest, testing::ValuesIn(kBank),
                         [](const testing::TestParamInfo<BankCase>& info) { return std::string(info.param.name); });

TEST(DemoBankLimits, CardsBeyondTheCapAreNotAccepted)
{
    CDemoBank bank;
    // A balance enquiry is enough to open an account, so this fills the bank with cards "0" to
    // "9999".
    for (std::size_t n = 0; n < CDemoBank::kMaxCards; ++n) {
        ASSERT_NE(bank.Answer(Call("Transaction_CardBalance", std::to_string(n))).find("<Authorized>True"), std::string::npos);
    }
    EXPECT_NE(bank.Answer(Call("Transaction_CardBalance", "one-more")).find("card not accepted"), std::string::npos);
    // Card "7" was opened in the loop; the cap applies only to cards not yet known.
    EXPECT_NE(bank.Answer(Call("Transaction_CardBalance", "7")).find("<Authorized>True"), std::string::npos) << "known cards go on";
}

}  // namespace
