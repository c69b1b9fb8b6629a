// Load on the point-of-sale server from 200 concurrent lanes on loopback: logins per second and
// queued notices per second, with the server's memory. The server runs in a child process of its
// own, so that its peak resident size (getrusage of the child) holds no client's memory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/ProcessStatus.h"
#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/ParamSettings.h"
#include "server/TcpIpServer.h"
#include "tools/common/PosClient.h"

namespace {

constexpr int kLanes = 200;
constexpr int kRequestsPerLane = 5;

struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    int control = -1;  // closing it tells the server to stop
    std::filesystem::path folder;
};

ServerProcess g_server;

// The child: a server with the program's defaults (2048-bit key, 200 connections, 1 s receive wait)
// on 127.0.0.1 and a free port, until the parent closes the control pipe.
[[noreturn]] void RunServerChild(const std::filesystem::path& folder, int controlRead, int portWrite)
{
    std::filesystem::current_path(folder);
    std::filesystem::create_directory(folder / "NORVANE_LOGS");
    CryptoSettings settings = CryptoSettings::Defaults();
    settings.keyFolder = folder / "keys";
    g_cryptoService.Configure(settings);
    int port = -1;
    CParamSettings params;
    params.SetDefaults();
    g_paramSettingsStore.SetMediumPath(folder / "params.dat");
    TcpIpServerOptions options;
    options.listenAddress = "127.0.0.1";
    options.port = 0;
    // Every lane here connects from 127.0.0.1, as 200 lanes after a restart would from their own hosts.
    options.maxLoginsPerAddress = CTcpIpServer::kMaxConnections;
    auto server = std::make_unique<CTcpIpServer>(options);
    if (g_cryptoService.StartCrypto() && g_paramSettingsStore.SetParamSettings(params) && server->Start() == 0) {
        port = server->GetBoundPort();
    }
    if (write(portWrite, &port, sizeof port) != sizeof port) port = -1;
    char byte;
    while (port > 0 && read(controlRead, &byte, 1) > 0) {
    }
    server.reset();
    g_cryptoService.StopCrypto();
    std::exit(0);
}

// Forked before the parent has any thread, so the child starts clean.
bool StartServerProcess()
{
    char pattern[] = "/tmp/bench_server_XXXXXX";
    if (!mkdtemp(pattern)) return false;
    g_server.folder = pattern;
    int control[2], port[2];
    if (pipe(control) != 0 || pipe(port) != 0) return false;
    g_server.pid = fork();
    if (g_server.pid < 0) return false;
    if (g_server.pid == 0) {
        close(control[1]);
        close(port[0]);
        RunServerChild(g_server.folder, control[0], port[1]);
    }
    close(control[0]);
    close(port[1]);
    g_server.control = control[1];
    const bool started = read(port[0], &g_server.port, sizeof g_server.port) == sizeof g_server.port && g_server.port > 0;
    close(port[0]);
    return started;
}

long StopServerProcess()
{
    close(g_server.control);
    int status = 0;
    waitpid(g_server.pid, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(g_server.folder, ignored);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;  // kilobytes
}

// "VmRSS:" or "VmHWM:" (the peak) of the server process, in kilobytes.
double ServerMemoryKb(const char* field) { return static_cast<double>(procstatus::StatusValue(g_server.pid, field)); }

std::unique_ptr<PosClient> NewLane()
{
    const CryptoSettings material = CryptoSettings::Defaults();
    PosClientOptions options;
    options.port = g_server.port;
    options.loginKeyText = material.loginKeyText;
    options.loginKeyMask = material.loginKeyMask;
    options.readTimeout = std::chrono::seconds(60);
    return std::make_unique<PosClient>(options);
}

void OnEveryLane(int lanes, const std::function<void(int)>& work)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < lanes; ++i) threads.emplace_back(work, i);
    for (std::thread& t : threads) t.join();
}

// All lanes connect and log in at once, as after a shop's restart; then they leave.
void BM_LoginsFrom200Lanes(benchmark::State& state)
{
    std::atomic<long> failed{0};
    for (auto _ : state) {
        std::vector<std::unique_ptr<PosClient>> lanes(kLanes);
        OnEveryLane(kLanes, [&](int i) {
            lanes[i] = NewLane();
            if (!lanes[i]->Connect() || !lanes[i]->Login()) ++failed;
        });
        state.PauseTiming();
        OnEveryLane(kLanes, [&](int i) { lanes[i]->Leave(); });
        state.ResumeTiming();
    }
    state.counters["logins/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kLanes),
                                                    benchmark::Counter::kIsRate);
    state.counters["failed"] = static_cast<double>(failed.load());
    state.counters["server_peak_kb"] = ServerMemoryKb("VmHWM:");
}

// 200 logged-in lanes each send encrypted sales and read the queued notices (nothing dispatches
// them, so the queue grows by 1000 entries per iteration).
void BM_QueuedNoticesFrom200Lanes(benchmark::State& state)
{
    const double idleKb = ServerMemoryKb("VmRSS:");
    std::vector<std::unique_ptr<PosClient>> lanes(kLanes);
    std::atomic<long> failed{0};
    OnEveryLane(kLanes, [&](int i) {
        lanes[i] = NewLane();
        if (!lanes[i]->Connect() || !lanes[i]->Login()) ++failed;
    });
    const double perLaneKb = (ServerMemoryKb("VmRSS:") - idleKb) / kLanes;
    const std::string body = "TStream=Transaction\x1CMerchantID=123\x1CTranType=PrePaid\x1CTranCode=Sale\x1C"
                             "InvoiceNo=100\x1CRefNo=9001\x1C" "AcctNo=6050110000001234\x1CPurchase=12.34";
    for (auto _ : state) {
        OnEveryLane(kLanes, [&](int i) {
            for (int k = 0; k < kRequestsPerLane; ++k) {
                PosReply reply;
                if (!lanes[i]->SendEncryptedRequest("LANE", body) || !lanes[i]->ReadReply(reply) ||
                    reply.text.rfind("Queued:045:", 0) != 0) {
                    ++failed;
                }
            }
        });
    }
    state.counters["notices/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kLanes * kRequestsPerLane), benchmark::Counter::kIsRate);
    state.counters["failed"] = static_cast<double>(failed.load());
    state.counters["server_kb_per_lane"] = perLaneKb;
    state.counters["server_peak_kb"] = ServerMemoryKb("VmHWM:");
    // The lanes just close: their entries are still outstanding, so the server drains until it stops.
}

BENCHMARK(BM_LoginsFrom200Lanes)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QueuedNoticesFrom200Lanes)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (!StartServerProcess()) {
        std::fprintf(stderr, "the server process did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("server peak resident size (getrusage of the server process): %ld kB\n", StopServerProcess());
    return 0;
}
