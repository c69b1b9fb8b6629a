// Double clicks from tray activations: two single activations within the double-click time, or a
// double click the tray reports itself; never one single click.
#include "app/desktop/TrayClickSequence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

struct ClickCase {
    const char* name;
    std::vector<int> activationsMs;  // single activations at these times; -1 = a reported double click
    std::vector<bool> completes;
};

class TrayClickSequenceTest : public testing::TestWithParam<ClickCase> {};

TEST_P(TrayClickSequenceTest, DecidesWhichActivationIsADoubleClick)
{
    CTrayClickSequence clicks(400ms);
    const auto start = CTrayClickSequence::Clock::now();
    const ClickCase& c = GetParam();
    for (size_t i = 0; i < c.activationsMs.size(); ++i) {
        const bool completed = c.activationsMs[i] < 0 ? clicks.DoubleClick()
                                                      : clicks.Activation(start + std::chrono::milliseconds(c.activationsMs[i]));
        EXPECT_EQ(completed, c.completes[i]) << "activation " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, TrayClickSequenceTest,
    testing::Values(
        ClickCase{"OneClickDoesNothing", {0}, {false}},
        ClickCase{"TwoQuickActivations", {0, 250}, {false, true}},
        ClickCase{"AtTheLimitStillCounts", {0, 400}, {false, true}},
        ClickCase{"TooSlowStartsAgain", {0, 401, 700}, {false, false, true}},
        ClickCase{"ThreeQuickOnlyOneDouble", {0, 100, 200}, {false, true, false}},
        ClickCase{"ReportedDoubleClickAfterItsDown", {0, -1, 100}, {false, true, false}},
        ClickCase{"ReportedDoubleClickAlone", {-1}, {true}}),
    [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

}  // namespace
