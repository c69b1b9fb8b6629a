// The README's installation, into a temporary root (DESTDIR): the install with its prefix (the
// configured one, or one given at install time) puts the unit beside the programs it names; the
// working folder and the merchant's values as the service's own user; and the unit itself checked
// by systemd's analyzer where the machine has it; the installed program's desktop module.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/core/CoreTestFiles.h"
#include "tests/e2e/ProgramProcess.h"

namespace {

using namespace e2e_test;

constexpr const char* kUnit = "lib/systemd/system/zorvik-server.service";
#ifdef ZORVIK_WITH_DESKTOP
const std::vector<const char*> kModules = {"zorvik_desktop.so", "zorvik_settings_picture.so"};
#else
const std::vector<const char*> kModules = {"zorvik_settings_picture.so"};
#endif

class InstallTest : public testing::Test {
protected:
    // "cmake --install" of this build below the temporary root; "" for the configured prefix.
    int Install(const std::string& prefix) { return InstallBuild(m_root.Path(), prefix, m_output.Path() / "install.out"); }
    // A shell command run to its end; its exit status.
    int Shell(const std::string& command)
    {
        return RunProgram({m_root.Path(), {"/bin/sh", "-c", command}, {}, m_output.Path() / "shell.out"});
    }
    std::string Output(const char* name) { return core_test::ReadFile(m_output.Path() / name); }
    fs::path Under(const std::string& absolute) { return m_root.Path().string() + absolute; }

    core_test::TempFolder m_root{"install_root"};
    core_test::TempFolder m_output{"install_output"};
};

TEST_F(InstallTest, UnitNamesTheInstalledProgramForEitherPrefix)
{
    for (const char* prefix : {"", "/opt/zorvik"}) {
        ASSERT_EQ(Install(prefix), 0) << Output("install.out");
        const std::string installed = *prefix ? prefix : ZORVIK_INSTALL_PREFIX;
        const std::string unit = core_test::ReadFile(Under(installed + "/" + kUnit));
        EXPECT_NE(unit.find("\nExecStart=" + installed + "/bin/zorvik_server /started_as_service\n"), std::string::npos) << unit;
        EXPECT_EQ(access(Under(installed + "/bin/zorvik_server").c_str(), X_OK), 0) << installed;
        EXPECT_TRUE(fs::exists(Under(installed + "/share/zorvik_server/ZorvikServer.conf.example")));
        for (const char* module : kModules)
            EXPECT_TRUE(fs::exists(InstalledModuleFolder(m_root.Path(), installed) / module)) << module;
    }
}

#ifdef ZORVIK_WITH_DESKTOP
// The installed program as a desktop instance: it loads its window's module from beside itself
// (with no display the module's own line says so), and refuses a module that is missing or that
// anyone but its owner could have put there, naming the file and why, with what to do.
struct DesktopModuleCase {
    const char* name;
    bool asRootOnly;
    std::function<void(const fs::path& module)> spoil;  // null: the module as installed
    int exitStatus;
    std::string error;  // a part of standard error; "{}" stands for the module's path
};

void PrintTo(const DesktopModuleCase& c, std::ostream* os) { *os << c.name; }

class DesktopModuleTest : public InstallTest, public testing::WithParamInterface<DesktopModuleCase> {};

TEST_P(DesktopModuleTest, InstalledProgramLoadsOnlyATrustedModule)
{
    const DesktopModuleCase& c = GetParam();
    if (c.asRootOnly && geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    ASSERT_EQ(Install("/opt/zorvik"), 0) << Output("install.out");
    const fs::path module = InstalledModuleFolder(m_root.Path(), "/opt/zorvik") / "zorvik_desktop.so";
    if (c.spoil) c.spoil(module);
    const fs::path error = m_output.Path() / "error";
    const ProgramRun run{m_output.Path(), {InstalledProgram(m_root.Path(), "/opt/zorvik").string()},
                         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, m_output.Path() / "out", error};
    EXPECT_EQ(RunProgram(run), c.exitStatus);
    std::string expected = c.error;
    if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, module.string());
    EXPECT_NE(core_test::ReadFile(error).find(expected), std::string::npos) << core_test::ReadFile(error);
}

const std::string kRefused = "zorvik_server: The desktop window cannot start (Module '{}' cannot be used: ";
const std::string kWhatToDo =
    ") -- install the module with the program (cmake --install), or start the service instance with /started_as_service\n";

INSTANTIATE_TEST_SUITE_P(
    Modules, DesktopModuleTest,
    testing::Values(
        DesktopModuleCase{"AsInstalled", false, nullptr, 1, "No display for the desktop window"},
        DesktopModuleCase{"Missing", false, [](const fs::path& module) { fs::remove(module); }, 2,
                          kRefused + "it does not exist" + kWhatToDo},
        DesktopModuleCase{"WritableByAll", false,
                          [](const fs::path& module) { fs::permissions(module, fs::perms::others_write, fs::perm_options::add); },
                          2, kRefused + "it can be written by all users" + kWhatToDo},
        DesktopModuleCase{"ALink", false,
                          [](const fs::path& module) {
                              fs::rename(module, module.parent_path() / "elsewhere.so");
                              fs::create_symlink(module.parent_path() / "elsewhere.so", module);
                          },
                          2, kRefused + "it is a symbolic link" + kWhatToDo},
        DesktopModuleCase{"NotALibrary", false, [](const fs::path& module) { core_test::WriteFile(module, "not a library"); },
                          2, kRefused + "file too short" + kWhatToDo},
        DesktopModuleCase{"OfAnotherUser", true,
                          [](const fs::path& module) { EXPECT_EQ(::chown(module.c_str(), 65534, 65534), 0); }, 2,
                          kRefused + "it belongs to user 65534"}),
    [](const testing::TestParamInfo<DesktopModuleCase>& info) { return std::string(info.param.name); });
#endif

// The steps after the install, as the README gives them, with "nobody" for the service's user
// (the test makes no user of its own on the machine).
TEST_F(InstallTest, WorkingFolderAndValuesAsTheServiceUser)
{
    if (geteuid() != 0) GTEST_SKIP() << "files of another user and runuser need the tests to run as root";
    if (access("/usr/sbin/runuser", X_OK) != 0) GTEST_SKIP() << "no runuser on this machine";
    ASSERT_EQ(Install("/opt/zorvik"), 0) << Output("install.out");
    fs::permissions(m_root.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string root = m_root.Path().string();
    const std::string folder = root + "/var/lib/zorvik";
    const std::string program = root + "/opt/zorvik/bin/zorvik_server";
    ASSERT_EQ(Shell("install -d -o nobody -g nogroup -m 0750 " + folder + " && install -o nobody -g nogroup -m 0640 " + root +
                    "/opt/zorvik/share/zorvik_server/ZorvikServer.conf.example " + folder + "/ZorvikServer.conf"),
              0)
        << Output("shell.out");
    ASSERT_EQ(Shell("cd " + folder + " && runuser -u nobody -- " + program + " params set TERMINAL_ID=T1000 CLIENT_KEY=Key-0001"), 0)
        << Output("shell.out");
    EXPECT_EQ(Shell("cd " + folder + " && runuser -u nobody -- " + program + " params check"), 0) << Output("shell.out");
    struct stat status {};
    ASSERT_EQ(stat((folder + "/ZorvikParams.dat").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

bool HasCommand(const char* name)
{
    return RunProgram({".", {"/bin/sh", "-c", std::string("command -v ") + name + " >/dev/null"}, {}, {}}) == 0;
}

// systemd's own checks of the installed unit: it is valid, and its exposure rates "OK" (2.5 or
// less, the README's figure is 1.5).
TEST_F(InstallTest, UnitPassesTheAnalyzer)
{
    if (!HasCommand("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed here";
    ASSERT_EQ(Install("/opt/zorvik"), 0) << Output("install.out");
    // The analyzer wants the program at the unit's own path: the copy it checks names the one
    // below the temporary root.
    const std::string unit = core_test::ReadFile(Under(std::string("/opt/zorvik/") + kUnit));
    const std::string execStart = "ExecStart=/opt/zorvik/";
    const auto at = unit.find(execStart);
    ASSERT_NE(at, std::string::npos) << unit;
    const fs::path checked = m_output.Path() / "zorvik-server.service";
    core_test::WriteFile(checked, unit.substr(0, at) + "ExecStart=" + Under("/opt/zorvik/").string() + unit.substr(at + execStart.size()));
    EXPECT_EQ(RunProgram({m_root.Path(), {"/bin/sh", "-c", "systemd-analyze verify " + checked.string()}, {}, m_output.Path() / "verify.out"}), 0)
        << Output("verify.out");
    EXPECT_EQ(Output("verify.out"), "") << "no warning either";
    if (Shell("systemd-analyze --help | grep -q -- --offline") != 0) {
        GTEST_SKIP() << "this systemd-analyze cannot rate a unit file offline";
    }
    EXPECT_EQ(RunProgram({m_root.Path(), {"/bin/sh", "-c", "systemd-analyze security --offline=true --threshold=25 " + checked.string()},
                          {}, m_output.Path() / "security.out"}),
              0)
        << Output("security.out");
}

}  // namespace
