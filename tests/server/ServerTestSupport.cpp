// The test process's working folder and services, the fake clock and the server fixture.
#include "tests/server/ServerTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/ParamSettings.h"

namespace server_test {

namespace {

std::filesystem::path g_workFolder;

// Every test process runs inside a fresh temporary folder: the process logger, the key container
// and the parameter medium all live there, never in a real folder.
class ServerEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "server_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        g_workFolder = pattern;
        std::filesystem::current_path(g_workFolder);
        // Start-up makes the log folder; the logger itself does not.
        std::filesystem::create_directory(g_workFolder / "NORVANE_LOGS");
        CryptoSettings settings = CryptoSettings::Defaults();
        settings.keyFolder = g_workFolder / "keys";
        settings.keyBits = 1024;
        g_cryptoService.Configure(settings);
        ASSERT_TRUE(g_cryptoService.StartCrypto());
        g_paramSettingsStore.SetMediumPath(g_workFolder / "params.dat");
        SetPasswordRule("N", "");
    }

    void TearDown() override
    {
        g_cryptoService.StopCrypto();
        GetLogger()->Flush(std::chrono::milliseconds(5000));
        std::error_code ignored;
        std::filesystem::remove_all(g_workFolder, ignored);
    }
};

[[maybe_unused]] testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new ServerEnvironment);

}  // namespace

const std::filesystem::path& WorkFolder() { return g_workFolder; }

void SetPasswordRule(const std::string& usePassword, const std::string& password)
{
    CParamSettings settings;
    settings.SetDefaults();
    settings.m_params.m_map[PARAM_USE_PASSWORD].m_strValue = usePassword;
    settings.m_params.m_map[PARAM_PASSWORD].m_strValue = password;
    // A rule the parameters' types refuse ("y", "YES") is refused by the store: the rule in force stays.
    ASSERT_EQ(g_paramSettingsStore.SetParamSettings(settings), FirstRefusedParam(settings) < 0);
}

TcpIpServerOptions::Clock FakeClock::Function() const
{
    auto offset = m_offset;
    return [offset] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(offset->load()); };
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

testing::AssertionResult NextReplyIs(PosClient& client, int code, const std::string& status, const std::string& text)
{
    PosReply reply;
    if (!client.ReadReply(reply)) return testing::AssertionFailure() << "no reply within the read bound";
    if (reply.code == code && reply.status == status && reply.text == text) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << reply.code << " " << reply.status << " \"" << reply.text
                                       << "\", wanted " << code << " " << status << " \"" << text << "\"";
}

std::string ReadLogs()
{
    GetLogger()->Flush(std::chrono::milliseconds(5000));
    std::string all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(g_workFolder / "NORVANE_LOGS", error)) {
        std::ifstream file(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return all;
}

namespace {

// Bytes the logger has written so far, without reading them.
std::size_t LogSize()
{
    GetLogger()->Flush(std::chrono::milliseconds(5000));
    std::size_t size = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(g_workFolder / "NORVANE_LOGS", error)) {
        size += static_cast<std::size_t>(entry.file_size(error));
    }
    return size;
}

}  // namespace

int ThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

std::set<int> ThreadIds()
{
    std::set<int> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(std::stoi(entry.path().filename().string()));
    }
    return ids;
}

testing::AssertionResult NoThreadsBeyond(const std::set<int>& before)
{
    std::set<int> beyond;
    const bool gone = WaitUntil([&] {
        beyond.clear();
        for (int id : ThreadIds()) {
            if (before.count(id) == 0) beyond.insert(id);
        }
        return beyond.empty();
    });
    if (gone) return testing::AssertionSuccess();
    return testing::AssertionFailure() << beyond.size() << " thread(s) left, the first " << *beyond.begin();
}

std::string PrePaidSaleBody()
{
    const char fs = '\x1C';
    return std::string("TStream=Transaction") + fs + "TerminalID=0042" + fs + "MerchantID=123=456" + fs +
           "OperatorID=123" + fs + "TranType=PrePaid" + fs + "TranCode=Sale" + fs + "InvoiceNo=100" + fs +
           "RefNo=9001" + fs + "AcctNo=6050110000001234" + fs + "ExpDate=1230" + fs + "Purchase=12.34" + fs +
           "Memo=lane 1";
}

void ServerTest::SetUp()
{
    g_transactionQueue.RemoveAll();
    SetPasswordRule("N", "");
    m_logMark = LogSize();
}

std::string ServerTest::LogsOfThisTest() const
{
    const std::string logs = ReadLogs();
    return logs.size() < m_logMark ? logs : logs.substr(m_logMark);
}

void ServerTest::TearDown()
{
    m_server.reset();
    g_transactionQueue.RemoveAll();
}

TcpIpServerOptions ServerTest::TestOptions() const
{
    TcpIpServerOptions options;
    options.listenAddress = "127.0.0.1";
    options.port = 0;
    options.loginWait = std::chrono::hours(1);
    options.socketTimeout = std::chrono::seconds(5);
    options.receiveWait = std::chrono::milliseconds(20);
    options.drainStep = std::chrono::milliseconds(5);
    options.clock = m_clock.Function();
    return options;
}

void ServerTest::StartServer(TcpIpServerOptions options)
{
    m_server = std::make_unique<CTcpIpServer>(std::move(options));
    ASSERT_EQ(m_server->Start(), 0);
}

PosClientOptions ServerTest::ClientOptions() const
{
    const CryptoSettings material = CryptoSettings::Defaults();
    PosClientOptions options;
    options.port = m_server->GetBoundPort();
    options.loginKeyText = material.loginKeyText;
    options.loginKeyMask = material.loginKeyMask;
    return options;
}

std::unique_ptr<PosClient> ServerTest::NewClient()
{
    auto client = std::make_unique<PosClient>(ClientOptions());
    EXPECT_TRUE(client->Connect());
    return client;
}

std::unique_ptr<PosClient> ServerTest::LoggedInClient()
{
    auto client = NewClient();
    EXPECT_TRUE(client->Login());
    return client;
}

}  // namespace server_test
