// Load driver for the whole road: concurrent lanes, each sending encrypted sales one after another
// through the point-of-sale server and the processor interface to the fake processor on loopback.
// Prints transactions per second, latency percentiles next to the fake processor's own, lost
// replies and peak memory. Usage: bench_load [seconds] [lanes] (or ZORVIK_LOAD_SECONDS, ZORVIK_LOAD_LANES);
// ZORVIK_LOAD_RECEIVE_WAIT_MS shortens the session's receive wait (how often it looks for results).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/ParamSettings.h"
#include "gateway/ProcessorInterface.h"
#include "gateway/ProcessorSettings.h"
#include "gateway/SspiProvider.h"
#include "server/TcpIpServer.h"
#include "tests/support/FakeProcessor.h"
#include "tests/support/PosClient.h"
#include "tests/support/TestCertificates.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

const char kSaleAnswer[] = "<Transaction_SaleResult><Authorized>true</Authorized><AuthorizationCode>L01</AuthorizationCode>"
                           "<CardAmountUsed>1.00</CardAmountUsed><Balance>99.00</Balance></Transaction_SaleResult>";

// An encrypted sale request body: Key=Value items joined by FS.
std::string SaleBody(int lane, long sequence)
{
    const char fs = '\x1c';
    std::string body;
    for (const std::string& item :
         {std::string("TStream=Transaction"), std::string("TerminalID=0042"), std::string("MerchantID=123=456"),
          std::string("OperatorID=123"), std::string("TranType=PrePaid"), std::string("TranCode=Sale"),
          "InvoiceNo=" + std::to_string(sequence % 1000000), "RefNo=" + std::to_string(lane),
          std::string("AcctNo=6050110000001234"), std::string("ExpDate=1230"), std::string("Purchase=1.00")}) {
        if (!body.empty()) body += fs;
        body += item;
    }
    return body;
}

// The command-line argument when given, else the environment variable, else the fallback; at least 1.
int Setting(const char* argument, const char* variable, int fallback)
{
    if (argument == nullptr) argument = std::getenv(variable);
    return argument == nullptr ? fallback : std::max(1, std::atoi(argument));
}

struct LaneResult {
    long sent = 0;
    long answered = 0;  // approvals read back
    long refused = 0;   // replies that were not approvals
    bool loggedIn = false;
    std::vector<Micros> latencies;
};

// One lane: log in, then one sale at a time until the deadline; every read is bounded.
void RunLane(int lane, int port, Clock::time_point deadline, LaneResult& result)
{
    PosClientOptions options;
    options.port = port;
    const CryptoSettings crypto = CryptoSettings::Defaults();
    options.loginKeyText = crypto.loginKeyText;
    options.loginKeyMask = crypto.loginKeyMask;
    options.readTimeout = std::chrono::seconds(10);
    PosClient client(options);
    result.loggedIn = client.Connect() && client.Login();
    if (!result.loggedIn) return;
    const std::string trace = "L" + std::to_string(lane);
    for (long sequence = 1; Clock::now() < deadline; ++sequence) {
        const auto began = Clock::now();
        if (!client.SendEncryptedRequest(trace, SaleBody(lane, sequence))) return;
        ++result.sent;
        PosReply notice;
        PosReply reply;
        if (!client.ReadReply(notice) || !client.ReadReply(reply)) return;  // counted as lost
        result.latencies.push_back(std::chrono::duration_cast<Micros>(Clock::now() - began));
        if (reply.code == 0 && reply.status == "Approved") {
            ++result.answered;
        } else {
            ++result.refused;
        }
    }
}

double Percentile(std::vector<Micros>& values, double share)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())));
    return static_cast<double>(values[index].count()) / 1000.0;
}

void PrintLatency(const char* name, std::vector<Micros> values)
{
    std::printf("%-28s n=%-8zu p50=%8.2f ms  p90=%8.2f ms  p99=%8.2f ms  max=%8.2f ms\n", name, values.size(),
                Percentile(values, 0.50), Percentile(values, 0.90), Percentile(values, 0.99), Percentile(values, 1.0));
}

// Everything the road needs, in a fresh temporary working folder (keys, parameters, log).
struct Road {
    std::filesystem::path folder;
    FakeProcessor fake;
    std::unique_ptr<CProcessorInterface> processor;
    std::unique_ptr<CTcpIpServer> server;

    bool Start(int receiveWaitMs)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-load-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return false;
        folder = pattern;
        std::filesystem::current_path(folder);
        std::filesystem::create_directory("NORVANE_LOGS");
        CryptoSettings crypto = CryptoSettings::Defaults();
        crypto.keyFolder = folder / "keys";
        crypto.keyBits = 1024;
        g_cryptoService.Configure(crypto);
        if (!g_cryptoService.StartCrypto()) return false;
        CParamSettings params;
        params.SetDefaults();
        params.m_params.m_map[PARAM_USE_PASSWORD].SetValue("N");
        params.m_params.m_map[PARAM_VERIFY_CERTIFICATE].SetValue("Y");
        g_paramSettingsStore.SetMediumPath(folder / "params.dat");
        if (!g_paramSettingsStore.SetParamSettings(params)) return false;
        g_sspiProvider.SetCaFile(TestCertificates::Get().WriteCaFile(folder).string());
        if (!g_sspiProvider.Initialize()) return false;
        fake.SetScript([](const FakeRequest&) { return FakeAnswer::Text(HttpAnswer("200 OK", kSaleAnswer)); });
        if (!fake.Start()) return false;
        g_strProcessorHost.Set(kGoodCertificateName);
        g_strProcessorPort.Set(std::to_string(fake.Port()));
        processor = std::make_unique<CProcessorInterface>();
        if (!processor->Start()) return false;
        TcpIpServerOptions options;
        options.listenAddress = "127.0.0.1";
        options.port = 0;
        options.receiveWait = std::chrono::milliseconds(receiveWaitMs);
        // Every lane here connects from 127.0.0.1, as 200 lanes after a restart would from their own hosts.
        options.maxLoginsPerAddress = CTcpIpServer::kMaxConnections;
        options.onQueued = NotifyTransactionQueued;  // as the program wires it
        server = std::make_unique<CTcpIpServer>(options);
        return server->Start() == 0;
    }

    void Stop()
    {
        if (server) server->Stop();
        if (processor) processor->Stop();
        fake.Stop();
        g_sspiProvider.Release();
        g_cryptoService.StopCrypto();
        GetLogger()->Flush(std::chrono::seconds(10));
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = Setting(argc > 1 ? argv[1] : nullptr, "ZORVIK_LOAD_SECONDS", 30);
    const int lanes = std::min(Setting(argc > 2 ? argv[2] : nullptr, "ZORVIK_LOAD_LANES", 200), CTcpIpServer::kMaxConnections);
    const int receiveWaitMs = Setting(nullptr, "ZORVIK_LOAD_RECEIVE_WAIT_MS", static_cast<int>(TcpIpServerOptions().receiveWait.count()));
    Road road;
    if (!road.Start(receiveWaitMs)) {
        std::fprintf(stderr, "the road could not be set up\n");
        road.Stop();
        return 1;
    }
    std::printf("%d lanes for %d s through 127.0.0.1:%d (receive wait %d ms) to the fake processor on port %d\n", lanes,
                seconds, road.server->GetBoundPort(), receiveWaitMs, road.fake.Port());
    std::vector<LaneResult> results(static_cast<std::size_t>(lanes));
    std::vector<std::thread> threads;
    const auto began = Clock::now();
    const auto deadline = began + std::chrono::seconds(seconds);
    for (int lane = 0; lane < lanes; ++lane) {
        threads.emplace_back(RunLane, lane, road.server->GetBoundPort(), deadline, std::ref(results[static_cast<std::size_t>(lane)]));
    }
    for (std::thread& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();

    LaneResult total;
    int loggedIn = 0;
    for (LaneResult& result : results) {
        total.sent += result.sent;
        total.answered += result.answered;
        total.refused += result.refused;
        loggedIn += result.loggedIn ? 1 : 0;
        total.latencies.insert(total.latencies.end(), result.latencies.begin(), result.latencies.end());
    }
    const long lost = total.sent - total.answered - total.refused;
    std::printf("lanes logged in             %d of %d\n", loggedIn, lanes);
    std::printf("transactions                %ld sent, %ld approved, %ld refused, %ld replies lost\n", total.sent,
                total.answered, total.refused, lost);
    std::printf("throughput                  %.1f transactions/s over %.1f s\n", static_cast<double>(total.answered) / elapsed,
                elapsed);
    PrintLatency("whole road (lane to lane)", total.latencies);
    PrintLatency("fake processor service", road.fake.ServiceTimes());
    road.Stop();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory (max RSS)       %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return lost == 0 && loggedIn == lanes ? 0 : 2;
}
