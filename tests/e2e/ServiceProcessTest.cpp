// The built program as a shop runs it: a working folder with its settings file, a start-up that
// tests the processor connection, a lane served end to end, and SIGTERM leading to a clean exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/SecureFile.h"
#include "tests/core/CoreTestFiles.h"
#include "tests/core/RequestRoadFixtures.h"
#include "tests/e2e/ProgramProcess.h"
#include "platform/Event.h"
#include "tests/kx/PipeTestClient.h"
#include "tools/common/FakeProcessor.h"
#include "tools/common/PosClient.h"
#include "tools/common/TestCertificates.h"

namespace {

using namespace e2e_test;

// The service instance in the folder, started the way a service manager starts it (the built
// program unless told).
ProgramRun ServiceRun(const fs::path& folder, const std::string& program = ZORVIK_SERVER_BINARY)
{
    return ProgramRun{folder, {program, "/started_as_service"}, {}, {}};
}

// The one socket of the launcher folder, once the program has made it.
fs::path LauncherSocket(const fs::path& folder)
{
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) return entry.path();
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

const std::string kRS(1, '\x1e');

class ServiceProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_fake.SetScript([](const FakeRequest&) {
            return FakeAnswer::Text(HttpAnswer("200 OK", road_test::kApprovedSaleAnswer));
        });
        ASSERT_TRUE(m_fake.Start());
    }

    void WriteSettings(const std::string& extra = "")
    {
        const fs::path caFile = TestCertificates::Get().WriteCaFile(m_folder.Path());
        std::ofstream(m_folder.Path() / "ZorvikServer.conf")
            << "listen_address = 127.0.0.1\nport = 0\nkey_bits = 1024\n"
            << "processor_host = " << kGoodCertificateName << "\nprocessor_port = " << m_fake.Port() << "\n"
            << "ca_file = " << caFile.string() << "\n"
            << extra;
    }

    // The merchant's values through the program's own entry path: without them nothing starts.
    void Configure()
    {
        ASSERT_EQ(RunProgram({m_folder.Path(), {ZORVIK_SERVER_BINARY, "params", "set", "TERMINAL_ID=T1000", "CLIENT_KEY=Key-0001"}, {}, {}}), 0);
    }

    // Settings, the merchant's values, the service started and a lane logged in to it; null when any
    // step failed.
    std::unique_ptr<PosClient> StartServiceWithLane()
    {
        WriteSettings();
        Configure();
        m_service = std::make_unique<ProgramProcess>(ServiceRun(m_folder.Path()));
        const int port = m_service->Start() ? m_service->WaitForListeningPort() : 0;
        if (port == 0) return nullptr;
        auto lane = std::make_unique<PosClient>(LaneOptions(port));
        return lane->Connect() && lane->Login() ? std::move(lane) : nullptr;
    }

    // The same, with the lane's sale LANE01 sent and its queued notice read.
    std::unique_ptr<PosClient> StartServiceWithQueuedSale()
    {
        auto lane = StartServiceWithLane();
        if (!lane || !lane->SendEncryptedRequest("LANE01", road_test::Body(road_test::PrePaidSale()))) return nullptr;
        PosReply queued;
        if (!lane->ReadReply(queued)) return nullptr;
        EXPECT_EQ(queued.text, "Queued:045:000");
        return lane;
    }

    // The service as the launcher starts it (the built program or an installed one), its channel
    // in launcher/ and its pictures in pictures/, with m_launcher connected; the socket's path,
    // empty when a step failed.
    fs::path StartForTheLauncher(const std::string& program = ZORVIK_SERVER_BINARY)
    {
        const fs::path run = m_folder.Path() / "launcher";
        WriteSettings("launcher_folder = " + run.string() + "\ncommon_documents_folder = pictures\n");
        Configure();
        ProgramRun launched = ServiceRun(m_folder.Path(), program);
        launched.argv.push_back("/device_id=[17]");
        m_service = std::make_unique<ProgramProcess>(std::move(launched));
        if (!m_service->Start() || m_service->WaitForListeningPort() == 0) return {};
        const fs::path socket = LauncherSocket(run);
        return m_launcher.ConnectWhenListening(socket.string()) == 0 ? socket : fs::path();
    }

    core_test::TempFolder m_folder;
    FakeProcessor m_fake;
    std::unique_ptr<ProgramProcess> m_service;
    pipe_test::PipeClient m_launcher;
};

TEST_F(ServiceProcessTest, ServesALaneAndStopsCleanlyOnSigterm)
{
    const auto lanePointer = StartServiceWithQueuedSale();
    ASSERT_TRUE(lanePointer) << ReadLogs(m_folder.Path());
    PosClient& lane = *lanePointer;
    ProgramProcess& service = *m_service;
    PosReply reply;
    ASSERT_TRUE(lane.ReadReply(reply));
    EXPECT_EQ(reply.frameType, '2');
    EXPECT_EQ(reply.status, "Approved") << reply.document;
    EXPECT_EQ(reply.trace, "LANE01");

    EXPECT_EQ(service.Terminate(), 0);
    ASSERT_TRUE(lane.ReadReply(reply));
    EXPECT_EQ(reply.code, 2003);
    const std::string logs = ReadLogs(m_folder.Path());
    EXPECT_NE(logs.find("Server Startup: Quendal GIFTVexo - "), std::string::npos);
    EXPECT_NE(logs.find("Interfaces Stopped."), std::string::npos);
    EXPECT_NE(logs.find("Server Shutdown . . ."), std::string::npos);
    // The files a shop keeps hold secrets: the parameter set and the key container are the owner's only.
    std::vector<fs::path> secrets = {m_folder.Path() / "ZorvikParams.dat"};
    for (const auto& entry : fs::directory_iterator(m_folder.Path() / "keys")) secrets.push_back(entry.path());
    ASSERT_EQ(secrets.size(), 2u);
    for (const fs::path& file : secrets) {
        EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << file;
    }
}

// A hang-up (a closed terminal, a service manager that sends it) takes the same close path as
// SIGTERM: the lane hears 2003 and the program ends cleanly.
TEST_F(ServiceProcessTest, SighupTellsTheLanesAndStopsCleanly)
{
    const auto lane = StartServiceWithLane();
    ASSERT_TRUE(lane) << ReadLogs(m_folder.Path());
    EXPECT_EQ(m_service->Terminate(60s, SIGHUP), 0);
    PosReply notice;
    ASSERT_TRUE(lane->ReadReply(notice));
    EXPECT_EQ(notice.code, 2003);
    const std::string logs = ReadLogs(m_folder.Path());
    EXPECT_NE(logs.find("Interfaces Stopped."), std::string::npos) << logs;
    EXPECT_NE(logs.find("Server Shutdown . . ."), std::string::npos) << logs;
}

// A start that fails says why on standard error (a service's journal), with what to do, while the
// log keeps its own texts.
TEST_F(ServiceProcessTest, FailedStartsSayWhyOnStandardError)
{
    const fs::path error = m_folder.Path() / "stderr";
    const auto startOnce = [&] {
        ProgramRun run = ServiceRun(m_folder.Path());
        run.errorOutput = error;
        return RunProgram(run);
    };
    const std::string folder = fs::canonical(m_folder.Path()).string();

    // The merchant's values never set.
    WriteSettings();
    EXPECT_EQ(startOnce(), 1);
    std::string line = core_test::ReadFile(error);
    EXPECT_NE(line.find("zorvik_server: Configuration not Set! - Use Setup | Merchant Parameters -- set the merchant's "
                        "values: cd " + folder + " && " + fs::canonical(ZORVIK_SERVER_BINARY).string() + " params set "),
              std::string::npos)
        << line;
    EXPECT_NE(ReadLogs(m_folder.Path()).find("Configuration not Set! - Use Setup | Merchant Parameters"), std::string::npos);

    // A CA file that cannot be read: the file is named and why, then the step's own text.
    WriteSettings("ca_file = " + folder + "/missing-ca.pem\n");
    Configure();
    EXPECT_EQ(startOnce(), 1);
    line = core_test::ReadFile(error);
    EXPECT_NE(line.find("zorvik_server: CA file '" + folder + "/missing-ca.pem' cannot be used: it does not exist\n"
                        "zorvik_server: Could Not Start SSPI Ensure that 128 bit encryption is installed.- FATAL Error!! -- "),
              std::string::npos)
        << line;
    EXPECT_NE(ReadLogs(m_folder.Path()).find("Could Not Start SSPI"), std::string::npos);

    // A second instance: silent in the log, but not on standard error.
    const auto lane = StartServiceWithLane();
    ASSERT_TRUE(lane) << ReadLogs(m_folder.Path());
    EXPECT_EQ(startOnce(), 1);
    line = core_test::ReadFile(error);
    EXPECT_NE(line.find("zorvik_server: Another instance holds the single-instance lock (lock folder " + folder + ") -- "),
              std::string::npos)
        << line;
    EXPECT_EQ(m_service->Terminate(), 0);
}

// The "Max core file size" line of a running process's limits: its soft and hard limit.
std::string CoreLimitOf(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max core file size", 0) == 0) return line;
    }
    return "";
}

// The service keeps its memory out of core files unless the settings allow dumps for debugging.
TEST_F(ServiceProcessTest, RunsWithACoreLimitOfZeroUnlessDumpsAreAllowed)
{
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &own), 0);
    const std::string ownLine = CoreLimitOf(getpid());
    for (const bool allowed : {false, true}) {
        WriteSettings(allowed ? "allow_core_dumps = yes\n" : "");
        Configure();
        fs::remove_all(m_folder.Path() / "NORVANE_LOGS");  // the listening line of this start, not the last
        ProgramProcess service(ServiceRun(m_folder.Path()));
        ASSERT_TRUE(service.Start());
        ASSERT_NE(service.WaitForListeningPort(), 0) << ReadLogs(m_folder.Path());
        std::istringstream line(CoreLimitOf(service.Pid()).substr(std::strlen("Max core file size")));
        std::string soft, hard;
        line >> soft >> hard;
        if (allowed) {
            EXPECT_EQ(CoreLimitOf(service.Pid()), ownLine) << "the limit it was started with";
        } else {
            EXPECT_EQ(soft, "0");
            EXPECT_EQ(hard, "0");
        }
        EXPECT_EQ(service.Terminate(), 0);
        EXPECT_EQ(ReadLogs(m_folder.Path()).find("Core dumps are allowed (allow_core_dumps)") != std::string::npos, allowed);
    }
}

// Account numbers that no field name announces: in the lane's trace prefix, in a request without
// key names, as a track. The log shows each with its last four digits only (a track not at all).
TEST_F(ServiceProcessTest, CardNumbersWithoutTheirFieldNamesAreMaskedInTheLog)
{
    const auto lanePointer = StartServiceWithLane();
    ASSERT_TRUE(lanePointer) << ReadLogs(m_folder.Path());
    PosClient& lane = *lanePointer;
    PosReply reply;
    ASSERT_TRUE(lane.SendEncryptedRequest("LANE01 4111111111111111", road_test::Body(road_test::PrePaidSale())));
    ASSERT_TRUE(lane.ReadReply(reply));
    ASSERT_TRUE(lane.ReadReply(reply));
    EXPECT_EQ(reply.status, "Approved") << reply.document;
    for (const std::string request : {"5105 1051 0510 5100 1230 737", "5555555555554444=25121010000"}) {
        ASSERT_TRUE(lane.SendRaw(request + "\x03"));
        ASSERT_TRUE(lane.ReadReply(reply));
        EXPECT_EQ(reply.code, 4010);
    }
    EXPECT_EQ(m_service->Terminate(), 0);
    const std::string logs = ReadLogs(m_folder.Path());
    EXPECT_NE(logs.find("LANE01 XXXXXXXXXXXX1111"), std::string::npos) << logs;
    EXPECT_NE(logs.find("XXXX XXXX XXXX 5100 1230 737"), std::string::npos) << logs;
    for (const std::string clear : {"4111111111111111", "5105 1051 0510 5100", "55555555", "25121010000"}) {
        EXPECT_EQ(logs.find(clear), std::string::npos) << clear;
    }
}

// SIGTERM while the processor is still working on a sale: the call keeps its own time-out, and its
// approval reaches the lane before the lane is told that the system goes off line.
TEST_F(ServiceProcessTest, SigtermDuringAProcessorCallDeliversItsApprovalBefore2003)
{
    auto arrived = std::make_shared<platform::Event>(platform::Event::ResetMode::Manual);
    auto answer = std::make_shared<platform::Event>(platform::Event::ResetMode::Manual);
    m_fake.SetScript([arrived, answer](const FakeRequest&) {
        arrived->Set();
        answer->Wait(60s);
        return FakeAnswer::Text(HttpAnswer("200 OK", road_test::kApprovedSaleAnswer));
    });
    // However the test ends, the fake's thread is not left waiting.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [answer](void*) { answer->Set(); });
    const auto lanePointer = StartServiceWithQueuedSale();
    ASSERT_TRUE(lanePointer) << ReadLogs(m_folder.Path());
    PosClient& lane = *lanePointer;
    ProgramProcess& service = *m_service;
    PosReply reply;
    ASSERT_TRUE(arrived->Wait(30s));

    service.Signal(SIGTERM);
    // The processor answers once the stop has begun: the service says it waits for the call. (A
    // build that never says so is answered after the bound, and shows what it does then.)
    const std::string waiting = "processor call(s) in flight get up to 20000 ms";
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         ReadLogs(m_folder.Path()).find(waiting) == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(20ms);
    }
    answer->Set();
    ASSERT_TRUE(lane.ReadReply(reply));
    EXPECT_EQ(reply.frameType, '2') << reply.document;
    EXPECT_EQ(reply.status, "Approved") << reply.document;
    EXPECT_EQ(reply.trace, "LANE01");
    ASSERT_TRUE(lane.ReadReply(reply));
    EXPECT_EQ(reply.code, 2003) << reply.document;
    EXPECT_EQ(service.WaitForExit(), 0);
    EXPECT_EQ(m_fake.RequestCount(), 1u);
}

TEST_F(ServiceProcessTest, StartedByTheLauncherAnswersItsQueriesUntilItCloses)
{
    const fs::path socket = StartForTheLauncher();
    ASSERT_FALSE(socket.empty()) << ReadLogs(m_folder.Path());
    const fs::path run = socket.parent_path();
    ProgramProcess& service = *m_service;
    pipe_test::PipeClient& launcher = m_launcher;
    ucred server{};
    socklen_t length = sizeof server;
    ASSERT_EQ(getsockopt(launcher.Descriptor(), SOL_SOCKET, SO_PEERCRED, &server, &length), 0);
    EXPECT_EQ(socket.filename().string(), std::to_string(server.pid) + "_NorvaneAppDirectory");

    const std::string& rs = kRS;
    EXPECT_EQ(launcher.Ask("COMMAND" + rs + "APP NAME"), "GIFTVexo 5.00 for Quendal");
    EXPECT_EQ(launcher.Ask("COMMAND" + rs + "APP LOG LOCATION"), (fs::canonical(m_folder.Path()) / "NORVANE_LOGS").string());
    std::string caption;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         caption.find("#Requests->") == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
        caption = launcher.Ask("COMMAND" + rs + "APP CAPTION").value_or("");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(caption.rfind("  GIFTVexo XML 5.0 (Quendal) #Requests-> 0    #Sockets-> 0     ", 0), 0u) << caption;
    // The picture's drawing is loaded at its first query, and the toolkit never.
    EXPECT_EQ(MappedLibraries(service.Pid(), kDrawingLibraries), std::vector<std::string>{});
    const auto picture = launcher.Ask("COMMAND" + rs + "APP SETTINGS FORM");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(fs::path(*picture).parent_path(), fs::canonical(m_folder.Path()) / "pictures");
    EXPECT_EQ(core_test::ReadFile(*picture).substr(0, 2), "BM");
    EXPECT_EQ(MappedLibraries(service.Pid(), {"/zorvik_settings_picture.so"}).size(), 1u);
    EXPECT_EQ(MappedLibraries(service.Pid(), {"libwx_", "libgtk", "libgdk"}), std::vector<std::string>{});
    EXPECT_EQ(fs::status(run).permissions() & fs::perms::all, fs::perms::owner_all);

    EXPECT_EQ(service.Terminate(), 0);
    EXPECT_FALSE(launcher.Receive().has_value()) << "the channel closes with the program";
    EXPECT_FALSE(fs::exists(socket));
}

// A service at work maps neither the desktop window's toolkit nor the settings picture's drawing.
TEST_F(ServiceProcessTest, AtRestMapsNoDrawingLibrary)
{
    const auto lane = StartServiceWithLane();
    ASSERT_TRUE(lane) << ReadLogs(m_folder.Path());
    EXPECT_EQ(MappedLibraries(m_service->Pid(), kDrawingLibraries), std::vector<std::string>{});
    EXPECT_EQ(MappedLibraries(m_service->Pid(), {"/zorvik_desktop.so", "/zorvik_settings_picture.so"}), std::vector<std::string>{});
    EXPECT_EQ(m_service->Terminate(), 0);
}

// An installed picture module that others could have written is not loaded: the launcher hears the
// dialog's own error, the log says which file and why, and once mended the next query draws.
TEST_F(ServiceProcessTest, RefusedPictureModuleGivesTheDialogErrorUntilMended)
{
    core_test::TempFolder root{"picture_install"};
    ASSERT_EQ(InstallBuild(root.Path(), "/opt/zorvik", m_folder.Path() / "install.out"), 0)
        << core_test::ReadFile(m_folder.Path() / "install.out");
    const fs::path module = InstalledModuleFolder(root.Path(), "/opt/zorvik") / "zorvik_settings_picture.so";
    fs::permissions(module, fs::perms::others_write, fs::perm_options::add);
    ASSERT_FALSE(StartForTheLauncher(InstalledProgram(root.Path(), "/opt/zorvik")).empty()) << ReadLogs(m_folder.Path());

    EXPECT_EQ(m_launcher.Ask("COMMAND" + kRS + "APP SETTINGS FORM"), "ERROR" + kRS + "Failed to create dialog window.");
    EXPECT_EQ(MappedLibraries(m_service->Pid(), kDrawingLibraries), std::vector<std::string>{});

    fs::permissions(module, fs::perms::others_write, fs::perm_options::remove);
    const auto picture = m_launcher.Ask("COMMAND" + kRS + "APP SETTINGS FORM");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(core_test::ReadFile(*picture).substr(0, 2), "BM") << *picture;
    EXPECT_EQ(m_service->Terminate(), 0);
    const std::string logs = ReadLogs(m_folder.Path());
    EXPECT_EQ(CountOf(logs, "Module '" + module.string() + "' cannot be used: it can be written by all users"), 1u) << logs;
}

// A lane that sends 30000 empty requests and never reads its replies: SIGTERM still ends the
// service within the stop's bounds (each connection ends about a second after the stop begins,
// then 5 s), instead of once the lane has read everything.
TEST_F(ServiceProcessTest, LaneThatStopsReadingCannotHoldUpSigterm)
{
    const auto lanePointer = StartServiceWithLane();
    ASSERT_TRUE(lanePointer) << ReadLogs(m_folder.Path());
    PosClient& lane = *lanePointer;
    ProgramProcess& service = *m_service;
    ASSERT_TRUE(lane.SendRaw(std::string(30000, '\x03')));
    std::this_thread::sleep_for(1s);  // the replies fill the socket

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(service.Terminate(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST_F(ServiceProcessTest, UnreachableProcessorEndsTheServiceAtStartUp)
{
    m_fake.Stop();
    WriteSettings();
    Configure();
    ProgramProcess service(ServiceRun(m_folder.Path()));
    ASSERT_TRUE(service.Start());
    for (auto deadline = std::chrono::steady_clock::now() + 60s; !service.Exited();) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service did not end";
        std::this_thread::sleep_for(20ms);
    }
    const std::string logs = ReadLogs(m_folder.Path());
    EXPECT_NE(logs.find("Failed to Connect to localhost! Socket Error Trying to Connect [3006]"), std::string::npos) << logs;
    EXPECT_NE(logs.find("Interfaces Stopped."), std::string::npos) << logs;
    EXPECT_NE(logs.find("Server Shutdown . . ."), std::string::npos);
    EXPECT_EQ(logs.find("Listening on"), std::string::npos);
    EXPECT_EQ(service.ExitStatus(), 1);
}

TEST_F(ServiceProcessTest, BadSettingsFileStopsBeforeAnythingStarts)
{
    WriteSettings("login_key_text = too-short\n");
    ProgramProcess service(ServiceRun(m_folder.Path()));
    ASSERT_TRUE(service.Start());
    for (auto deadline = std::chrono::steady_clock::now() + 30s; !service.Exited();) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service did not end";
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(service.ExitStatus(), 2);
    EXPECT_FALSE(fs::exists(m_folder.Path() / "ZorvikParams.dat"));
}

// A file the start-up reads that another user could have written (or that is missing) ends the
// start with one line naming it and why: on standard error for the settings file, in the log for
// the others, beside the failing step's own text.
struct RefusedFileCase {
    const char* name;
    bool asRootOnly;
    int exitStatus;
    std::function<void(const fs::path& folder)> spoil;
    std::string line;        // "{}" stands for the folder
    const char* stepText;    // the failing step's own text in the log ("" for none)
    bool onStandardError;    // the line is on standard error rather than in the log
};

void PrintTo(const RefusedFileCase& c, std::ostream* os) { *os << c.name; }

class RefusedFileTest : public ServiceProcessTest, public testing::WithParamInterface<RefusedFileCase> {};

TEST_P(RefusedFileTest, EndsTheStartNamingTheFile)
{
    const RefusedFileCase& c = GetParam();
    if (c.asRootOnly && ::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    WriteSettings("key_folder = keys\n");
    Configure();
    c.spoil(m_folder.Path());
    ProgramRun run = ServiceRun(m_folder.Path());
    core_test::TempFolder outputFolder{"refused-output"};
    run.output = outputFolder.Path() / "out";
    EXPECT_EQ(RunProgram(run), c.exitStatus);
    std::string line = c.line;
    if (const auto at = line.find("{}"); at != std::string::npos) line.replace(at, 2, m_folder.Path().string());
    const std::string logs = ReadLogs(m_folder.Path());
    const std::string said = core_test::ReadFile(run.output);
    EXPECT_NE((c.onStandardError ? said : logs).find(line), std::string::npos) << said << logs;
    EXPECT_NE(logs.find(c.stepText), std::string::npos) << logs;
    EXPECT_EQ(logs.find("Listening on"), std::string::npos);
}

void Chmod(const fs::path& path, unsigned mode) { ::chmod(path.c_str(), mode); }

const char kCaFile[] = "test-ca.pem";  // as TestCertificates writes it
const std::string kKeyFile = "keys/HXXHIvphMpstyciVU_YCLS_6K335045-84NH-517n-Q533-9ZAS0WU8JH30_.pem";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    testing::Values(
        RefusedFileCase{"SettingsFileWritableByAll", false, 2,
                        [](const fs::path& folder) { Chmod(folder / "ZorvikServer.conf", 0666); },
                        "Settings file 'ZorvikServer.conf' cannot be used: it can be written by all users", "", true},
        RefusedFileCase{"ParameterFileIsALink", false, 1,
                        [](const fs::path& folder) {
                            fs::rename(folder / "ZorvikParams.dat", folder / "elsewhere.dat");
                            fs::create_symlink(folder / "elsewhere.dat", folder / "ZorvikParams.dat");
                        },
                        "Failed ->Parameter file 'ZorvikParams.dat' cannot be used: it is a symbolic link", "", false},
        RefusedFileCase{"KeyFolderWritableByAll", false, 1,
                        [](const fs::path& folder) {
                            fs::create_directory(folder / "keys");
                            Chmod(folder / "keys", 0777);
                        },
                        "Key container '" + kKeyFile + "' cannot be used: folder '{}/keys' can be written by all users",
                        "Could Not Start Crypto API", false},
        RefusedFileCase{"CaFileMissing", false, 1, [](const fs::path& folder) { fs::remove(folder / kCaFile); },
                        "CA file '{}/" + std::string(kCaFile) + "' cannot be used: it does not exist",
                        "Could Not Start SSPI", false},
        RefusedFileCase{"CaFileWritableByAll", false, 1, [](const fs::path& folder) { Chmod(folder / kCaFile, 0666); },
                        "CA file '{}/" + std::string(kCaFile) + "' cannot be used: it can be written by all users",
                        "Could Not Start SSPI", false},
        RefusedFileCase{"CaFileOfAnotherUser", true, 1,
                        [](const fs::path& folder) { EXPECT_EQ(::chown((folder / kCaFile).c_str(), 65534, 65534), 0); },
                        "CA file '{}/" + std::string(kCaFile) + "' cannot be used: it belongs to " + platform::UserText(65534),
                        "Could Not Start SSPI", false}),
    [](const testing::TestParamInfo<RefusedFileCase>& info) { return std::string(info.param.name); });

// A parameter file that holds no parameter set is kept beside itself before the defaults replace it.
TEST_F(ServiceProcessTest, UnparseableParameterFileIsKeptAndTheLogSaysSo)
{
    WriteSettings();
    const std::string broken = "3;10;T1000;Key-0001;N;;N;Y;N;1;00;0;";
    core_test::WriteFile(m_folder.Path() / "ZorvikParams.dat", broken);
    EXPECT_EQ(RunProgram(ServiceRun(m_folder.Path())), 1) << "the defaults are not a configuration";
    const std::string logs = ReadLogs(m_folder.Path());
    EXPECT_NE(logs.find("Parameter file 'ZorvikParams.dat' held no parameter set: kept as 'ZorvikParams.dat.bad-"),
              std::string::npos) << logs;
    EXPECT_EQ(core_test::ReadFile(m_folder.Path() / "ZorvikParams.dat"), "2;10;0;0;N;;N;Y;N;1;00;0;");
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(m_folder.Path())) {
        if (entry.path().filename().string().rfind("ZorvikParams.dat.bad-", 0) != 0) continue;
        ++copies;
        EXPECT_EQ(core_test::ReadFile(entry.path()), broken);
        EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(copies, 1);
}

// The lane tool takes the client/server password from a file, so that it never stands on a
// command line where ps and the shell's history would show it.
TEST_F(ServiceProcessTest, LaneToolReadsThePasswordFromAFile)
{
    WriteSettings();
    ASSERT_EQ(RunProgram({m_folder.Path(),
                          {ZORVIK_SERVER_BINARY, "params", "set", "TERMINAL_ID=T1000", "CLIENT_KEY=Key-0001", "3=Y", "4=pw-42"},
                          {},
                          {}}),
              0);
    m_service = std::make_unique<ProgramProcess>(ServiceRun(m_folder.Path()));
    ASSERT_TRUE(m_service->Start());
    const int port = m_service->WaitForListeningPort();
    ASSERT_NE(port, 0) << ReadLogs(m_folder.Path());
    core_test::TempFolder outputFolder{"lane-output"};
    struct Case {
        const char* password;
        int exitStatus;
        const char* shown;
    };
    for (const Case& c : {Case{"pw-42\n", 0, "<CmdStatus>Approved</CmdStatus>"}, Case{"wrong\n", 1, "login refused"}}) {
        SCOPED_TRACE(c.password);
        core_test::WriteFile(outputFolder.Path() / "password", c.password);
        const fs::path output = outputFolder.Path() / "lane.out";
        EXPECT_EQ(RunProgram({m_folder.Path(),
                              {ZORVIK_BINARY_DIR "/zorvik_lane", "--port", std::to_string(port), "--password-file",
                               (outputFolder.Path() / "password").string(), "TranCode=Sale", "AcctNo=6050110000001234",
                               "Purchase=12.34"},
                              {},
                              output}),
                  c.exitStatus);
        EXPECT_NE(core_test::ReadFile(output).find(c.shown), std::string::npos) << core_test::ReadFile(output);
    }
    EXPECT_EQ(m_service->Terminate(), 0);
}

}  // namespace
