// The main frame: menus and panes, the close that the view may veto, hiding in the tray when
// minimised with parameter 7 "Y", and the tray's double click that brings it back.
#include "app/desktop/MainFrame.h"

#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "app/desktop/TrayIcon.h"
#include "tests/desktop/DesktopTestSupport.h"
#include "tests/desktop/FakeTray.h"
#include "tests/desktop/X11Window.h"

namespace {

using namespace desktop_test;

// Drives the main frame with events made by the tests and looks at what it shows, hides or
// refuses. Make builds the frame with a close hook that counts its calls and answers with
// m_mayClose, so a test can play a view that vetoes or agrees. Minimising and tray presses are
// handed straight to the event handlers, so their effect can be checked as soon as the helper
// returns. Where parameter 7 or a tray matters, it is set up before Make.
class MainFrameTest : public DesktopTest {
protected:
    CMainFrame& Make()
    {
        MainFrameHooks hooks;
        hooks.mayClose = [this] {
            ++m_closeQuestions;
            return m_mayClose;
        };
        hooks.trayTooltip = "5.00.05-0001";
        m_frame = new CMainFrame(std::move(hooks));
        m_frame->Show();
        // Runs the event loop until the toolkit reports the frame as shown, so that a later check
        // for a hidden frame means something.
        PumpUntil([this] { return m_frame->IsShownOnScreen(); });
        return *m_frame;
    }
    void Minimise()
    {
        // The frame gets the event a window manager would cause, so minimising can be tested
        // without one running.
        wxIconizeEvent event(m_frame->GetId(), true);
        event.SetEventObject(m_frame);
        m_frame->HandleWindowEvent(event);
    }
    void TrayPress(wxEventType type)
    {
        wxTaskBarIconEvent event(type, m_frame->Tray());
        m_frame->Tray()->SafelyProcessEvent(event);
    }

    CMainFrame* m_frame = nullptr;
    bool m_mayClose = false;
    int m_closeQuestions = 0;
};

TEST_F(MainFrameTest, MenusToolbarAndStatusPanes)
{
    CMainFrame& frame = Make();
    wxMenuBar* bar = frame.GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "Setup");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Help");
    EXPECT_EQ(bar->FindItem(wxID_EXIT)->GetItemLabel(), "E&xit");
    EXPECT_EQ(bar->FindItem(CMainFrame::ID_SETUP_PARAMETERS)->GetItemLabel(), "&Setup Information");
    EXPECT_EQ(bar->FindItem(wxID_ABOUT)->GetItemLabel(), "&About");
    wxToolBar* tools = frame.GetToolBar();
    ASSERT_EQ(tools->GetToolsCount(), 3u);
    EXPECT_EQ(tools->GetToolByPos(0)->GetId(), CMainFrame::ID_SETUP_PARAMETERS);
    EXPECT_TRUE(tools->GetToolByPos(1)->IsSeparator());
    EXPECT_EQ(tools->GetToolByPos(2)->GetId(), wxID_ABOUT);
    EXPECT_EQ(tools->GetToolShortHelp(CMainFrame::ID_SETUP_PARAMETERS), "Setup");
    EXPECT_EQ(frame.GetStatusBar()->GetFieldsCount(), 4);
    EXPECT_EQ(frame.GetWindowStyleFlag() & wxCLOSE_BOX, 0);
    EXPECT_TRUE(frame.Tray()->IsIconInstalled());
}

TEST_F(MainFrameTest, ExitAsksTheViewAndAVetoKeepsFrameAndTray)
{
    CMainFrame& frame = Make();
    m_mayClose = false;
    frame.ProcessCommand(wxID_EXIT);
    // A closed frame is deleted later, from the event loop. Without this pause the frame would
    // still be found even if the veto had been ignored.
    PumpFor(100);
    EXPECT_EQ(m_closeQuestions, 1);
    EXPECT_NE(FindTopLevel("MainFrame"), nullptr);
    EXPECT_TRUE(frame.Tray()->IsIconInstalled());

    m_mayClose = true;
    frame.Close();
    // The count can be checked at once because Close asks the hook before it returns; the frame
    // itself disappears only while the loop runs, hence the wait below.
    EXPECT_EQ(m_closeQuestions, 2);
    EXPECT_TRUE(PumpUntil([] { return FindTopLevel("MainFrame") == nullptr; }));
}

// What the window manager is asked for: no close function (the Motif hints that managers read).
// Some show their close button all the same (openbox does); that close takes the close path too.
TEST_F(MainFrameTest, AsksTheWindowManagerForNoClose)
{
    CMainFrame& frame = Make();
    X11Window window(frame);
    PumpUntil([&] { return window.Managed(); });
    const std::vector<long> hints = window.MotifHints();
    ASSERT_GE(hints.size(), 2u);
    // The first hint word says which of the others are valid, the second lists the allowed
    // functions. The "all" bit must be clear as well, since it would bring close in without naming
    // it: 30 passes (30 & 33 is 0), while 1 and 62 fail.
    constexpr long kFunctionsGiven = 1, kFunctionAll = 1, kFunctionClose = 32;
    EXPECT_NE(hints[0] & kFunctionsGiven, 0);
    EXPECT_EQ(hints[1] & (kFunctionAll | kFunctionClose), 0) << "functions " << hints[1];
}

struct TrayCase {
    const char* name;
    const char* parameter7;
    bool trayRunning;
    bool hidden;
};

class MinimiseTest : public MainFrameTest, public testing::WithParamInterface<TrayCase> {};

TEST_P(MinimiseTest, HidesInTheTrayOnlyWithParameterSevenY)
{
    std::unique_ptr<FakeTray> tray;
    // The tray comes before the frame, so the toolkit can find it when the icon is made, and it is
    // held until the test ends.
    if (GetParam().trayRunning) tray = std::make_unique<FakeTray>();
    SetParams({{7, GetParam().parameter7}});
    CMainFrame& frame = Make();
    Minimise();
    EXPECT_EQ(!frame.IsShown(), GetParam().hidden);
}

// Both conditions are needed: with "N", or with no tray running, the frame stays shown as
// minimised. A frame hidden without a tray would leave no icon to bring it back.
INSTANTIATE_TEST_SUITE_P(Parameter7, MinimiseTest,
    testing::Values(TrayCase{"YesHides", "Y", true, true}, TrayCase{"NoStaysMinimised", "N", true, false},
                    TrayCase{"YesWithoutATrayStaysMinimised", "Y", false, false}),
    [](const testing::TestParamInfo<TrayCase>& info) { return std::string(info.param.name); });

TEST_F(MainFrameTest, TrayDoubleClickBringsTheFrameBackSingleClickDoesNot)
{
    FakeTray tray;
    SetParams({{7, "Y"}});
    CMainFrame& frame = Make();
    Minimise();
    ASSERT_FALSE(frame.IsShown());
    TrayPress(wxEVT_TASKBAR_LEFT_DOWN);
    EXPECT_FALSE(frame.IsShown());
    // The right press between the two left ones neither shows the frame nor spoils the pair: the
    // next left press still completes the double click.
    TrayPress(wxEVT_TASKBAR_RIGHT_DOWN);
    EXPECT_FALSE(frame.IsShown());
    TrayPress(wxEVT_TASKBAR_LEFT_DOWN);  // the second activation of a double click
    EXPECT_TRUE(frame.IsShown());
    // Showing alone is not enough, since the frame was minimised before it was hidden and must
    // come back restored.
    EXPECT_FALSE(frame.IsIconized());
}

TEST_F(MainFrameTest, TrayDoubleClickDoesNothingWithParameterSevenN)
{
    SetParams({{7, "N"}});
    CMainFrame& frame = Make();
    // With "N" minimising would not hide the frame, so it is hidden directly; the ready-made
    // double click event then shows that parameter 7 also governs the way back.
    frame.Hide();
    TrayPress(wxEVT_TASKBAR_LEFT_DCLICK);
    EXPECT_FALSE(frame.IsShown());
}

}  // namespace
