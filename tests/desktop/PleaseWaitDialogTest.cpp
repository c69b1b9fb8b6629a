// The message window through the desktop prompts: texts and alignment, the OK mode, the countdown
// that chooses the default, Enter and Escape that never answer, Space that does, the title bar the
// window manager gives it before the main window exists, and what shows while the program sits
// in the tray.
#include "app/desktop/DesktopPrompts.h"
#include "app/desktop/PleaseWaitDialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <algorithm>
#include <thread>

#include "app/MessageCountdown.h"
#include "tests/desktop/DesktopTestSupport.h"
#include "tests/desktop/X11Window.h"

namespace {

using namespace desktop_test;

// Exercises the message window mostly through the desktop prompts, finding it by the name
// "PleaseWait" and its controls by id. A report or question raised on the windows' thread holds
// its caller until it is answered, so what clicks, types or watches is set up first and runs
// inside the prompt's own event loop. Results are copied into locals or members and checked after
// the prompt returns. The fixtures vary the surroundings: a window manager running, a main window
// present, or one that is hidden as in the tray.
wxButton& ButtonOf(wxWindow& dialog, int id) { return *dynamic_cast<wxButton*>(dialog.FindWindow(id)); }
wxStaticText& TextOf(wxWindow& dialog, int id) { return *dynamic_cast<wxStaticText*>(dialog.FindWindow(id)); }

class PromptTest : public DesktopTest {
protected:
    // The flag goes on to the base fixture, which decides whether a window manager runs; only the
    // title bar tests ask for one.
    explicit PromptTest(bool withWindowManager = false) : DesktopTest(withWindowManager) {}
    std::vector<std::string> m_logged;
    CDesktopPrompts m_prompts{[this](const std::string& line) { m_logged.push_back(line); }};
};

// Notes every text the countdown line shows while the prompt is up.
class LineRecorder : public wxTimer {
public:
    // Started before the prompt, the timer keeps firing inside the prompt's loop. At 50 ms it
    // samples a line that stands for about a second many times over, so no text is missed.
    LineRecorder() { Start(50); }
    void Notify() override
    {
        wxTopLevelWindow* dialog = FindTopLevel("PleaseWait");
        if (!dialog) return;
        wxStaticText& line = TextOf(*dialog, CPleaseWaitDlg::kLineId);
        // The marker tells a dialog with its line hidden from no dialog at all, which leaves the
        // list empty.
        const std::string text = line.IsShown() ? line.GetLabel().ToStdString() : "(hidden)";
        // Only changes are kept: a two second countdown gives about forty samples but two entries.
        if (lines.empty() || lines.back() != text) lines.push_back(text);
    }
    std::vector<std::string> lines;
};

struct AlignmentCase {
    size_t length;
    bool centred;
};

class MessageAlignmentTest : public DesktopTest, public testing::WithParamInterface<AlignmentCase> {};

TEST_P(MessageAlignmentTest, LongerThanFortyIsLeftAligned)
{
    auto* dialog = new CPleaseWaitDlg(nullptr, false);
    dialog->SetMessage(std::string(GetParam().length, 'x'));
    wxStaticText& message = TextOf(*dialog, CPleaseWaitDlg::kMessageId);
    // The style is read straight after SetMessage, without showing the dialog, so the alignment
    // must be settled by the length alone.
    EXPECT_EQ((message.GetWindowStyleFlag() & wxALIGN_CENTRE_HORIZONTAL) != 0, GetParam().centred);
    EXPECT_EQ(message.GetLabel(), wxString(GetParam().length, 'x'));
}

// Forty characters are the last centred length and 41 the first left-aligned one; an empty message
// counts as short.
INSTANTIATE_TEST_SUITE_P(Lengths, MessageAlignmentTest,
    testing::Values(AlignmentCase{0, true}, AlignmentCase{40, true}, AlignmentCase{41, false}, AlignmentCase{200, false}));

TEST_F(PromptTest, ReportShowsOneOkButtonAndWaitsForIt)
{
    WhenShown("PleaseWait", [](wxTopLevelWindow& dialog) {
        EXPECT_EQ(TextOf(dialog, CPleaseWaitDlg::kMessageId).GetLabel(), "Failed to start TCP/IP Server(9100)!");
        // The one-button form hides Yes and uses the No button under the label "OK", so a click on
        // kButtonNo ends a report.
        EXPECT_FALSE(ButtonOf(dialog, kButtonYes).IsShown());
        ASSERT_TRUE(ButtonOf(dialog, kButtonNo).IsShown());
        EXPECT_EQ(ButtonOf(dialog, kButtonNo).GetLabel(), "OK");
        EXPECT_FALSE(TextOf(dialog, CPleaseWaitDlg::kLineId).IsShown());
        Click(ButtonOf(dialog, kButtonNo));
    });
    m_prompts.ReportMessage("Failed to start TCP/IP Server(9100)!", true);
    EXPECT_EQ(m_logged, std::vector<std::string>{"Failed to start TCP/IP Server(9100)!"});
}

TEST_F(PromptTest, ReportFromAnotherThreadIsShownByTheWindowsThread)
{
    std::string shown;
    bool onTheWindowsThread = false;
    WhenShown("PleaseWait", [&](wxTopLevelWindow& dialog) {
        onTheWindowsThread = wxIsMainThread();  // where the prompt's loop runs its events
        shown = TextOf(dialog, CPleaseWaitDlg::kMessageId).GetLabel().ToStdString();
        Click(ButtonOf(dialog, kButtonNo));
    });
    // The windows' thread waits in join and runs no events meanwhile, so ReportMessage must hand
    // the text over and return without waiting for the answer; otherwise both threads would stand
    // still. The window appears only once PumpUntil runs the loop.
    std::thread([this] { m_prompts.ReportMessage("The Quendal Processing thread could NOT be started.\r\nThis error is FATAL!", true); })
        .join();
    EXPECT_TRUE(PumpUntil([&] { return !shown.empty(); }));
    // Only line feeds are replaced, so a carriage return left in the label would still fail the
    // comparison: CR LF has to arrive as a single line break.
    std::replace(shown.begin(), shown.end(), '\n', ' ');  // the label's own wrapping and the CR LF alike
    EXPECT_EQ(shown, "The Quendal Processing thread could NOT be started. This error is FATAL!");
    EXPECT_TRUE(onTheWindowsThread);
    EXPECT_EQ(m_logged.size(), 1u);
}

// What the window manager made of the message window, read from the X server as openbox framed
// it: its name and the frame around it; and its close, which only the buttons may answer.
struct TitleBarCase {
    const char* name;
    bool mainWindowExists;
    bool titleBar;
};

class MessageTitleBarTest : public PromptTest, public testing::WithParamInterface<TitleBarCase> {
protected:
    MessageTitleBarTest() : PromptTest(true) {}
};

TEST_P(MessageTitleBarTest, TitleBarOnlyBeforeTheMainWindowExists)
{
    if (GetParam().mainWindowExists) {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Main");
        frame->Show();
        wxTheApp->SetTopWindow(frame);
    }
    // Filled in while the dialog is up and checked after the report returns, when the dialog can
    // no longer be read.
    std::string title, wmName;
    std::vector<long> extents;
    bool closeRefused = false;
    WhenShown("PleaseWait", [&](wxTopLevelWindow& dialog) {
        X11Window window(dialog);
        PumpUntil([&] { return window.Managed(); });
        title = dialog.GetTitle().ToStdString();
        wmName = window.NetWmName();
        extents = window.FrameExtents();
        window.AskWindowManagerToClose();
        // The request goes out through the X server and the window manager and comes back as an
        // event, so the loop gets time to receive it before the dialog is checked.
        PumpFor(200);
        closeRefused = dialog.IsShown() && !dialog.IsBeingDeleted();
        Click(ButtonOf(dialog, kButtonNo));
    });
    m_prompts.ReportMessage("Unable to create Log Directory - logging disabled!", false);
    ASSERT_EQ(extents.size(), 4u) << "openbox never framed the window";
    // The frame extents come as left, right, top, bottom. A title bar makes the top larger than
    // the bottom, whatever the theme's border width; without one the two are equal.
    const long top = extents[2], bottom = extents[3];
    if (GetParam().titleBar) {
        EXPECT_EQ(title, "ZorvikQuendalIP_ZEDU50");
        EXPECT_EQ(wmName, "ZorvikQuendalIP_ZEDU50");
        EXPECT_GT(top, bottom) << "no title bar above the window";
    } else {
        EXPECT_EQ(top, bottom) << "a title bar over the main window";
    }
    EXPECT_TRUE(closeRefused) << "the window manager's close answered the report";
}

INSTANTIATE_TEST_SUITE_P(Owners, MessageTitleBarTest,
    testing::Values(TitleBarCase{"BeforeTheMainWindow", false, true}, TitleBarCase{"OverTheMainWindow", true, false}),
    [](const testing::TestParamInfo<TitleBarCase>& info) { return std::string(info.param.name); });

struct CountdownCase {
    const char* name;
    int defaultAnswer;
    unsigned timeoutMs;
    std::vector<std::string> lines;
};

class CountdownTest : public PromptTest, public testing::WithParamInterface<CountdownCase> {};

TEST_P(CountdownTest, TheTimeOutChoosesTheDefault)
{
    // Built before the question, because AskYesNo returns only when the time is up and the dialog
    // is gone.
    LineRecorder recorder;
    const int answer = m_prompts.AskYesNo("Retry?", GetParam().defaultAnswer, GetParam().timeoutMs);
    EXPECT_EQ(answer, GetParam().defaultAnswer);
    EXPECT_EQ(recorder.lines, GetParam().lines);
}

// Nobody clicks, so the answer can come only from the time out. From 2000 ms the line shows 2 and
// then 1, never 0, and keeps the plural for 1. With 1500 ms the line stays hidden, yet the default
// is still chosen.
INSTANTIATE_TEST_SUITE_P(TimeOuts, CountdownTest,
    testing::Values(
        CountdownCase{"YesAfterTwoSeconds", IDYES, 2000,
                      {"2 seconds until \"Yes\" is automatically selected", "1 seconds until \"Yes\" is automatically selected"}},
        CountdownCase{"NoAfterTwoSeconds", IDNO, 2000,
                      {"2 seconds until \"No\" is automatically selected", "1 seconds until \"No\" is automatically selected"}},
        CountdownCase{"OneTickWithoutALine", IDYES, 1500, {"(hidden)"}}),
    [](const testing::TestParamInfo<CountdownCase>& info) { return std::string(info.param.name); });

TEST_F(PromptTest, EnterAndEscapeDoNotAnswerSpaceOnAButtonDoes)
{
    bool stillOpen = false;
    WhenShown("PleaseWait", [&](wxTopLevelWindow& dialog) {
        wxButton& yes = ButtonOf(dialog, kButtonYes);
        EXPECT_TRUE(yes.IsShown());
        for (const int key : {WXK_RETURN, WXK_NUMPAD_ENTER, WXK_ESCAPE}) TypeKey(yes, key);
        // The lookup by name comes first, so the dialog reference is not touched if a key has
        // closed the window.
        stillOpen = FindTopLevel("PleaseWait") != nullptr && dialog.IsShown();
        // Space goes to No while the default is Yes, so the IDNO expected below can come only from
        // this key.
        TypeKey(ButtonOf(dialog, kButtonNo), WXK_SPACE);
    });
    EXPECT_EQ(m_prompts.AskYesNo("There are Client connections in Process.\rAre you SURE you want to do this?", IDYES),
              IDNO);
    EXPECT_TRUE(stillOpen);
}

class HiddenInTrayTest : public PromptTest {
protected:
    void SetUp() override
    {
        PromptTest::SetUp();
        // Show is not called for this frame, so it is the top window yet not visible.
        m_frame = new wxFrame(nullptr, wxID_ANY, "Main");
        wxTheApp->SetTopWindow(m_frame);  // created and then hidden, as in the tray
    }
    wxFrame* m_frame = nullptr;
};

TEST_F(HiddenInTrayTest, QuestionWithATimeOutStaysHiddenAndTakesItsDefault)
{
    bool everShown = false;
    wxTimer watch;
    // The dialog may exist while hidden, so its visibility is sampled every 50 ms from inside the
    // question's loop, and a single sighting is remembered to the end.
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (wxTopLevelWindow* dialog = FindTopLevel("PleaseWait")) everShown = everShown || dialog->IsShown();
    });
    watch.Start(50);
    EXPECT_EQ(m_prompts.AskYesNo("Retry?", IDNO, 1500), IDNO);
    EXPECT_FALSE(everShown);
}

TEST_F(HiddenInTrayTest, ReportWithoutATimeOutIsShownAnyway)
{
    // With no time out there is no default to fall back on, so a hidden report would wait for
    // ever; it has to appear even while the main window is hidden.
    WhenShown("PleaseWait", [](wxTopLevelWindow& dialog) { Click(ButtonOf(dialog, kButtonNo)); });
    m_prompts.ReportMessage("Configuration not Set! - Use Setup | Merchant Parameters", false);
    // Showing the report must not bring the main window back from the tray.
    EXPECT_FALSE(m_frame->IsShown());
}

TEST_F(HiddenInTrayTest, ProgressDisplayStaysInvisible)
{
    auto progress = m_prompts.CreateProgressDisplay();
    progress->SetMessage("Shutting down Clients...");
    // Gives a delayed showing time to happen before the dialog is found and seen to be hidden.
    PumpFor(100);
    wxTopLevelWindow* dialog = FindTopLevel("PleaseWait");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(PromptTest, ProgressDisplayDisablesTheMainWindowWhileItExists)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Main");
    frame->Show();
    wxTheApp->SetTopWindow(frame);
    {
        // The main window is disabled for as long as this pointer lives. The inner block ends that
        // life, so the check after it sees the window enabled again. Unlike a report, creating the
        // display returns at once, so no click has to be prepared.
        auto progress = m_prompts.CreateProgressDisplay();
        progress->SetMessage("Stopping New Client Connections ...");
        EXPECT_FALSE(frame->IsEnabled());
        wxTopLevelWindow* dialog = FindTopLevel("PleaseWait");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->IsShown());
        // The progress text goes to the message label; this second line holds its own fixed text
        // where a countdown would stand.
        EXPECT_EQ(TextOf(*dialog, CPleaseWaitDlg::kLineId).GetLabel(), "Please Wait . . .");
        EXPECT_FALSE(ButtonOf(*dialog, kButtonYes).IsShown());
        EXPECT_FALSE(ButtonOf(*dialog, kButtonNo).IsShown());
    }
    EXPECT_TRUE(frame->IsEnabled());
}

}  // namespace
