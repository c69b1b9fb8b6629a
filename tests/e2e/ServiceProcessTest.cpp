// The built program as a shop runs it: a working folder with its settings file, a start-up that
// tests the processor connection, a lane served end to end, and SIGTERM leading to a clean exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/CoreTestFiles.h"
#include "tests/core/RequestRoadFixtures.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/kx/PipeTestClient.h"
#include "tools/common/FakeProcessor.h"
#include "tools/common/PosClient.h"
#include "tools/common/TestCertificates.h"

namespace {

using namespace e2e_test;

// The service instance in the folder, started the way a service manager starts it.
ProgramRun ServiceRun(const fs::path& folder)
{
    return ProgramRun{folder, {ZORVIK_SERVER_BINARY, "/started_as_service"}, {}, {}};
}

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

    core_test::TempFolder m_folder;
    FakeProcessor m_fake;
    std::unique_ptr<ProgramProcess> m_service;
};

TEST_F(ServiceProcessTest, ServesALaneAndStopsCleanlyOnSigterm)
{
    const auto lanePointer = StartServiceWithLane();
    ASSERT_TRUE(lanePointer) << ReadLogs(m_folder.Path());
    PosClient& lane = *lanePointer;
    ProgramProcess& service = *m_service;
    ASSERT_TRUE(lane.SendEncryptedRequest("LANE01", road_test::Body(road_test::PrePaidSale())));
    PosReply reply;
    ASSERT_TRUE(lane.ReadReply(reply));
    EXPECT_EQ(reply.text, "Queued:045:000");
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

// A sale whose processor call is under way when SIGTERM comes: the lane hears that sale's result
// (whatever the call's end) before it is told the server is going off line.
TEST_F(ServiceProcessTest, SaleInFlightAtSigtermIsAnsweredBefore2003)
{
    m_fake.SetScript([](const FakeRequest&) {
        FakeAnswer answer = FakeAnswer::Text(HttpAnswer("200 OK", road_test::kApprovedSaleAnswer));
        answer.steps.front().delay = 1500ms;
        return answer;
    });
    const auto lanePointer = StartServiceWithLane();
    ASSERT_TRUE(lanePointer) << ReadLogs(m_folder.Path());
    PosClient& lane = *lanePointer;
    ASSERT_TRUE(lane.KeepOneSessionKey());
    const std::size_t before = m_fake.RequestCount();  // the start-up's connection test sends none
    ASSERT_TRUE(lane.SendEncryptedRequest("INFLIGHT", road_test::Body(road_test::PrePaidSale())));
    PosReply reply;
    ASSERT_TRUE(lane.ReadReply(reply));
    EXPECT_EQ(reply.text, "Queued:045:000");
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         m_fake.RequestCount() == before && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(m_fake.RequestCount(), before) << "the call never reached the processor";

    std::thread terminate([&] { EXPECT_EQ(m_service->Terminate(), 0); });
    std::vector<PosReply> replies;
    while (lane.ReadReply(reply)) replies.push_back(reply);
    terminate.join();
    ASSERT_GE(replies.size(), 3u) << ReadLogs(m_folder.Path());
    EXPECT_EQ(replies[0].trace, "INFLIGHT") << replies[0].code << " " << replies[0].text;
    EXPECT_EQ(replies[1].code, 2003);
    EXPECT_EQ(replies[2].code, 2004);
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

TEST_F(ServiceProcessTest, StartedByTheLauncherAnswersItsQueriesUntilItCloses)
{
    const fs::path run = m_folder.Path() / "launcher";
    WriteSettings("launcher_folder = " + run.string() + "\ncommon_documents_folder = pictures\n");
    Configure();
    ProgramRun launched = ServiceRun(m_folder.Path());
    launched.argv.push_back("/device_id=[17]");
    ProgramProcess service(std::move(launched));
    ASSERT_TRUE(service.Start());
    ASSERT_NE(service.WaitForListeningPort(), 0) << ReadLogs(m_folder.Path());
    const fs::path socket = LauncherSocket(run);
    pipe_test::PipeClient launcher;
    ASSERT_EQ(launcher.ConnectWhenListening(socket.string()), 0) << ReadLogs(m_folder.Path());
    ucred server{};
    socklen_t length = sizeof server;
    ASSERT_EQ(getsockopt(launcher.Descriptor(), SOL_SOCKET, SO_PEERCRED, &server, &length), 0);
    EXPECT_EQ(socket.filename().string(), std::to_string(server.pid) + "_NorvaneAppDirectory");

    const std::string rs(1, '\x1e');
    EXPECT_EQ(launcher.Ask("COMMAND" + rs + "APP NAME"), "GIFTVexo 5.00 for Quendal");
    EXPECT_EQ(launcher.Ask("COMMAND" + rs + "APP LOG LOCATION"), (fs::canonical(m_folder.Path()) / "NORVANE_LOGS").string());
    std::string caption;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         caption.find("#Requests->") == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
        caption = launcher.Ask("COMMAND" + rs + "APP CAPTION").value_or("");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(caption.rfind("  GIFTVexo XML 5.0 (Quendal) #Requests-> 0    #Sockets-> 0     ", 0), 0u) << caption;
    const auto picture = launcher.Ask("COMMAND" + rs + "APP SETTINGS FORM");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(fs::path(*picture).parent_path(), fs::canonical(m_folder.Path()) / "pictures");
    EXPECT_EQ(core_test::ReadFile(*picture).substr(0, 2), "BM");
    EXPECT_EQ(fs::status(run).permissions() & fs::perms::all, fs::perms::owner_all);

    EXPECT_EQ(service.Terminate(), 0);
    EXPECT_FALSE(launcher.Receive().has_value()) << "the channel closes with the program";
    EXPECT_FALSE(fs::exists(socket));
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

}  // namespace
