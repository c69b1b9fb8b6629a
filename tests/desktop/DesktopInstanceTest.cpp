// The frame with the real traffic view on fake interfaces: the title offline and then running
// with the counts, traffic from a worker thread appearing in the list, the close question while
// lanes are connected, and a program started without any display.
#include "app/desktop/DesktopHost.h"

#include <wx/button.h>
#include <wx/frame.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "tests/desktop/DesktopTestSupport.h"
#include "tests/desktop/FakeInterfaces.h"

namespace {

using namespace desktop_test;

class DesktopInstanceTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        SetParams({{1, "TERM0042"}});  // configured, so the interfaces start
        m_view = std::make_unique<CZorvikView>(m_host, m_prompts, FakeInterfaces::QuickOptions(), m_fakes.Parts());
        m_host.SetCloseHandler([this] { return m_view->OnStopInterfaces() == kCloseAgreed; });
        ASSERT_TRUE(m_host.CreateMainWindow(*m_view));
        m_host.ShowMainWindow();
    }
    void TearDown() override
    {
        if (m_host.GetFrame()) {
            m_connections = 0;
            m_host.GetFrame()->Close();
        }
        PumpFor(50);
        m_view.reset();
        DesktopTest::TearDown();
    }
    std::string Title() { return m_host.GetFrame() ? m_host.GetFrame()->GetTitle().ToStdString() : "(gone)"; }
    bool TitleHas(const std::string& part) { return Title().find(part) != std::string::npos; }

    std::vector<std::string> m_logged;
    CLanesFile m_lanes{kLanesFileName, [](const std::string&) {}};
    CDesktopHost m_host{m_lanes};
    CDesktopPrompts m_prompts{[this](const std::string& line) { m_logged.push_back(line); }};
    FakeInterfaces m_fakes;
    std::atomic<int>& m_connections = m_fakes.connections;
    std::unique_ptr<CZorvikView> m_view;
};

TEST_F(DesktopInstanceTest, TitleIsOfflineThenRunningWithTheCounts)
{
    EXPECT_EQ(Title(), kOfflineTitle);
    m_connections = 3;
    m_view->OnInitialUpdate();
    ASSERT_TRUE(PumpUntil([this] { return TitleHas("#Sockets-> 3"); })) << Title();
    EXPECT_EQ(Title().rfind("  GIFTVexo XML 5.0 (Quendal) #Requests-> 0    #Sockets-> 3     ", 0), 0u) << Title();
    m_connections = 1;
    EXPECT_TRUE(PumpUntil([this] { return TitleHas("#Sockets-> 1"); })) << Title();
}

TEST_F(DesktopInstanceTest, TrafficFromAWorkerThreadAppearsNewestFirst)
{
    m_view->OnInitialUpdate();
    ASSERT_TRUE(PumpUntil([this] { return m_view->GetState() == InterfaceState::Running; }));
    ASSERT_NE(m_fakes.events, nullptr);
    std::thread worker([events = m_fakes.events] {
        events->OnAuthRequestSent();
        events->OnAuthResponseReceived();
    });
    worker.join();
    CTrafficList& list = *m_host.GetTrafficList();
    ASSERT_TRUE(PumpUntil([&] { return list.GetItemCount() == 2; }));
    const std::vector<std::string> lines = list.Lines();
    EXPECT_TRUE(lines[0].ends_with("] Auth Response Received from Quendal.")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("] Sending Auth Request to Quendal.")) << lines[1];
    EXPECT_EQ(lines[1].front(), '[');
    EXPECT_EQ(lines, m_view->GetModel().GetLines());
}

TEST_F(DesktopInstanceTest, CloseWithLanesConnectedAsksAndNoKeepsItRunning)
{
    m_connections = 2;
    m_view->OnInitialUpdate();
    ASSERT_TRUE(PumpUntil([this] { return m_view->GetState() == InterfaceState::Running; }));
    std::string question;
    WhenShown("PleaseWait", [&](wxTopLevelWindow& dialog) {
        question = dialog.FindWindow(1005)->GetLabel().ToStdString();
        Click(*dialog.FindWindow(kButtonNo));
    });
    m_host.GetFrame()->ProcessCommand(wxID_EXIT);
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
    m_connections = 2;
    m_view->OnInitialUpdate();
    ASSERT_TRUE(PumpUntil([this] { return m_view->GetState() == InterfaceState::Running; }));
    ASSERT_EQ(m_fakes.processorStarts, 1);
    WhenShown("Setup GIFTVexo Parameters", [](wxTopLevelWindow& setup) { Click(*setup.FindWindow(wxID_OK)); });
    m_host.GetFrame()->ProcessCommand(CMainFrame::ID_SETUP_PARAMETERS);
    EXPECT_TRUE(PumpUntil([this] { return m_fakes.processorStarts == 2 && m_view->GetState() == InterfaceState::Running; }));
    EXPECT_TRUE(m_logged.end() != std::find(m_logged.begin(), m_logged.end(), "Interfaces Stopped."));
}

TEST(DesktopProgramTest, WithoutADisplayItSaysSoAndEndsWithOne)
{
    core_test::TempFolder folder("desktop_nodisplay");
    const std::string command = "cd '" + folder.Path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                ZORVIK_SERVER_BINARY + "' 2>&1";
    FILE* program = popen(command.c_str(), "r");
    ASSERT_NE(program, nullptr);
    std::string output;
    char buffer[512];
    while (output.size() < 64 * 1024 && std::fgets(buffer, sizeof buffer, program)) output += buffer;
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
        _exit(127);
    }
    ASSERT_GT(program, 0);
    const auto logHas = [](const std::string& text) {
        for (const auto& entry : std::filesystem::directory_iterator("NORVANE_LOGS"))
            if (core_test::ReadFile(entry.path()).find(text) != std::string::npos) return true;
        return false;
    };
    const bool running = PumpUntil([&] { return std::filesystem::exists("NORVANE_LOGS") && logHas("Interfaces initialized successfully."); },
                                   20000);
    kill(program, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < 300 && waitpid(program, &status, WNOHANG) == 0; ++waited) usleep(50000);
    if (waitpid(program, &status, WNOHANG) == 0) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
        FAIL() << "the program did not end after SIGTERM";
    }
    EXPECT_TRUE(running);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(logHas("Interfaces Stopped."));
    EXPECT_TRUE(logHas("Server Shutdown . . ."));
}

}  // namespace
