// The three programs' command lines as an operator types them: --help on standard output with
// exit 0, --version with the tag and the build's id, a wrong argument refused with the usage and
// exit 2, and a named settings file that is not there ending the start before anything starts.
#include <gtest/gtest.h>

#include "tests/core/CoreTestFiles.h"
#include "tests/e2e/ProgramProcess.h"

namespace {

using namespace e2e_test;

struct CommandCase {
    const char* name;
    const char* program;  // beside the server in the build folder
    std::vector<std::string> arguments;
    int status;
    const char* out;    // a part of standard output ("": it is empty)
    const char* error;  // a part of standard error ("": it is empty)
};

class ProgramCommandLineTest : public testing::TestWithParam<CommandCase> {
protected:
    core_test::TempFolder m_folder{"command_line"};
};

TEST_P(ProgramCommandLineTest, AnswersAsAnOperatorExpects)
{
    const CommandCase& c = GetParam();
    std::vector<std::string> argv = {std::string(ZORVIK_BINARY_DIR) + "/" + c.program};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const fs::path out = m_folder.Path() / "out";
    const fs::path error = m_folder.Path() / "error";
    // No display: an argument taken for a settings path would start the desktop and fail on that.
    EXPECT_EQ(RunProgram({m_folder.Path(), argv, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, out, error}), c.status);
    const std::string shown = core_test::ReadFile(out);
    const std::string complaint = core_test::ReadFile(error);
    EXPECT_EQ(shown.empty(), *c.out == '\0') << shown;
    EXPECT_NE(shown.find(c.out), std::string::npos) << shown;
    EXPECT_EQ(complaint.empty(), *c.error == '\0') << complaint;
    EXPECT_NE(complaint.find(c.error), std::string::npos) << complaint;
    EXPECT_FALSE(fs::exists(m_folder.Path() / "NORVANE_LOGS")) << "nothing was started";
}

const CommandCase kCommands[] = {
    {"ServerHelp", "zorvik_server", {"--help"}, 0, "usage: zorvik_server /started_as_service", ""},
    {"ServerVersion", "zorvik_server", {"--version"}, 0, "zorvik_server 5.00.05-0001 (build ", ""},
    {"ServerUnknownArgument", "zorvik_server", {"/started_as_service", "--halp"}, 2, "", "zorvik_server: unknown argument '--halp'\nusage:"},
    {"ServerMissingSettingsFile", "zorvik_server", {"/started_as_service", "/nope/typo.conf"}, 2, "",
     "zorvik_server: The settings file '/nope/typo.conf' named on the command line cannot be read: No such file or directory"},
    {"ParamsMissingSettingsFile", "zorvik_server", {"params", "show", "--settings=/nope/x.conf"}, 2, "",
     "The settings file '/nope/x.conf' named on the command line cannot be read"},
    {"LaneHelp", "zorvik_lane", {"--help"}, 0, "usage: zorvik_lane", ""},
    {"LaneVersion", "zorvik_lane", {"--version"}, 0, "zorvik_lane 5.00.05-0001 (build ", ""},
    {"LaneWithoutItems", "zorvik_lane", {"--port", "9100"}, 2, "", "usage: zorvik_lane"},
    {"LaneBadPort", "zorvik_lane", {"--port", "12abc", "TranCode=Sale"}, 2, "", "usage: zorvik_lane"},
    {"LaneMissingSettingsFile", "zorvik_lane", {"--settings", "/nope/x.conf", "TranCode=Sale"}, 2, "",
     "zorvik_lane: The settings file '/nope/x.conf' named on the command line cannot be read"},
    {"DemoProcessorHelp", "zorvik_demo_processor", {"--help"}, 0, "usage: zorvik_demo_processor", ""},
    {"DemoProcessorVersion", "zorvik_demo_processor", {"--version"}, 0, "zorvik_demo_processor 5.00.05-0001 (build ", ""},
    {"DemoProcessorUnknownArgument", "zorvik_demo_processor", {"--colour", "red"}, 2, "", "usage: zorvik_demo_processor"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramCommandLineTest, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

}  // namespace
