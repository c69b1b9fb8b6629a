// Start-up and shutdown with fake services: the device id cases, the instance locks of both kinds
// (and what was found in their place), each failing step with its text, the file it names and its
// log flag, and "Server Shutdown . . ." after every start-up.
#include "app/ServerApp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/Globals.h"
#include "platform/SecureFile.h"
#include "tests/app/ShellFakes.h"
#include "tests/core/CoreTestFiles.h"

namespace {

using namespace shell_test;
using Lines = std::vector<std::string>;

enum class Step { None, LogFolder, Params, Crypto, Sspi, Document };

class FakeServices : public IAppServices {
public:
    // `refusal`: the line the failing step gives (crypto and TLS only); `note`: the load's note.
    FakeServices(Step failing, CallLog& calls, std::string refusal, std::string note)
        : m_failing(failing), m_calls(calls), m_refusal(std::move(refusal)), m_note(std::move(note)) {}
    bool CreateLogFolder() override { return Do("CreateLogFolder", Step::LogFolder); }
    bool LoadParamSettings(std::string& errorText, std::string& note) override
    {
        errorText = "Error Reading Medium [2]";
        note = m_note;
        return Do("LoadParamSettings", Step::Params);
    }
    std::string DumpParamSettings() override { return "Param Settings:\nVer=2\n"; }
    bool StartCrypto(std::string& refusal) override { return Do("StartCrypto", Step::Crypto, refusal); }
    void StopCrypto() override { m_calls.push_back("StopCrypto"); }
    bool InitializeSspi(std::string& refusal) override { return Do("InitializeSspi", Step::Sspi, refusal); }
    void ReleaseSspi() override { m_calls.push_back("ReleaseSspi"); }

private:
    bool Do(const char* name, Step step)
    {
        m_calls.push_back(name);
        return m_failing != step;
    }
    bool Do(const char* name, Step step, std::string& refusal)
    {
        if (m_failing == step) refusal = m_refusal;
        return Do(name, step);
    }
    Step m_failing;
    CallLog& m_calls;
    std::string m_refusal;
    std::string m_note;
};

class ServerAppTest : public testing::Test {
protected:
    std::unique_ptr<CServerApp> MakeApp(bool quiet, Step failing = Step::None, const std::string& refusal = "",
                                        const std::string& note = "")
    {
        m_prompts = std::make_unique<FakePrompts>(quiet, m_log);
        m_host.canCreateWindow = failing != Step::Document;
        ServerAppParts parts;
        parts.host = &m_host;
        parts.prompts = m_prompts.get();
        parts.services = std::make_unique<FakeServices>(failing, m_calls, refusal, note);
        parts.lockFolder = m_folder.Path();
        parts.log = [this](const std::string& line) { m_log.push_back(line); };
        parts.makeViewParts = [this](const CommandLineFlags&) {
            ZorvikViewParts viewParts;
            viewParts.makeProcessor = [this](std::shared_ptr<IProcessorEvents>) { return std::make_unique<FakeProcessor>(m_calls); };
            return viewParts;
        };
        return std::make_unique<CServerApp>(std::move(parts));
    }

    bool Logged(const std::string& line) const { return std::find(m_log.begin(), m_log.end(), line) != m_log.end(); }

    core_test::TempFolder m_folder{"app_test"};
    FakeHost m_host;
    Lines m_log;
    CallLog m_calls;
    std::unique_ptr<FakePrompts> m_prompts;
};

TEST_F(ServerAppTest, GoodStartUpLogsTheDumpAndTheStartupLineAndPostsTheStart)
{
    auto app = MakeApp(true);
    ASSERT_TRUE(app->InitInstance("/started_as_service"));
    EXPECT_TRUE(app->m_bStartedAsService);
    EXPECT_TRUE(app->HoldsInstanceLock());
    EXPECT_EQ(m_calls, (CallLog{"CreateLogFolder", "LoadParamSettings", "StartCrypto", "InitializeSspi"}));
    EXPECT_EQ(m_log, (Lines{"Param Settings:\nVer=2\n", "Server Startup: Quendal GIFTVexo - 5.00.05-0001"}));
    EXPECT_TRUE(m_host.windowShown);
    EXPECT_EQ(m_host.tasks.size(), 1u) << "the interfaces start from the loop";
    m_calls.clear();
    EXPECT_EQ(app->ExitInstance(0), 0);
    EXPECT_EQ(m_calls, (CallLog{"ReleaseSspi", "StopCrypto"}));
    EXPECT_EQ(m_log.back(), kTextShutdown);
    EXPECT_FALSE(app->HoldsInstanceLock());
}

// The device id on the command line.
struct DeviceIdCase {
    const char* name;
    const char* commandLine;
    bool starts;
    bool byLauncher;
    const char* deviceId;
};

class DeviceIdTest : public ServerAppTest, public testing::WithParamInterface<DeviceIdCase> {};

TEST_P(DeviceIdTest, IsReadFromTheBrackets)
{
    const DeviceIdCase& c = GetParam();
    for (const bool quiet : {false, true}) {
        m_log.clear();
        auto app = MakeApp(quiet);
        const std::string commandLine = std::string(quiet ? "/started_as_service " : "") + c.commandLine;
        EXPECT_EQ(app->InitInstance(commandLine), c.starts) << commandLine;
        EXPECT_EQ(app->m_bStartedByLauncher, c.byLauncher);
        EXPECT_EQ(app->m_strDeviceId, c.deviceId);
        // The missing id is shown to the desktop user, never logged, and the service says nothing.
        const Lines shown = c.starts || quiet ? Lines{} : Lines{kTextDeviceIdMissing};
        EXPECT_EQ(m_prompts->reports, shown);
        EXPECT_FALSE(Logged(kTextDeviceIdMissing));
        app->ExitInstance(1);
        EXPECT_EQ(m_log.back(), kTextShutdown);
    }
}

const DeviceIdCase kDeviceIds[] = {
    {"NoSwitch", "", true, false, ""},
    {"IdInBrackets", "/device_id=[AB12]", true, true, "AB12"},
    {"TwoCharacters", "/device_id=[AB]", true, true, "AB"},
    {"OneCharacter", "/device_id=[A]", false, false, ""},
    {"EmptyBrackets", "/device_id=[]", false, false, ""},
    {"NoBrackets", "/device_id=AB12", false, false, ""},
    {"BracketsBeforeTheSwitch", "[AB12] /device_id=", false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeviceIdTest, testing::ValuesIn(kDeviceIds),
                         [](const testing::TestParamInfo<DeviceIdCase>& info) { return std::string(info.param.name); });

// A second instance of either kind.
struct InstanceCase {
    const char* name;
    bool service;         // the kind starting
    const char* running;  // the lock another instance holds
    const char* shown;    // "" when nothing is shown
};

class InstanceLockTest : public ServerAppTest, public testing::WithParamInterface<InstanceCase> {};

TEST_P(InstanceLockTest, SecondInstanceIsRefused)
{
    const InstanceCase& c = GetParam();
    CInstanceLock other;
    ASSERT_TRUE(other.Acquire(m_folder.Path(), c.running));
    auto app = MakeApp(c.service);
    EXPECT_FALSE(app->InitInstance(c.service ? "/started_as_service" : ""));
    EXPECT_FALSE(app->HoldsInstanceLock());
    EXPECT_EQ(m_prompts->reports, (std::string(c.shown).empty() ? Lines{} : Lines{c.shown}));
    // The service says nothing in its log, but its manager's journal learns why it ended.
    ASSERT_EQ(m_prompts->failureLines.size(), 1u);
    const std::string failure =
        c.service ? std::string(kFailureOtherInstance) + " (lock folder " + std::filesystem::canonical(m_folder.Path()).string() + ")"
                  : c.shown;
    EXPECT_EQ(m_prompts->failureLines[0].rfind(failure + " -- stop the other instance first", 0), 0u) << m_prompts->failureLines[0];
    EXPECT_TRUE(m_calls.empty()) << "nothing else is started";
    app->ExitInstance(1);
    const std::string held = "Lock file '" + (m_folder.Path() / (std::string(c.running) + ".lock")).string() +
                             "' (owner " + platform::UserText(::geteuid()) + ") is held by another process";
    EXPECT_EQ(m_log, (Lines{held, kTextShutdown})) << "what was found, then the shutdown";
    // The probe let the other kind's lock go again: that instance is unaffected.
    EXPECT_TRUE(other.IsHeld());
}

const InstanceCase kInstances[] = {
    {"DesktopWhileDesktopRuns", false, kDesktopInstanceName, kTextOneInstance},
    {"DesktopWhileServiceRuns", false, kServiceInstanceName, kTextOneInstanceService},
    {"ServiceWhileServiceRuns", true, kServiceInstanceName, ""},
    {"ServiceWhileDesktopRuns", true, kDesktopInstanceName, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, InstanceLockTest, testing::ValuesIn(kInstances),
                         [](const testing::TestParamInfo<InstanceCase>& info) { return std::string(info.param.name); });

// An unparseable parameter file was kept before the defaults replaced it: the log says where.
TEST_F(ServerAppTest, KeptParameterFileIsLoggedBeforeTheDump)
{
    const std::string note = "Parameter file 'ZorvikParams.dat' held no parameter set: kept as 'x'; the defaults are in force";
    auto app = MakeApp(true, Step::None, "", note);
    ASSERT_TRUE(app->InitInstance("/started_as_service"));
    ASSERT_GE(m_log.size(), 2u);
    EXPECT_EQ(m_log[0], note);
    EXPECT_EQ(m_log[1], "Param Settings:\nVer=2\n");
    app->ExitInstance(0);
}

TEST_F(ServerAppTest, UnusableLockFolderIsLoggedNotTakenForAnotherInstance)
{
    auto app = MakeApp(true);
    std::filesystem::remove_all(m_folder.Path());
    EXPECT_FALSE(app->InitInstance("/started_as_service"));
    ASSERT_FALSE(m_log.empty());
    EXPECT_EQ(m_log[0], "Cannot use the lock folder " + m_folder.Path().string() + ": No such file or directory");
    ASSERT_EQ(m_prompts->failureLines.size(), 1u) << "not taken for another instance on standard error either";
    EXPECT_EQ(m_prompts->failureLines[0].rfind(m_log[0] + " -- ", 0), 0u) << m_prompts->failureLines[0];
    app->ExitInstance(1);
    EXPECT_EQ(m_log.back(), kTextShutdown);
}

// A file planted in a shared lock folder (/run/lock is writable by all) by another user, who can
// lock it whenever they like: the start ends, and the log names the file and its owner.
TEST_F(ServerAppTest, LockFileOfAnotherUserIsRefusedAndLogged)
{
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    ::chmod(m_folder.Path().c_str(), 01777);
    for (const char* planted : {kServiceInstanceName, kDesktopInstanceName}) {
        SCOPED_TRACE(planted);
        m_log.clear();
        m_calls.clear();
        const std::filesystem::path file = m_folder.Path() / (std::string(planted) + ".lock");
        core_test::WriteFile(file, "");
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        auto app = MakeApp(true);
        EXPECT_FALSE(app->InitInstance("/started_as_service"));
        EXPECT_TRUE(m_calls.empty()) << "nothing else is started";
        app->ExitInstance(1);
        EXPECT_EQ(m_log, (Lines{"Lock file '" + file.string() + "' belongs to " + platform::UserText(65534) + ": not used",
                                kTextShutdown}));
        std::filesystem::remove(file);
    }
}

TEST_F(ServerAppTest, LockIsFreeAgainAfterShutdown)
{
    auto first = MakeApp(true);
    ASSERT_TRUE(first->InitInstance("/started_as_service"));
    first->ExitInstance(0);
    auto second = MakeApp(false);
    EXPECT_TRUE(second->InitInstance(""));
    second->ExitInstance(0);
}

// Each failing step of start-up: its text, whether it is logged, and whether start-up goes on.
struct StepCase {
    const char* name;
    Step failing;
    const char* text;
    bool logged;
    bool starts;
    CallLog calls;        // the services' calls up to the end of start-up
    const char* refusal;  // the failing step's line that names a file ("" for none), shown before the text
    const char* failure;  // the text's line on standard error: the text on one line, then " -- "
};

class FailingStepTest : public ServerAppTest, public testing::WithParamInterface<StepCase> {};

TEST_P(FailingStepTest, ReportsItsTextAndShutsDown)
{
    const StepCase& c = GetParam();
    for (const bool quiet : {false, true}) {
        m_log.clear();
        m_calls.clear();
        auto app = MakeApp(quiet, c.failing, c.refusal);
        EXPECT_EQ(app->InitInstance(quiet ? "/started_as_service" : ""), c.starts);
        EXPECT_EQ(m_calls, c.calls);
        const Lines shown = *c.refusal ? Lines{c.refusal, c.text} : Lines{c.text};
        EXPECT_EQ(m_prompts->reports, (quiet ? Lines{} : shown)) << "quiet: " << quiet;
        EXPECT_EQ(Logged(c.text), c.logged);
        EXPECT_EQ(Logged(c.refusal), *c.refusal != '\0');
        EXPECT_EQ(Logged("Server Startup: Quendal GIFTVexo - 5.00.05-0001"), c.starts);
        // Standard error: the line naming the file, when there is one, then the step's text.
        ASSERT_EQ(m_prompts->failureLines.size(), *c.refusal ? 2u : 1u) << "quiet: " << quiet;
        if (*c.refusal) {
            EXPECT_EQ(m_prompts->failureLines[0], c.refusal);
        }
        EXPECT_EQ(m_prompts->failureLines.back().rfind(c.failure, 0), 0u) << m_prompts->failureLines.back();
        app->ExitInstance(1);
        EXPECT_EQ(m_log.back(), kTextShutdown);
    }
}

const CallLog kUpToSspi = {"CreateLogFolder", "LoadParamSettings", "StartCrypto", "InitializeSspi"};

const CallLog kCryptoFails = {"CreateLogFolder", "LoadParamSettings", "StartCrypto", "StopCrypto"};
const CallLog kSspiFails = {"CreateLogFolder", "LoadParamSettings", "StartCrypto", "InitializeSspi", "ReleaseSspi"};

const StepCase kSteps[] = {
    {"LogFolderGoesOn", Step::LogFolder, kTextNoLogFolder, false, true, kUpToSspi, "",
     "Unable to create Log Directory - logging disabled! -- "},
    {"Params", Step::Params, "Failed ->Error Reading Medium [2]", true, false, {"CreateLogFolder", "LoadParamSettings"}, "",
     "Failed ->Error Reading Medium [2] -- "},
    {"Crypto", Step::Crypto, kTextCryptoFailed, true, false, kCryptoFails, "",
     "Could Not Start Crypto API Ensure that 128 bit encryption is installed.- FATAL Error!! -- "},
    {"Sspi", Step::Sspi, kTextSspiFailed, true, false, kSspiFails, "",
     "Could Not Start SSPI Ensure that 128 bit encryption is installed.- FATAL Error!! -- "},
    // The file at fault is named beside the step's own text.
    {"CryptoKeyFolder", Step::Crypto, kTextCryptoFailed, true, false, kCryptoFails,
     "Key container 'keys/k.pem' cannot be used: folder '/srv/keys' can be written by all users",
     "Could Not Start Crypto API Ensure that 128 bit encryption is installed.- FATAL Error!! -- "},
    // The TLS layer's own reason comes the same way.
    {"SspiCaFile", Step::Sspi, kTextSspiFailed, true, false, kSspiFails,
     "CA file '/etc/zorvik/ca.pem' cannot be used: it does not exist",
     "Could Not Start SSPI Ensure that 128 bit encryption is installed.- FATAL Error!! -- "},
    // A window that cannot be made leaves a line in the log.
    {"Document", Step::Document, kTextDocumentFailed, true, false, kUpToSspi, "", kTextDocumentFailed},
};

INSTANTIATE_TEST_SUITE_P(Cases, FailingStepTest, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// Nobody can restart a service's interfaces: one that cannot serve ends, for its service manager
// to start again; the desktop instance stays open, offline.
TEST_F(ServerAppTest, ServiceWhoseInterfacesStayDownEndsWithStatusOne)
{
    g_paramSettingsStore.SetMediumPath(m_folder.Path() / "ZorvikParams.dat");
    ASSERT_TRUE(g_paramSettingsStore.ResetParamSettings());  // "Configuration not Set!"
    for (const bool quiet : {false, true}) {
        m_host.quitStatus = -1;
        auto app = MakeApp(quiet);
        ASSERT_TRUE(app->InitInstance(quiet ? "/started_as_service" : ""));
        m_host.RunTasks();
        EXPECT_EQ(app->GetView()->GetState(), InterfaceState::Down);
        EXPECT_EQ(m_host.quitStatus, quiet ? 1 : -1);
        app->ExitInstance(1);
    }
}

}  // namespace
