// The frame with the real traffic view on fake interfaces: the title offline and then running
// with the counts, traffic from a worker thread appearing in the list, a window that stays alive
// through a slow processor start, the close question on every road out while lanes are connected,
// a setup dialog left without OK, and a program started without any display.
#include "app/desktop/DesktopHost.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "app/LanesFile.h"
#include "app/MessageCountdown.h"
#include "app/ZorvikView.h"
#include "app/desktop/DesktopPrompts.h"
#include "app/desktop/MainFrame.h"
#include "app/desktop/TrafficList.h"
#include "app/desktop/TrayIcon.h"
#include "gateway/ProcessorInterface.h"
#include "tests/desktop/ChildProcess.h"
#include "tests/desktop/DesktopTestSupport.h"
#include "tests/desktop/FakeInterfaces.h"
#include "tests/desktop/X11Window.h"

namespace {

using namespace desktop_test;

// Drives the real view, frame and prompts over fake interfaces, with the tests pumping the
// toolkit's events themselves. SetUp builds the view on m_host, gives the host a close handler
// that asks the view, and shows the frame; a test then calls OnInitialUpdate to start the
// interfaces. m_connections is the shared dial: the fake server reports it as its lane count, and
// telling that server it is going down sets it to 0. Answers to dialogs are armed with WhenShown
// before the step that opens them. The last two tests run the built program as a separate process
// instead.
class DesktopInstanceTest : public DesktopTest {
protected:
    explicit DesktopInstanceTest(bool withWindowManager = false) : DesktopTest(withWindowManager) {}
    void SetUp() override
    {
        DesktopTest::SetUp();
        // The skip in the base class only leaves the base SetUp, so this one has to stop by itself
        // before it builds a window.
        if (IsSkipped()) return;
        SetParams({{1, "TERM0042"}});  // configured, so the interfaces start
        m_view = std::make_unique<CZorvikView>(m_host, m_prompts, FakeInterfaces::QuickOptions(), m_fakes.Parts());
        // Any result but kCloseAgreed, such as No to the question, reaches the host as false and
        // leaves the frame up.
        m_host.SetCloseHandler([this] { return m_view->OnStopInterfaces() == kCloseAgreed; });
        ASSERT_TRUE(m_host.CreateMainWindow(*m_view));
        m_host.ShowMainWindow();
    }
    void TearDown() override
    {
        if (m_host.GetFrame()) {
            // With no lanes left the close asks no question, which nobody would be there to
            // answer.
            m_connections = 0;
            m_host.GetFrame()->Close();
        }
        PumpFor(50);
        // After the frame, because the close above still calls into the view through the close
        // handler.
        m_view.reset();
        DesktopTest::TearDown();
    }
    std::string Title() { return m_host.GetFrame() ? m_host.GetFrame()->GetTitle().ToStdString() : "(gone)"; }
    bool TitleHas(const std::string& part) { return Title().find(part) != std::string::npos; }
    // Sets two lanes before the start, so that a later close has something to ask about. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    void StartRunningWithLanes()
    {
        m_connections = 2;
        m_view->OnInitialUpdate();
        ASSERT_TRUE(PumpUntil([this] { return m_view->GetState() == InterfaceState::Running; }));
    }
    bool Logged(const std::string& line) const
    {
        return std::find(m_logged.begin(), m_logged.end(), line) != m_logged.end();
    }

    // Filled by the callback of m_prompts, so it is declared first and outlives it.
    std::vector<std::string> m_logged;
    CLanesFile m_lanes{kLanesFileName, [](const std::string&) {}};
    CDesktopHost m_host{m_lanes};
    CDesktopPrompts m_prompts{[this](const std::string& line) { m_logged.push_back(line); }};
    FakeInterfaces m_fakes;
    // An alias of the counter inside m_fakes: a write here is what the fake server reports the
    // next time it is asked.
    std::atomic<int>& m_connections = m_fakes.connections;
    // Declared last and so destroyed first, since it was given the host, the prompts and parts
    // that point into m_fakes.
    std::unique_ptr<CZorvikView> m_view;
};

TEST_F(DesktopInstanceTest, TitleIsOfflineThenRunningWithTheCounts)
{
    EXPECT_EQ(Title(), kOfflineTitle);
    m_connections = 3;
    m_view->OnInitialUpdate();
    ASSERT_TRUE(PumpUntil([this] { return TitleHas("#Sockets-> 3"); })) << Title();
    // rfind with position 0 can match only at the very start, so 0 means that the title begins
    // with this text.
    EXPECT_EQ(Title().rfind("  GIFTVexo XML 5.0 (Quendal) #Requests-> 0    #Sockets-> 3     ", 0), 0u) << Title();
    // Nothing announces this change; the view has to notice it at one of its 50 ms status checks.
    m_connections = 1;
    EXPECT_TRUE(PumpUntil([this] { return TitleHas("#Sockets-> 1"); })) << Title();
}

TEST_F(DesktopInstanceTest, TrafficFromAWorkerThreadAppearsNewestFirst)
{
    m_view->OnInitialUpdate();
    ASSERT_TRUE(PumpUntil([this] { return m_view->GetState() == InterfaceState::Running; }));
    ASSERT_NE(m_fakes.events, nullptr);
    // The worker holds its own shared pointer to the sink and has ended before the list is looked
    // at, so both lines reach the list while events are pumped below.
    std::thread worker([events = m_fakes.events] {
        events->OnAuthRequestSent();
        events->OnAuthResponseReceived();
    });
    worker.join();
    CTrafficList& list = *m_host.GetTrafficList();
    ASSERT_TRUE(PumpUntil([&] { return list.GetItemCount() == 2; }));
    const std::vector<std::string> lines = list.Lines();
    // The response was reported second, so newest first puts it at index 0 and the request at 1.
    // Only the ends are compared because a bracketed prefix comes before the text.
    EXPECT_TRUE(lines[0].ends_with("] Auth Response Received from Quendal.")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("] Sending Auth Request to Quendal.")) << lines[1];
    EXPECT_EQ(lines[1].front(), '[');
    EXPECT_EQ(lines, m_view->GetModel().GetLines());
}

TEST_F(DesktopInstanceTest, CloseWithLanesConnectedAsksAndNoKeepsItRunning)
{
    StartRunningWithLanes();
    std::string question;
    // Armed before the command, since the answer has to come from a timer while the question is
    // up.
    WhenShown("PleaseWait", [&](wxTopLevelWindow& dialog) {
        question = dialog.FindWindow(1005)->GetLabel().ToStdString();
        Click(*dialog.FindWindow(kButtonNo));
    });
    m_host.GetFrame()->ProcessCommand(wxID_EXIT);
    // Gives a close that went through in spite of No the time to destroy the frame before the
    // checks below.
    PumpFor(100);
    EXPECT_EQ(question, "There are Client connections in Process.\nAre you SURE you want to do this?");
    ASSERT_NE(m_host.GetFrame(), nullptr);
    EXPECT_EQ(m_view->GetState(), InterfaceState::Running);
    EXPECT_TRUE(m_host.GetFrame()->Tray()->IsIconInstalled());

    WhenShown("PleaseWait", [](wxTopLevelWindow& dialog) { Click(*dialog.FindWindow(kButtonYes)); });
    m_host.RequestClose();
    EXPECT_TRUE(PumpUntil([this] { return m_host.GetFrame() == nullptr; }));
    EXPECT_EQ(m_view->GetState(), InterfaceState::Down);
}

TEST_F(DesktopInstanceTest, SetupOkRestartsTheInterfacesEvenWithLanesConnected)
{
    StartRunningWithLanes();
    ASSERT_EQ(m_fakes.processorStarts, 1);
    WhenShown("Setup GIFTVexo Parameters", [](wxTopLevelWindow& setup) { Click(*setup.FindWindow(wxID_OK)); });
    m_host.GetFrame()->ProcessCommand(CMainFrame::ID_SETUP_PARAMETERS);
    // Running alone would prove nothing, as it held before the restart. The count must also go
    // from 1 to 2, which happens on entry to the fake's Start.
    EXPECT_TRUE(PumpUntil([this] { return m_fakes.processorStarts == 2 && m_view->GetState() == InterfaceState::Running; }));
    EXPECT_TRUE(Logged("Interfaces Stopped."));
}

// A question (Yes shown), not the progress display that shares its window.
bool QuestionShown()
{
    for (wxWindow* window : wxTopLevelWindows) {
        wxWindow* yes = window->GetName() == "PleaseWait" ? window->FindWindow(kButtonYes) : nullptr;
        // A child keeps its own shown flag while its top-level window is hidden, so both flags are
        // needed.
        if (yes && yes->IsShown() && window->IsShown()) return true;
    }
    return false;
}

// What the window did while the processor's start waited at the gate.
struct WhileStarting {
    bool timerTicked = false;
    bool painted = false;
    bool lineShown = false;  // a worker's line, posted from its thread, reached the list
    bool closeHeld = false;  // a close request left the frame up and asked nothing yet
};

// The start is held at the gate while a 20 ms timer probes the window in steps. The first tick at
// the gate notes the paint count, asks for a repaint and sends a worker's line; later ticks wait
// until both have shown; then a close is requested and the gate opened. With 3 paints at the first
// tick, a fourth sets seen.painted.
TEST_F(DesktopInstanceTest, WindowStaysAliveWhileTheProcessorStartIsSlow)
{
    m_connections = 1;
    m_fakes.startGate.limit = std::chrono::seconds(15);  // reached only when the window never gets a turn
    CMainFrame& frame = *m_host.GetFrame();
    wxWindow& bar = *frame.GetStatusBar();
    int paints = 0;
    bar.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        // Lets the status bar's own paint handler run as well; without it the bar would not be
        // drawn.
        event.Skip();
    });
    WhileStarting seen;
    // -1 means that no tick has come at the gate yet; 0 would be a valid paint count.
    int paintsBefore = -1;
    bool closeAsked = false;
    const int probe = m_host.StartTimer(std::chrono::milliseconds(20), [&] {
        if (!m_fakes.startGate.holding) return;
        seen.timerTicked = true;
        if (paintsBefore < 0) {
            paintsBefore = paints;
            bar.Refresh();
            std::thread([events = m_fakes.events] { events->OnAuthRequestSent(); }).join();
            return;
        }
        seen.painted = seen.painted || paints > paintsBefore;
        seen.lineShown = seen.lineShown || m_host.GetTrafficList()->GetItemCount() == 1;
        // The gate stays shut until both signs are seen. If one never comes, the gate runs out at
        // its limit and the flag left false tells which part failed.
        if (closeAsked || !seen.painted || !seen.lineShown) return;
        closeAsked = true;
        frame.Close();  // as a close request (SIGTERM, say) makes it; the window takes no input now
        seen.closeHeld = m_host.GetFrame() != nullptr && !QuestionShown();
        // Opened only after closeHeld is taken, so that check is made while the start still waits.
        m_fakes.startGate.open.Set();
    });
    bool started = false;
    std::string question;
    m_view->SetStartFinishedHandler([&](bool) {
        started = true;
        // The held close is made now, and asks because a lane is connected.
        WhenShown("PleaseWait", [&](wxTopLevelWindow& dialog) {
            question = dialog.FindWindow(1005)->GetLabel().ToStdString();
            Click(*dialog.FindWindow(kButtonNo));
        });
    });
    m_view->OnInitialUpdate();
    // Without a close request there is no question to wait for, so a failed probe ends the wait
    // once the start is over. The 30 seconds leave room for the gate's full 15.
    EXPECT_TRUE(PumpUntil([&] { return started && (!closeAsked || !question.empty()); }, 30000));
    // The probe and the finish handler hold references to locals of this test, so both are taken
    // away before it returns.
    m_host.StopTimer(probe);
    m_view->SetStartFinishedHandler(nullptr);
    EXPECT_TRUE(seen.timerTicked);
    EXPECT_TRUE(seen.painted);
    EXPECT_TRUE(seen.lineShown);
    EXPECT_TRUE(seen.closeHeld);
    EXPECT_EQ(question, "There are Client connections in Process.\nAre you SURE you want to do this?");
    ASSERT_NE(m_host.GetFrame(), nullptr);
    EXPECT_EQ(m_view->GetState(), InterfaceState::Running);
    EXPECT_EQ(m_fakes.processorStarts, 1);
}

// With openbox managing the display, the roads a user takes through the window manager and the
// keyboard, each with lanes connected.
class WindowRoadsTest : public DesktopInstanceTest {
protected:
    // True asks the base fixture for a window manager, so these tests are skipped where none runs.
    WindowRoadsTest() : DesktopInstanceTest(true) {}
};

struct Road {
    // Becomes the last part of the test's name, so it must be unique within its suite and hold
    // only letters and digits.
    const char* name;
    std::function<void(wxTopLevelWindow& window, IShellHost& host)> take;
};

// Real keys go to the window that has the focus, hence the wait until it is active. After 5
// seconds the key is typed anyway, and the test's own check reports the failure.
void PressEscape(wxTopLevelWindow& window, IShellHost&)
{
    PumpUntil([&] { return window.IsActive(); });
    TypeKey(window, WXK_ESCAPE);
}

void PressCtrlQ(wxTopLevelWindow& window, IShellHost&)
{
    PumpUntil([&] { return window.IsActive(); });
    TypeKey(window, 'q', wxMOD_CONTROL);
}

void WindowManagerClose(wxTopLevelWindow& window, IShellHost&)
{
    X11Window managed(window);
    PumpUntil([&] { return managed.Managed(); });  // before that the manager would not hear it
    managed.AskWindowManagerToClose();
}

std::string RoadName(const testing::TestParamInfo<Road>& info) { return info.param.name; }

class SetupRoadTest : public WindowRoadsTest, public testing::WithParamInterface<Road> {};

// The road is taken from the watcher's timer inside the dialog's modal loop, and events are pumped
// there until the dialog hides.
TEST_P(SetupRoadTest, EndsTheSetupAsCancelAndTheLanesKeepTheirSessions)
{
    StartRunningWithLanes();
    bool closed = false;
    WhenShown("Setup GIFTVexo Parameters", [&](wxTopLevelWindow& setup) {
        GetParam().take(setup, m_host);
        closed = PumpUntil([&] { return !setup.IsShown(); });
        // A road that does not work would otherwise leave the modal loop running, and
        // ProcessCommand below would not return.
        if (!closed) dynamic_cast<wxDialog&>(setup).EndModal(wxID_CANCEL);
    });
    m_host.GetFrame()->ProcessCommand(CMainFrame::ID_SETUP_PARAMETERS);  // returns once it closed
    EXPECT_TRUE(closed);
    EXPECT_EQ(m_fakes.processorStarts, 1) << "the interfaces were restarted";
    // This would be 0 had the view told the server that it is going down.
    EXPECT_EQ(m_connections, 2) << "the lanes were told the server is going down";
    EXPECT_EQ(m_view->GetState(), InterfaceState::Running);
    EXPECT_FALSE(Logged("Interfaces Stopped."));
}

INSTANTIATE_TEST_SUITE_P(Roads, SetupRoadTest,
                         testing::Values(Road{"Escape", PressEscape}, Road{"WindowManagerClose", WindowManagerClose}),
                         RoadName);

class ExitRoadTest : public WindowRoadsTest, public testing::WithParamInterface<Road> {};

// Each road out asks first: No keeps everything, then Yes through the same road ends the program.
TEST_P(ExitRoadTest, AsksFirstWhileLanesAreConnected)
{
    StartRunningWithLanes();
    std::vector<std::string> questions;
    // Arms one answer for one question, so it is called again before the second close. The button
    // is copied because the watcher runs after this lambda has returned.
    const auto answerWith = [&](int button) {
        WhenShown("PleaseWait", [&questions, button](wxTopLevelWindow& dialog) {
            questions.push_back(dialog.FindWindow(1005)->GetLabel().ToStdString());
            Click(*dialog.FindWindow(button));
        });
    };
    answerWith(kButtonNo);
    GetParam().take(*m_host.GetFrame(), m_host);
    // A road may only queue its close, as a request through the window manager does, so the
    // question can come after take has returned.
    EXPECT_TRUE(PumpUntil([&] { return questions.size() == 1; }));
    PumpFor(100);
    ASSERT_NE(m_host.GetFrame(), nullptr);
    EXPECT_EQ(m_view->GetState(), InterfaceState::Running);
    EXPECT_EQ(m_connections, 2);
    EXPECT_TRUE(m_host.GetFrame()->Tray()->IsIconInstalled());

    answerWith(kButtonYes);
    GetParam().take(*m_host.GetFrame(), m_host);
    EXPECT_TRUE(PumpUntil([this] { return m_host.GetFrame() == nullptr; }));
    EXPECT_EQ(m_view->GetState(), InterfaceState::Down);
    const std::string asked = "There are Client connections in Process.\nAre you SURE you want to do this?";
    EXPECT_EQ(questions, (std::vector<std::string>{asked, asked}));
}

INSTANTIATE_TEST_SUITE_P(Roads, ExitRoadTest,
    testing::Values(Road{"FileExit", [](wxTopLevelWindow& frame, IShellHost&) { dynamic_cast<wxFrame&>(frame).ProcessCommand(wxID_EXIT); }},
                    Road{"CtrlQ", PressCtrlQ}, Road{"WindowManagerClose", WindowManagerClose},
                    // what SIGTERM, SIGINT and a close held during a start or stop ask for
                    Road{"CloseRequest", [](wxTopLevelWindow&, IShellHost& host) { host.RequestClose(); }}),
    RoadName);

// A plain TEST without the fixture: it opens no window itself and runs the built program with both
// display variables removed, so it also works where the desktop tests are skipped.
TEST(DesktopProgramTest, WithoutADisplayItSaysSoAndEndsWithOne)
{
    core_test::TempFolder folder("desktop_nodisplay");
    // The shell enters the temporary folder first, so files written to the working folder land
    // there, and 2>&1 brings the error output into the pipe.
    const std::string command = "cd '" + folder.Path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                ZORVIK_SERVER_BINARY + "' 2>&1";
    FILE* program = popen(command.c_str(), "r");
    ASSERT_NE(program, nullptr);
    std::string output;
    char buffer[512];
    while (output.size() < 64 * 1024 && std::fgets(buffer, sizeof buffer, program)) output += buffer;
    // pclose waits for the shell, whose status is that of the last command it ran. WEXITSTATUS has
    // a meaning only once WIFEXITED holds.
    const int status = pclose(program);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("No display for the desktop window"), std::string::npos) << output;
}

// The whole program as a desktop instance on the test display: configured, started, running,
// and closed by SIGTERM through the frame's close path.
TEST_F(DesktopTest, ProgramRunsOnTheDisplayAndClosesOnSigterm)
{
    const std::string binary = ZORVIK_SERVER_BINARY;
    core_test::WriteFile("ZorvikServer.conf", "listen_address = 127.0.0.1\nport = 0\n");
    ASSERT_EQ(std::system(("'" + binary + "' params set 1=TERM0042 5=Y >/dev/null 2>&1").c_str()), 0);
    const pid_t program = fork();
    if (program == 0) {
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        // _exit skips the exit handlers and buffered output copied from the test process. When
        // exec fails, 127 reaches the check below that expects 0.
        _exit(127);
    }
    ASSERT_GT(program, 0);
    const auto logHas = [](const std::string& text) {
        // Searches whatever files the folder holds, so their names do not matter. The iterator
        // throws when the folder is missing, which is why the wait below tests for it first.
        for (const auto& entry : std::filesystem::directory_iterator("NORVANE_LOGS"))
            if (core_test::ReadFile(entry.path()).find(text) != std::string::npos) return true;
        return false;
    };
    // Kept instead of asserted: an ASSERT here would return and leave the child running, so the
    // result is checked after the child was stopped.
    const bool running = PumpUntil([&] { return std::filesystem::exists("NORVANE_LOGS") && logHas("Interfaces initialized successfully."); },
                                   20000);
    int status = 0;
    ASSERT_TRUE(StopChildProcess(program, std::chrono::seconds(15), &status)) << "the program did not end after SIGTERM";
    EXPECT_TRUE(running);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Read only after the child has ended, when it can add no more lines.
    EXPECT_TRUE(logHas("Interfaces Stopped."));
    EXPECT_TRUE(logHas("Server Shutdown . . ."));
}

}  // namespace
