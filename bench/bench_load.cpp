// Load driver for the whole road with lanes, server and fake processor as three processes: the built
// program runs as its own process on loopback, the fake processor in a child of this driver, and the
// lanes here. Prints, in the same run, the floor of one transaction on this machine (one RSA private
// operation, one full and one resumed TLS handshake), transactions per second, lane-to-lane latency next
// to the fake processor's own, the server's CPU per transaction as a multiple of the floor, its threads
// and peak memory, and lost replies.
// Usage: bench_load [seconds] [lanes] [key bits]  (or ZORVIK_LOAD_SECONDS, ZORVIK_LOAD_LANES,
// ZORVIK_LOAD_KEY_BITS; ZORVIK_SERVER_BINARY names the program, else the one beside the bench folder).
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/ParamSettings.h"
#include "core/ParamSettingsStore.h"
#include "gateway/SslSoapClient.h"
#include "platform/CryptoProvider.h"
#include "tools/common/FakeProcessor.h"
#include "tools/common/LoopbackPort.h"
#include "tools/common/PosClient.h"
#include "tools/common/PosClientCrypto.h"
#include "tools/common/TestCertificates.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

const char kSaleAnswer[] = "<Transaction_SaleResult><Authorized>true</Authorized><AuthorizationCode>L01</AuthorizationCode>"
                           "<CardAmountUsed>1.00</CardAmountUsed><Balance>99.00</Balance></Transaction_SaleResult>";

// ---- Settings and small helpers ----

// The command-line argument when given, else the environment variable, else the fallback; at least 1.
int Setting(const char* argument, const char* variable, int fallback)
{
    if (argument == nullptr) argument = std::getenv(variable);
    return argument == nullptr ? fallback : std::max(1, std::atoi(argument));
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool Listening(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return up;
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
    std::printf("%-30s n=%-8zu p50=%8.3f ms  p99=%8.3f ms  max=%8.3f ms\n", name, values.size(),
                Percentile(values, 0.50), Percentile(values, 0.99), Percentile(values, 1.0));
    std::fflush(stdout);
}

// ---- The fake processor, in a child process ----

// Forked before this process starts any thread. The child serves until its pipe closes, then prints
// its own service times and ends.
struct FakeProcessorProcess {
    pid_t pid = -1;
    int port = 0;
    int stopWrite = -1;

    bool Start()
    {
        int portPipe[2];
        int stopPipe[2];
        if (pipe(portPipe) != 0 || pipe(stopPipe) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(portPipe[0]);
            close(stopPipe[1]);
            Serve(portPipe[1], stopPipe[0]);
            _exit(0);
        }
        close(portPipe[1]);
        close(stopPipe[0]);
        stopWrite = stopPipe[1];
        bool got = read(portPipe[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port);
        close(portPipe[0]);
        return pid > 0 && got && port > 0;
    }

    static void Serve(int portWrite, int stopRead)
    {
        FakeProcessorOptions options;
        options.sessionTickets = true;  // as a real host would offer them
        FakeProcessor fake(options);
        fake.SetScript([](const FakeRequest&) { return FakeAnswer::Text(HttpAnswer("200 OK", kSaleAnswer)); });
        int port = fake.Start() ? fake.Port() : 0;
        (void)!write(portWrite, &port, sizeof port);
        close(portWrite);
        char byte;
        while (read(stopRead, &byte, 1) > 0) {
        }
        fake.Stop();
        PrintLatency("fake processor's own service", fake.ServiceTimes());
    }

    void Stop()
    {
        if (stopWrite >= 0) close(stopWrite);
        stopWrite = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// ---- The floor: what one transaction cannot do without, measured here ----

struct Floor {
    double rsaMs = 0;
    double fullHandshakeMs = 0;     // the client side's CPU of one full TLS handshake
    double resumedHandshakeMs = 0;  // and of one resumed
};

double MeasureRsa(const std::filesystem::path& folder, int keyBits)
{
    std::unique_ptr<platform::CryptoContainer> container;
    std::unique_ptr<platform::CryptoRsaKey> key;
    if (platform::CryptoContainer::Acquire(folder, "floor", platform::CryptoContainer::Action::Create, container) != 0 ||
        container->GenerateExchangeKey(keyBits, key) != 0)
        return 0;
    std::vector<std::uint8_t> publicBlob;
    key->ExportPublicKeyBlob(publicBlob);
    std::string publicText = "\x11" + PosClientCrypto::ToHex(publicBlob) + "\x12";
    auto client = PosClientCrypto::ParsePublicKeyText(publicText);
    if (!client || !client->NewSessionKey(128)) return 0;
    const std::vector<std::uint8_t>& blob = client->SessionKeyBlob();
    constexpr int kRounds = 200;
    const double began = ThreadCpuSeconds();
    for (int i = 0; i < kRounds; ++i) {
        platform::CryptoRc4Key sessionKey;
        container->ImportSessionKey(blob.data(), blob.size(), sessionKey);
    }
    return (ThreadCpuSeconds() - began) * 1000.0 / kRounds;
}

// Mean client CPU per handshake on shared credentials, as the server's workers have them; a full
// handshake is forced by forgetting the peer's session first.
double MeasureHandshake(int port, const std::string& caFile, bool resumed)
{
    platform::TlsCredentialOptions options;
    options.caFile = caFile;
    std::string error;
    auto credentials = platform::TlsCredentials::Create(options, error);
    const std::string peer = std::string(kGoodCertificateName) + ":" + std::to_string(port);
    constexpr int kRounds = 100;
    double cpu = 0;
    for (int i = 0; i <= kRounds; ++i) {
        if (!resumed) credentials->Sessions().Forget(peer);
        CSslSoapClient client(credentials);
        const double began = ThreadCpuSeconds();
        if (!client.Connect(kGoodCertificateName, port)) return 0;
        const double spent = ThreadCpuSeconds() - began;
        // TLS 1.3 hands its tickets over with the first records after the handshake.
        const std::string request = "POST /Quendal.asmx HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n";
        int decrypted = 0;
        client.EncryptAndSend(request.data(), static_cast<int>(request.size()));
        client.ReceiveAndDecrypt(decrypted, 5000);
        if (i > 0) cpu += spent;  // the first one only fills the cache
        if (i > 0 && client.IsSessionResumed() != resumed) return 0;
    }
    return cpu * 1000.0 / kRounds;
}

// ---- The server, as its own process ----

struct ServerProcess {
    std::filesystem::path folder;
    pid_t pid = -1;
    int port = 0;

    bool Start(const std::filesystem::path& binary, int processorPort, int keyBits, const std::string& caFile)
    {
        port = UnusedLoopbackPort();
        std::ofstream settings(folder / "ZorvikServer.conf");
        settings << "listen_address = 127.0.0.1\nport = " << port << "\nprocessor_host = " << kGoodCertificateName
                 << "\nprocessor_port = " << processorPort << "\nca_file = " << caFile << "\nkey_bits = " << keyBits
                 // Every lane here connects from 127.0.0.1, as 200 lanes after a restart would from their own hosts.
                 << "\nlogins_per_address = 200\n";
        settings.close();
        if (!WriteParameters()) return false;
        std::string program = binary.string();
        std::string settingsPath = (folder / "ZorvikServer.conf").string();
        std::vector<char*> argv = {program.data(), const_cast<char*>("/started_as_service"), settingsPath.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;
        for (int i = 0; i < 600 && !Listening(port); ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Listening(port);
    }

    bool WriteParameters() const
    {
        CParamSettings params;
        params.SetDefaults();
        // A configured set (not the defaults), or the interfaces would not start.
        params.m_params.m_map[PARAM_TERMINAL_ID].SetValue("4242");
        params.m_params.m_map[PARAM_CLIENT_KEY].SetValue("BENCH");
        params.m_params.m_map[PARAM_USE_PASSWORD].SetValue("N");
        params.m_params.m_map[PARAM_VERIFY_CERTIFICATE].SetValue("Y");
        CParamSettingsStore store;
        store.SetMediumPath(folder / "ZorvikParams.dat");
        return store.SetParamSettings(params);
    }

    // utime + stime of the whole process, in seconds.
    double CpuSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long ticks = 0;
        for (int index = 3; fields >> field && index <= 15; ++index) {
            if (index == 14 || index == 15) ticks += std::atoll(field.c_str());
        }
        return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    // A "Name:   value kB" line of /proc/PID/status, as a number.
    long StatusValue(const char* name) const
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::string(name).size());
        }
        return 0;
    }

    void Stop()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// ---- The lanes ----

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

struct LaneResult {
    long sent = 0;
    long answered = 0;  // approvals read back
    long refused = 0;   // replies that were not approvals
    bool loggedIn = false;
    std::vector<Micros> latencies;  // request out to reply in
    std::vector<Micros> notices;    // request out to queued notice in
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
        if (!client.ReadReply(notice)) return;  // counted as lost
        result.notices.push_back(std::chrono::duration_cast<Micros>(Clock::now() - began));
        if (!client.ReadReply(reply)) return;
        result.latencies.push_back(std::chrono::duration_cast<Micros>(Clock::now() - began));
        if (reply.code == 0 && reply.status == "Approved") {
            ++result.answered;
        } else {
            ++result.refused;
        }
    }
}

LaneResult RunLanes(int lanes, int port, int seconds, const ServerProcess& server, long& peakThreads)
{
    std::vector<LaneResult> results(static_cast<std::size_t>(lanes));
    std::vector<std::thread> threads;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (int lane = 0; lane < lanes; ++lane) {
        threads.emplace_back(RunLane, lane, port, deadline, std::ref(results[static_cast<std::size_t>(lane)]));
    }
    while (Clock::now() < deadline) {
        peakThreads = std::max(peakThreads, server.StatusValue("Threads:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& thread : threads) thread.join();
    LaneResult total;
    for (LaneResult& result : results) {
        total.sent += result.sent;
        total.answered += result.answered;
        total.refused += result.refused;
        total.loggedIn = total.loggedIn || result.loggedIn;
        total.latencies.insert(total.latencies.end(), result.latencies.begin(), result.latencies.end());
        total.notices.insert(total.notices.end(), result.notices.begin(), result.notices.end());
    }
    return total;
}

std::filesystem::path ServerBinary()
{
    if (const char* named = std::getenv("ZORVIK_SERVER_BINARY")) return named;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "zorvik_server";
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = Setting(argc > 1 ? argv[1] : nullptr, "ZORVIK_LOAD_SECONDS", 20);
    const int lanes = std::min(Setting(argc > 2 ? argv[2] : nullptr, "ZORVIK_LOAD_LANES", 200), 200);
    const int keyBits = Setting(argc > 3 ? argv[3] : nullptr, "ZORVIK_LOAD_KEY_BITS", 2048);
    signal(SIGPIPE, SIG_IGN);
    TestCertificates::Get();    // made once, before the fork, so that both sides trust the same CA
    FakeProcessorProcess fake;  // forked before any thread exists
    if (!fake.Start()) {
        std::fprintf(stderr, "the fake processor could not be started\n");
        return 1;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-load-XXXXXX").string();
    ServerProcess server;
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    server.folder = pattern;
    const std::string caFile = TestCertificates::Get().WriteCaFile(server.folder).string();
    // The floor's TLS client checks the certificate as the server will (parameter 6 "Y").
    g_paramSettingsStore.SetMediumPath(server.folder / "floor-params.dat");
    CParamSettings floorParams;
    floorParams.SetDefaults();
    floorParams.m_params.m_map[PARAM_VERIFY_CERTIFICATE].SetValue("Y");
    g_paramSettingsStore.SetParamSettings(floorParams);
    Floor floor;
    floor.rsaMs = MeasureRsa(server.folder, keyBits);
    floor.fullHandshakeMs = MeasureHandshake(fake.port, caFile, false);
    floor.resumedHandshakeMs = MeasureHandshake(fake.port, caFile, true);
    const double floorMs = floor.rsaMs + floor.fullHandshakeMs;
    const double resumedFloorMs = floor.rsaMs + floor.resumedHandshakeMs;
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("floor on this machine (%u cores): RSA-%d private op %.3f ms, TLS handshake full %.3f ms, resumed %.3f ms"
                " (client CPU)\n",
                cores, keyBits, floor.rsaMs, floor.fullHandshakeMs, floor.resumedHandshakeMs);
    std::printf("floor per transaction: %.3f ms (full handshake), %.3f ms (resumed); cores x floor = %.0f tx/s (full),"
                " %.0f tx/s (resumed)\n",
                floorMs, resumedFloorMs, cores * 1000.0 / floorMs, cores * 1000.0 / resumedFloorMs);

    if (!server.Start(ServerBinary(), fake.port, keyBits, caFile)) {
        std::fprintf(stderr, "the server (%s) did not start listening\n", ServerBinary().c_str());
        server.Stop();
        fake.Stop();
        return 1;
    }
    std::printf("%d lanes for %d s, server pid %d on 127.0.0.1:%d, fake processor on port %d, RSA-%d\n", lanes, seconds,
                static_cast<int>(server.pid), server.port, fake.port, keyBits);
    long peakThreads = 0;
    const long restingKb = server.StatusValue("VmRSS:");  // mostly shared libraries: TLS, toolkit, fonts
    const double cpuBefore = server.CpuSeconds();
    const auto began = Clock::now();
    LaneResult total = RunLanes(lanes, server.port, seconds, server, peakThreads);
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    const double cpu = server.CpuSeconds() - cpuBefore;
    const long peakKb = server.StatusValue("VmHWM:");
    server.Stop();

    const long lost = total.sent - total.answered - total.refused;
    const double tps = static_cast<double>(total.answered) / elapsed;
    const double cpuPerTxMs = total.answered > 0 ? cpu * 1000.0 / static_cast<double>(total.answered) : 0;
    std::printf("transactions                   %ld sent, %ld approved, %ld refused, %ld replies lost\n", total.sent,
                total.answered, total.refused, lost);
    std::printf("throughput                     %.1f tx/s = %.0f%% of cores x floor (full), %.0f%% (resumed)\n", tps,
                100.0 * tps * floorMs / (cores * 1000.0), 100.0 * tps * resumedFloorMs / (cores * 1000.0));
    std::printf("server CPU per transaction     %.3f ms = %.2f x floor (full), %.2f x floor (resumed)\n", cpuPerTxMs,
                cpuPerTxMs / floorMs, cpuPerTxMs / resumedFloorMs);
    std::printf("server threads (peak)          %ld\n", peakThreads);
    std::printf("server peak memory (VmHWM)     %.1f MiB, of which %.1f MiB before the first lane (at rest)\n",
                static_cast<double>(peakKb) / 1024.0, static_cast<double>(restingKb) / 1024.0);
    PrintLatency("queued notice (lane to lane)", total.notices);
    PrintLatency("whole road (lane to lane)", total.latencies);
    fake.Stop();  // prints its own service times
    std::error_code ignored;
    std::filesystem::remove_all(server.folder, ignored);
    return lost == 0 && total.loggedIn ? 0 : 2;
}
