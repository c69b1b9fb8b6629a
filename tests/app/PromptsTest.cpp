// The message dialog's countdown and buttons as a table, the quiet prompts, and the traffic
// model's stamp, order and trim.
#include <gtest/gtest.h>

#include <thread>

#include "app/MessageCountdown.h"
#include "app/Prompts.h"
#include "app/TrafficModel.h"

namespace {

// Checks the message countdown, the quiet prompts and the traffic model without a window or a real
// timer. Each table row becomes one CountdownTest run, which builds a countdown from a time-out
// and a default answer, compares the button set-up, then plays the timer by calling the tick
// itself. The other tests build fresh objects of their own, and log lines and change notices come
// back through lambdas that write to local variables, so no state passes from one test to the
// next.
struct CountdownCase {
    const char* name;
    unsigned timeoutMs;
    int kind;
    int defaultButton;
    bool yesShown;
    const char* noLabel;
    unsigned interval;
    std::vector<std::string> lines;  // the line before each tick; empty: no countdown line
    int ticksToTimeUp;               // 0: never (no timer)
};

class CountdownTest : public testing::TestWithParam<CountdownCase> {};

TEST_P(CountdownTest, ShowsAndCountsAsTheDialogDoes)
{
    const CountdownCase& c = GetParam();
    CMessageCountdown countdown(c.timeoutMs, c.kind);
    EXPECT_EQ(countdown.DefaultButton(), c.defaultButton);
    EXPECT_EQ(countdown.ShowsYesButton(), c.yesShown);
    EXPECT_EQ(countdown.NoButtonLabel(), c.noLabel);
    EXPECT_EQ(countdown.TimerIntervalMs(), c.interval);
    EXPECT_EQ(countdown.ShowsCountdown(), !c.lines.empty());
    EXPECT_EQ(countdown.DefaultAnswer(), c.kind);
    // A row without a timer has interval 0 and no time-up to wait for, so it ends before the
    // ticking part.
    if (c.ticksToTimeUp == 0) return;
    for (int tick = 1; tick <= c.ticksToTimeUp; ++tick) {
        if (!c.lines.empty()) {
            // The text is read before the tick, so lines[0] shows the full time. With 5000 ms,
            // tick 1 reads "5 seconds", tick 5 reads "1 seconds", and that fifth tick is the one
            // that returns true. A row with lines needs one for each tick, or this index runs past
            // the end.
            EXPECT_EQ(countdown.CountdownText(), c.lines[tick - 1]);
        }
        EXPECT_EQ(countdown.OnTimerTick(), tick == c.ticksToTimeUp) << "tick " << tick;
    }
}

// Whole-second rows tick every 1000 ms and show a line. The 1500 ms row uses the whole time-out as
// its interval, so a single tick ends it and no line is shown.
const CountdownCase kCountdowns[] = {
    {"QuestionYesFiveSeconds", 5000, IDYES, kButtonYes, true, "No", 1000,
     {"5 seconds until \"Yes\" is automatically selected", "4 seconds until \"Yes\" is automatically selected",
      "3 seconds until \"Yes\" is automatically selected", "2 seconds until \"Yes\" is automatically selected",
      "1 seconds until \"Yes\" is automatically selected"},
     5},
    {"QuestionNoTwoSeconds", 2000, IDNO, kButtonNo, true, "No", 1000,
     {"2 seconds until \"No\" is automatically selected", "1 seconds until \"No\" is automatically selected"}, 2},
    {"ReportThreeSeconds", 3000, IDOK, kButtonNo, false, "OK", 1000,
     {"3 seconds until \"OK\" is automatically selected", "2 seconds until \"OK\" is automatically selected",
      "1 seconds until \"OK\" is automatically selected"},
     3},
    {"OneAndAHalfSecondsNoLineOneTick", 1500, IDYES, kButtonYes, true, "No", 1500, {}, 1},
    {"NoTimeOutWaitsForTheClick", 0, IDOK, kButtonNo, false, "OK", 0, {}, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, CountdownTest, testing::ValuesIn(kCountdowns),
                         [](const testing::TestParamInfo<CountdownCase>& info) { return std::string(info.param.name); });

TEST(CountdownButtons, ReleasedButtonGivesItsAnswer)
{
    EXPECT_EQ(CMessageCountdown(0, IDOK).AnswerForButton(kButtonNo), IDOK);
    EXPECT_EQ(CMessageCountdown(0, IDYES).AnswerForButton(kButtonNo), IDNO);
    EXPECT_EQ(CMessageCountdown(0, IDNO).AnswerForButton(kButtonYes), IDYES);
    // An answer outside the known ones still gives a text: UNKNOWN, without the quotes that a
    // button name gets.
    EXPECT_EQ(CMessageCountdown(5000, 42).CountdownText(), "5 seconds until UNKNOWN is automatically selected");
}

TEST(MessageAlignment, FortyCharactersCentredFortyOneLeft)
{
    EXPECT_TRUE(IsMessageCentred(std::string(40, 'x')));
    EXPECT_FALSE(IsMessageCentred(std::string(41, 'x')));
}

TEST(QuietPrompts, LogWhenAskedAndTakeTheDefault)
{
    // Declared before the prompts, so it outlives the callback that holds a reference to it.
    std::vector<std::string> log;
    CQuietPrompts prompts([&log](const std::string& line) { log.push_back(line); });
    prompts.ReportMessage("logged", true);
    prompts.ReportMessage("not logged", false);
    EXPECT_EQ(log, (std::vector<std::string>{"logged"}));
    EXPECT_EQ(prompts.AskYesNo("Retry?", IDNO), IDNO);
    EXPECT_EQ(prompts.AskYesNo("Sure?", IDYES), IDYES);
    EXPECT_EQ(log.size(), 1u) << "questions are not logged";
    // Nothing is compared here: the quiet prompts must still hand back a display that can be
    // called, not a null pointer.
    prompts.CreateProgressDisplay()->SetMessage("shown to nobody");
}

TEST(TrafficModel, LinesAreStampedNewestFirstAndTrimmedAtFiftyOne)
{
    CTrafficModel model;
    EXPECT_EQ(model.GetTitle(), kOfflineTitle);
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026 and the stamp
    // reads 12/09/26.
    when.tm_year = 126, when.tm_mon = 11, when.tm_mday = 9, when.tm_hour = 7, when.tm_min = 5, when.tm_sec = 3;
    // With -1, mktime works out daylight saving itself, so 07:05:03 stays the local time in
    // whatever zone the test runs.
    when.tm_isdst = -1;
    const auto stamp = std::chrono::system_clock::from_time_t(std::mktime(&when));
    int changes = 0;
    // The comparison adds 1 or 0, so changes of other kinds are not counted.
    model.AddListener([&changes](CTrafficModel::Change change) { changes += change == CTrafficModel::Change::Lines; });
    for (int n = 1; n <= 50; ++n) model.AddTrafficLine("line " + std::to_string(n), stamp);
    EXPECT_EQ(model.GetLines().size(), 50u);
    EXPECT_EQ(model.GetLines().front(), "[12/09/26 07:05:03] line 50");
    model.AddTrafficLine("line 51", stamp);
    const auto lines = model.GetLines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines.front(), "[12/09/26 07:05:03] line 51");
    EXPECT_EQ(lines.back(), "[12/09/26 07:05:03] line 27");
    // One notice for each added line; the trim does not send a second one.
    EXPECT_EQ(changes, 51);
    EXPECT_EQ(FormatRunningTitle(3, 2, stamp), "  GIFTVexo XML 5.0 (Quendal) #Requests-> 3    #Sockets-> 2     07:05:03");
}

TEST(TrafficModel, ReadersOnOtherThreadsSeeWholeSnapshots)
{
    CTrafficModel model;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const CTrafficModel::Snapshot snapshot = model.GetSnapshot();
            // The limit must hold at whatever moment the snapshot is taken, even while the other
            // thread is adding and trimming.
            ASSERT_LE(snapshot.lines.size(), CTrafficModel::kMaxLines);
        }
    });
    for (int n = 0; n < 2000; ++n) model.AddTrafficLine("traffic");
    // Set before the join, which would otherwise wait forever on the reader's loop.
    done = true;
    reader.join();
    // The revision counts additions, not lines kept, so trimming does not lower it.
    EXPECT_EQ(model.GetSnapshot().revision, 2000u);
}

}  // namespace
