// The first run as a newcomer makes it: the run command's own serving script in a fresh folder,
// the demo processor it starts, the line it prints run as given, a second instance refused, and
// SIGTERM giving connected lanes 2003 before a clean exit that takes the demo processor with it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/ProgramProcess.h"
#include "tools/common/PosClient.h"

namespace {

using namespace e2e_test;

class RunCommandTest : public testing::Test {
protected:
    ProgramRun ServeRun()
    {
        return ProgramRun{m_home.Path(),
                          {"/bin/bash", ZORVIK_SOURCE_DIR "/scripts/serve.sh"},
                          {{"ZORVIK_HOME", m_home.Path().string()},
                           {"ZORVIK_BIN", ZORVIK_BINARY_DIR},
                           {"ZORVIK_PORT", "0"},
                           {"ZORVIK_LISTEN", "127.0.0.1"},
                           {"ZORVIK_DEMO_PORT", "0"}},
                          m_output.Path() / "serve.out"};
    }
    std::string ServeOutput() { return core_test::ReadFile(m_output.Path() / "serve.out"); }

    core_test::TempFolder m_home{"run_home"};
    core_test::TempFolder m_output{"run_output"};
};

// The line the script printed, with the port it could not know yet (port 0) filled in.
std::vector<std::string> LaneCommand(const std::string& output, int port)
{
    std::smatch found;
    const std::string text = output;
    if (!std::regex_search(text, found, std::regex("\n  (\\S*zorvik_lane) --port \\d+ (.*)\n"))) return {};
    std::vector<std::string> argv = {found[1], "--port", std::to_string(port)};
    std::istringstream rest(found[2].str());
    for (std::string word; rest >> word;) argv.push_back(word);
    return argv;
}

TEST_F(RunCommandTest, FreshFolderServesTheDemoTransactionAndStopsCleanly)
{
    ProgramProcess serve(ServeRun());
    ASSERT_TRUE(serve.Start());
    const int port = serve.WaitForListeningPort();
    ASSERT_NE(port, 0) << ServeOutput() << ReadLogs(m_home.Path());
    const std::string shown = ServeOutput();
    EXPECT_NE(shown.find("Demo merchant values stored"), std::string::npos) << shown;

    // A lane that stays connected to hear the server go down.
    PosClient idle(LaneOptions(port));
    ASSERT_TRUE(idle.Connect());
    ASSERT_TRUE(idle.Login());

    std::vector<std::string> lane = LaneCommand(shown, port);
    ASSERT_FALSE(lane.empty()) << shown;
    const fs::path laneOutput = m_output.Path() / "lane.out";
    EXPECT_EQ(RunProgram({m_home.Path(), lane, {}, laneOutput}), 0) << core_test::ReadFile(laneOutput);
    const std::string reply = core_test::ReadFile(laneOutput);
    EXPECT_NE(reply.find("Queued:045:000"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<CmdStatus>Approved</CmdStatus>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<Balance>87.66</Balance>"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("6050110000001234"), std::string::npos) << "the account number is masked";

    // A second service instance in the same folder ends at once, with only its shutdown line.
    EXPECT_EQ(RunProgram({m_home.Path(), {ZORVIK_BINARY_DIR "/zorvik_server", "/started_as_service"}, {}, {}}), 1);
    std::string logs = ReadLogs(m_home.Path());
    EXPECT_EQ(CountOf(logs, "Server Startup: "), 1u);
    EXPECT_EQ(CountOf(logs, "Server Shutdown . . ."), 1u);

    EXPECT_EQ(serve.Terminate(), 0);
    PosReply notice;
    ASSERT_TRUE(idle.ReadReply(notice));
    EXPECT_EQ(notice.code, 2003);
    logs = ReadLogs(m_home.Path());
    EXPECT_NE(logs.find("Interfaces Stopped."), std::string::npos);
    EXPECT_EQ(CountOf(logs, "Server Shutdown . . ."), 2u);
    EXPECT_EQ(logs.find("6050110000001234"), std::string::npos) << "no card number in the log";

    // The demo processor went with the script.
    const int demoPort = std::atoi(core_test::ReadFile(m_home.Path() / "demo-processor.port").c_str());
    PosClient probe(LaneOptions(demoPort));
    EXPECT_FALSE(probe.Connect()) << "port " << demoPort;
}

TEST_F(RunCommandTest, ConfiguredValuesAndOwnSettingsAreLeftAlone)
{
    // The merchant's own values and a settings file naming a processor: no demo, no provisioning.
    std::ofstream(m_home.Path() / "ZorvikServer.conf") << "listen_address = 127.0.0.1\nport = 0\nprocessor_host = localhost\n"
                                                       << "processor_port = 1\n";
    ASSERT_EQ(RunProgram({m_home.Path(), {ZORVIK_BINARY_DIR "/zorvik_server", "params", "set", "TERMINAL_ID=SHOP7"}, {}, {}}), 0);
    const std::string stored = core_test::ReadFile(m_home.Path() / "ZorvikParams.dat");
    ProgramProcess serve(ServeRun());
    ASSERT_TRUE(serve.Start());
    // The processor on port 1 cannot be reached: the service ends, and its manager would retry.
    EXPECT_EQ(serve.WaitForExit(), 1) << ServeOutput();
    EXPECT_EQ(core_test::ReadFile(m_home.Path() / "ZorvikParams.dat"), stored);
    EXPECT_FALSE(fs::exists(m_home.Path() / "demo-processor"));
    EXPECT_NE(ReadLogs(m_home.Path()).find("Failed to Connect to localhost!"), std::string::npos);
}

}  // namespace
