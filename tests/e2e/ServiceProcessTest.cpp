// The built program as a shop runs it: a working folder with its settings file, a start-up that
// tests the processor connection, a lane served end to end, and SIGTERM leading to a clean exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/CryptoService.h"
#include "tests/core/CoreTestFiles.h"
#include "tests/core/RequestRoadFixtures.h"
#include "tests/support/FakeProcessor.h"
#include "tests/support/PosClient.h"
#include "tests/support/TestCertificates.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// All of the day's log files of a working folder, as one text.
std::string ReadLogs(const fs::path& folder)
{
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder / "NORVANE_LOGS", ec)) all += core_test::ReadFile(entry.path());
    return all;
}

class ServiceProcess {
public:
    explicit ServiceProcess(fs::path folder) : m_folder(std::move(folder)) {}
    ~ServiceProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool Start()
    {
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(m_folder.c_str()) != 0) _exit(127);
            execl(ZORVIK_SERVER_BINARY, ZORVIK_SERVER_BINARY, "/started_as_service", static_cast<char*>(nullptr));
            _exit(127);
        }
        return m_pid > 0;
    }

    // The port the service logged once it listens; 0 when it did not within the bound.
    int WaitForPort()
    {
        const std::string marker = "Listening on 127.0.0.1:";
        for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
            const std::string logs = ReadLogs(m_folder);
            if (const auto at = logs.find(marker); at != std::string::npos) return std::atoi(logs.c_str() + at + marker.size());
            if (Exited()) return 0;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    // Exit status after SIGTERM, or -1 when the process did not end within the bound.
    int Terminate()
    {
        kill(m_pid, SIGTERM);
        for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
            if (Exited()) return m_status;
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    int ExitStatus() const { return m_status; }

    bool Exited()
    {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) != m_pid) return m_pid <= 0;
        m_pid = 0;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

private:
    fs::path m_folder;
    pid_t m_pid = -1;
    int m_status = -1;
};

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

    core_test::TempFolder m_folder;
    FakeProcessor m_fake;
};

TEST_F(ServiceProcessTest, ServesALaneAndStopsCleanlyOnSigterm)
{
    WriteSettings();
    ServiceProcess service(m_folder.Path());
    ASSERT_TRUE(service.Start());
    const int port = service.WaitForPort();
    ASSERT_NE(port, 0) << ReadLogs(m_folder.Path());

    const CryptoSettings crypto = CryptoSettings::Defaults();
    PosClientOptions options;
    options.port = port;
    options.loginKeyText = crypto.loginKeyText;
    options.loginKeyMask = crypto.loginKeyMask;
    PosClient lane(options);
    ASSERT_TRUE(lane.Connect());
    ASSERT_TRUE(lane.Login());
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

// A lane that sends 30000 empty requests and never reads its replies: SIGTERM still ends the
// service within the stop's bounds (each connection ends about a second after the stop begins,
// then 5 s), instead of once the lane has read everything.
TEST_F(ServiceProcessTest, LaneThatStopsReadingCannotHoldUpSigterm)
{
    WriteSettings();
    ServiceProcess service(m_folder.Path());
    ASSERT_TRUE(service.Start());
    const int port = service.WaitForPort();
    ASSERT_NE(port, 0) << ReadLogs(m_folder.Path());
    const CryptoSettings crypto = CryptoSettings::Defaults();
    PosClientOptions options;
    options.port = port;
    options.loginKeyText = crypto.loginKeyText;
    options.loginKeyMask = crypto.loginKeyMask;
    PosClient lane(options);
    ASSERT_TRUE(lane.Connect());
    ASSERT_TRUE(lane.Login());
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
    ServiceProcess service(m_folder.Path());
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
    ServiceProcess service(m_folder.Path());
    ASSERT_TRUE(service.Start());
    for (auto deadline = std::chrono::steady_clock::now() + 30s; !service.Exited();) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service did not end";
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(service.ExitStatus(), 2);
    EXPECT_FALSE(fs::exists(m_folder.Path() / "ZorvikParams.dat"));
}

}  // namespace
