// The first run as a newcomer makes it: the run command's own serving script in a fresh folder,
// the demo processor it starts, the line it prints run as given, a second instance refused, and
// SIGTERM giving connected lanes 2003 before a clean exit that takes the demo processor with it;
// links and foreign files at the names it writes refused; the screenshots' build keeping to
// ZORVIK_JOBS.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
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
                           {"ZORVIK_DEMO_PORT", "0"}},
                          m_output.Path() / "serve.out"};
    }
    std::string ServeOutput() { return core_test::ReadFile(m_output.Path() / "serve.out"); }
    // The script's output once it holds the part (it prints the lane's line once the server listens).
    std::string ServeOutputWith(const std::string& part)
    {
        std::string output = ServeOutput();
        for (auto deadline = std::chrono::steady_clock::now() + 30s;
             output.find(part) == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(20ms);
            output = ServeOutput();
        }
        return output;
    }

    core_test::TempFolder m_home{"run_home"};
    core_test::TempFolder m_output{"run_output"};
};

// The line the script printed, as words.
std::vector<std::string> LaneCommand(const std::string& output)
{
    std::smatch found;
    if (!std::regex_search(output, found, std::regex("\n  (\\S*zorvik_lane .*)\n"))) return {};
    std::vector<std::string> argv;
    std::istringstream words(found[1].str());
    for (std::string word; words >> word;) argv.push_back(word);
    return argv;
}

TEST_F(RunCommandTest, FreshFolderServesTheDemoTransactionAndStopsCleanly)
{
    ProgramProcess serve(ServeRun());
    ASSERT_TRUE(serve.Start());
    const int port = serve.WaitForListeningPort();
    ASSERT_NE(port, 0) << ServeOutput() << ReadLogs(m_home.Path());
    // The demo (published login key, no lane password) stays on loopback unless told otherwise.
    EXPECT_NE(ReadLogs(m_home.Path()).find("Listening on 127.0.0.1:" + std::to_string(port)), std::string::npos);
    const std::string shown = ServeOutputWith("zorvik_lane ");
    EXPECT_NE(shown.find("Demo merchant values stored"), std::string::npos) << shown;
    EXPECT_NE(shown.find("The demo listens on 127.0.0.1 only"), std::string::npos) << shown;

    // A lane that stays connected to hear the server go down.
    PosClient idle(LaneOptions(port));
    ASSERT_TRUE(idle.Connect());
    ASSERT_TRUE(idle.Login());

    // The line names the port the server took (ZORVIK_PORT=0), and runs as printed.
    const std::vector<std::string> lane = LaneCommand(shown);
    ASSERT_GE(lane.size(), 3u) << shown;
    EXPECT_EQ(lane[1], "--port");
    EXPECT_EQ(lane[2], std::to_string(port)) << shown;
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

// A folder that another user can write may hold a link (or their own file) at a name the script
// writes: it refuses to start rather than write where they chose.
struct PlantedCase {
    const char* name;
    const char* planted;  // the name in the working folder
    bool link;            // a dangling link to outside; else a file of another user
    const char* refusal;
};

class PlantedNameTest : public RunCommandTest, public testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedNameTest, IsRefusedAndNothingIsWritten)
{
    const PlantedCase& c = GetParam();
    const fs::path planted = m_home.Path() / c.planted;
    const fs::path target = m_output.Path() / "target";
    if (c.link) {
        fs::create_symlink(target, planted);
    } else {
        if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
        core_test::WriteFile(planted, "");
        ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(RunProgram(ServeRun()), 1);
    const std::string shown = ServeOutput();
    EXPECT_NE(shown.find("serve.sh: " + fs::canonical(m_home.Path()).string() + "/" + c.planted + c.refusal), std::string::npos)
        << shown;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(m_home.Path() / "NORVANE_LOGS")) << "no server was started";
}

const PlantedCase kPlanted[] = {
    {"SettingsLink", "ZorvikServer.conf", true, " is a symbolic link"},
    {"PortFileLink", "demo-processor.port", true, " is a symbolic link"},
    {"DemoFolderLink", "demo-processor", true, " is a symbolic link"},
    {"ForeignSettingsFile", "ZorvikServer.conf", false, " belongs to another user"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlantedNameTest, testing::ValuesIn(kPlanted),
                         [](const testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

// The screenshots' build keeps to ZORVIK_JOBS like every other script (a build that is stopped
// right after it is asked for, by a stand-in cmake that records its arguments).
TEST_F(RunCommandTest, ScreenshotsBuildKeepsToZorvikJobs)
{
    const fs::path bin = m_output.Path() / "bin";
    fs::create_directories(bin);
    const fs::path calls = m_output.Path() / "cmake.calls";
    core_test::WriteFile(bin / "cmake", "#!/bin/sh\necho \"$*\" >> " + calls.string() + "\n[ \"$1\" != --build ]\n");
    fs::permissions(bin / "cmake", fs::perms::owner_all);
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    ProgramRun run{m_home.Path(), {"/bin/bash", ZORVIK_SOURCE_DIR "/scripts/screenshots.sh"}, {{"PATH", path}, {"ZORVIK_JOBS", "3"}},
                   m_output.Path() / "screenshots.out"};
    EXPECT_NE(RunProgram(run), 0) << "the stand-in build fails";
    EXPECT_NE(core_test::ReadFile(calls).find("--build --preset default -j 3 --target desktop_screenshots"), std::string::npos)
        << core_test::ReadFile(calls) << core_test::ReadFile(m_output.Path() / "screenshots.out");
}

}  // namespace
