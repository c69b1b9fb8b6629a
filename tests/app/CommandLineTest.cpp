// The program's whole command line as a table: the instance switches, the settings file in each of
// its forms, "params", --help and --version, and the arguments it refuses instead of taking one
// for a settings path.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include "app/ServiceSettings.h"
#include "tests/core/CoreTestFiles.h"

namespace {

using Arguments = std::vector<std::string>;

struct ArgumentsCase {
    const char* name;
    Arguments arguments;
    ProgramAction action;
    const char* settingsFile;  // "" : the default, not named
    Arguments instance;        // the switches the instance gets
    Arguments params;          // what follows "params"
    const char* wrong;         // "" unless the command line is wrong
};

class ProgramArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ProgramArgumentsTest, TellsEachArgumentApart)
{
    const ArgumentsCase& c = GetParam();
    const ProgramArguments program = ReadProgramArguments(c.arguments);
    EXPECT_EQ(program.action, c.action);
    EXPECT_EQ(program.settingsNamed, *c.settingsFile != '\0');
    EXPECT_EQ(program.settingsFile, *c.settingsFile ? c.settingsFile : kDefaultSettingsFile);
    EXPECT_EQ(program.instanceArguments, c.instance);
    EXPECT_EQ(program.paramsArguments, c.params);
    EXPECT_EQ(program.wrongArgument, c.wrong);
}

constexpr ProgramAction Run = ProgramAction::RunInstance;
constexpr ProgramAction Wrong = ProgramAction::WrongCommandLine;

const ArgumentsCase kArguments[] = {
    {"NothingIsTheDesktopOnTheDefaults", {}, Run, "", {}, {}, ""},
    {"ServiceWithDeviceId", {"/started_as_service", "/device_id=[AB12]"}, Run, "", {"/started_as_service", "/device_id=[AB12]"}, {}, ""},
    // The launcher's id may come apart from its switch: it runs on up to its "]".
    {"DeviceIdOverTwoArguments", {"/device_id=", "[AB12]", "/started_as_service"}, Run, "",
     {"/device_id=", "[AB12]", "/started_as_service"}, {}, ""},
    {"SettingsWithEquals", {"/started_as_service", "--settings=/etc/zorvik/a.conf"}, Run, "/etc/zorvik/a.conf",
     {"/started_as_service"}, {}, ""},
    {"SettingsAsTwoArguments", {"--settings", "shop.ini", "/started_as_service"}, Run, "shop.ini", {"/started_as_service"}, {}, ""},
    {"BarePathEndingInConf", {"/started_as_service", "/nope/typo.conf"}, Run, "/nope/typo.conf", {"/started_as_service"}, {}, ""},
    // Taken for a settings path before: the desktop would open on the defaults.
    {"UnknownSwitchIsRefused", {"--halp"}, Wrong, "", {}, {}, "unknown argument '--halp'"},
    {"BarePathNotEndingInConfIsRefused", {"/started_as_service", "settings.txt"}, Wrong, "", {"/started_as_service"}, {},
     "unknown argument 'settings.txt'"},
    {"SwitchWithATypoIsRefused", {"/started_as_servise"}, Wrong, "", {}, {}, "unknown argument '/started_as_servise'"},
    {"TwoSettingsFilesAreRefused", {"--settings=a.conf", "b.conf"}, Wrong, "a.conf", {}, {}, "unknown argument 'b.conf'"},
    {"SettingsWithoutAFile", {"/started_as_service", "--settings"}, Wrong, "", {}, {}, "--settings needs a file"},
    {"EmptySettingsFile", {"--settings="}, Wrong, "", {}, {}, "--settings needs a file"},
    {"Help", {"/started_as_service", "--help"}, ProgramAction::Help, "", {}, {}, ""},
    {"HelpWinsOverAWrongArgument", {"--bogus", "-h"}, ProgramAction::Help, "", {}, {}, ""},
    {"Version", {"--version"}, ProgramAction::Version, "", {}, {}, ""},
    {"Params", {"params", "set", "TERMINAL_ID=T1"}, ProgramAction::Params, "", {}, {"set", "TERMINAL_ID=T1"}, ""},
    {"ParamsWithSettingsAnywhere", {"--settings=x.conf", "params", "show"}, ProgramAction::Params, "x.conf", {}, {"show"}, ""},
    {"ParamsWithSettingsAfter", {"params", "show", "--settings=/nope/x.conf"}, ProgramAction::Params, "/nope/x.conf", {}, {"show"}, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramArgumentsTest, testing::ValuesIn(kArguments),
                         [](const testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

// The usage names what an operator looks for in it.
TEST(ProgramUsage, NamesTheInstancesTheSubcommandsTheSettingsAndTheFiles)
{
    const std::string usage = ProgramUsage();
    for (const char* part : {"/started_as_service", "/device_id=[ID]", "params show", "params set NAME=VALUE", "--settings=FILE",
                             "--version", "ZorvikServer.conf", "NORVANE_LOGS", "ZorvikParams.dat", "/var/lib/zorvik"}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
}

TEST(NamedSettingsFile, MustBeAReadableFile)
{
    core_test::TempFolder folder;
    const std::string file = (folder.Path() / "ZorvikServer.conf").string();
    core_test::WriteFile(file, "port = 9100\n");
    std::string error;
    EXPECT_TRUE(NamedSettingsFileReadable(file, error));
    const struct {
        std::string path;
        const char* reason;
    } refused[] = {{(folder.Path() / "typo.conf").string(), "No such file or directory"},
                   {folder.Path().string(), "Is a directory"}};
    for (const auto& c : refused) {
        EXPECT_FALSE(NamedSettingsFileReadable(c.path, error));
        EXPECT_EQ(error, "The settings file '" + c.path + "' named on the command line cannot be read: " + c.reason);
    }
}

}  // namespace
