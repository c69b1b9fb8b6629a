// Load driver for the whole road with lanes, server and fake processor as three processes: the built
// program runs as its own process on loopback, the fake processor in a child of this driver, and the
// lanes here, each pinned to its own CPUs when asked. It measures, on the server's CPUs before and
// after the lanes' run, the floor of one transaction on this machine (one RSA private operation, and
// one request and answer on an open TLS connection through the server's own TLS client), then prints
// throughput, latency, every process's CPU per transaction and the goal figures as ratios to that
// floor; it fails when a reply is lost, duplicated or answers another request.
//
// Usage: bench_load [options] [seconds] [lanes] [key bits]
//   seconds 20, lanes 200 (at most 200), key bits 2048 by default; also ZORVIK_LOAD_SECONDS,
//   ZORVIK_LOAD_LANES, ZORVIK_LOAD_KEY_BITS. ZORVIK_SERVER_BINARY names the program, else the one
//   beside the bench folder. Only settings every built version reads are given to it.
//   --server-cpus LIST, --fake-cpus LIST, --lane-cpus LIST  pin each process to CPUs (taskset's list
//       form, e.g. --server-cpus 0-5 --fake-cpus 6-9 --lane-cpus 10-14); without them all three share
//       this process's CPUs and the run ends with a suggested split
//   --port N   the server's port on 127.0.0.1 (default: a free one)
//   --server-setting NAME=VALUE   one more line of the server's settings file (repeatable), e.g.
//       processor_workers=8 or processor_idle_seconds=0; a program that does not know it refuses to start
//   --help
// Exit status: 0 when every check held, 1 when the run could not be made, 2 when a check failed.
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/CpuList.h"
#include "bench/ProcessStatus.h"
#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/ParamSettings.h"
#include "core/ParamSettingsStore.h"
#include "core/TransactionRecord.h"
#include "core/XmlText.h"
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

const char kUsage[] =
    "usage: bench_load [options] [seconds] [lanes] [key bits]\n"
    "  seconds 20, lanes 200 (at most 200), key bits 2048 by default; also ZORVIK_LOAD_SECONDS,\n"
    "  ZORVIK_LOAD_LANES, ZORVIK_LOAD_KEY_BITS; ZORVIK_SERVER_BINARY names the server program\n"
    "  --server-cpus LIST  --fake-cpus LIST  --lane-cpus LIST\n"
    "                      pin the server, the fake processor and the lanes (taskset's list form,\n"
    "                      e.g. --server-cpus 0-5 --fake-cpus 6-9 --lane-cpus 10-14)\n"
    "  --port N            the server's port on 127.0.0.1 (default: a free one)\n"
    "  --server-setting NAME=VALUE\n"
    "                      one more line of the server's settings file (repeatable)\n"
    "  --help              this text\n"
    "exit status 0: every check held; 1: the run could not be made; 2: a check failed\n";

constexpr int kMaxLanes = 200;  // each lane logs in from its own loopback address, 127.0.0.2 and on
constexpr long kInvoicesPerLane = 10000000;  // InvoiceNo = lane x this + sequence, at most 10 digits

const char kSaleAnswer[] = "<Transaction_SaleResult><Authorized>true</Authorized><AuthorizationCode>L01</AuthorizationCode>"
                           "<CardAmountUsed>1.00</CardAmountUsed><Balance>99.00</Balance></Transaction_SaleResult>";
const char kTestCard[] = "6050110000001234";  // a test number, never a real card

// ---- Command line ----

struct Options {
    int seconds = 20;
    int lanes = kMaxLanes;
    int keyBits = 2048;
    int port = 0;  // 0: a free one
    std::vector<int> serverCpus;  // empty: not pinned
    std::vector<int> fakeCpus;
    std::vector<int> laneCpus;
    std::vector<std::string> serverSettings;  // "name = value" lines beyond the ones every version reads
    bool help = false;
};

bool PositiveNumber(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(text);
    return value > 0;
}

// The CPUs this process may run on: its affinity mask, not the machine's count.
std::vector<int> UsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return cpulist::FromSet(set);
}

// A CPU list that names only CPUs this process may use.
bool ReadCpus(const std::string& name, const std::string& text, const std::vector<int>& usable, std::vector<int>& cpus,
              std::string& error)
{
    if (!cpulist::Parse(text, cpus, error)) {
        error = name + ": " + error;
        return false;
    }
    for (int cpu : cpus) {
        if (!std::binary_search(usable.begin(), usable.end(), cpu)) {
            error = name + ": CPU " + std::to_string(cpu) + " is not among this process's CPUs (" +
                    cpulist::Format(usable) + ")";
            return false;
        }
    }
    return true;
}

// NAME=VALUE, with a name of lower-case letters and underscores, as one settings line.
bool ReadSetting(const std::string& text, std::vector<std::string>& lines, std::string& error)
{
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    if (equals == std::string::npos || name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos ||
        text.find('\n') != std::string::npos) {
        error = "--server-setting: \"" + text + "\" is not NAME=VALUE";
        return false;
    }
    lines.push_back(name + " = " + text.substr(equals + 1));
    return true;
}

bool ParseOptions(int argc, char** argv, const std::vector<int>& usable, Options& options, std::string& error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        }
        if (argument.rfind("--", 0) != 0) {
            positional.push_back(argument);
            continue;
        }
        std::string value;
        const std::size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            error = argument + " needs a value";
            return false;
        }
        bool ok = true;
        if (argument == "--server-cpus") {
            ok = ReadCpus(argument, value, usable, options.serverCpus, error);
        } else if (argument == "--fake-cpus") {
            ok = ReadCpus(argument, value, usable, options.fakeCpus, error);
        } else if (argument == "--lane-cpus") {
            ok = ReadCpus(argument, value, usable, options.laneCpus, error);
        } else if (argument == "--port") {
            ok = PositiveNumber(value, options.port) && options.port <= 65535;
            if (!ok) error = "--port: \"" + value + "\" is not a port (1 to 65535)";
        } else if (argument == "--server-setting") {
            ok = ReadSetting(value, options.serverSettings, error);
        } else {
            error = "unknown option " + argument;
            ok = false;
        }
        if (!ok) return false;
    }
    if (positional.size() > 3) {
        error = "at most three numbers: seconds, lanes, key bits";
        return false;
    }
    const char* names[] = {"seconds", "lanes", "key bits"};
    const char* variables[] = {"ZORVIK_LOAD_SECONDS", "ZORVIK_LOAD_LANES", "ZORVIK_LOAD_KEY_BITS"};
    int* targets[] = {&options.seconds, &options.lanes, &options.keyBits};
    for (std::size_t i = 0; i < 3; ++i) {
        const char* variable = std::getenv(variables[i]);
        const bool given = i < positional.size();
        const std::string text = given ? positional[i] : variable != nullptr ? variable : "";
        if (!text.empty() && !PositiveNumber(text, *targets[i])) {
            error = std::string(given ? names[i] : variables[i]) + ": \"" + text + "\" is not a positive number";
            return false;
        }
    }
    options.lanes = std::min(options.lanes, kMaxLanes);
    return true;
}

// ---- Measuring ----

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Percentile(std::vector<Micros>& values, double share)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())));
    return static_cast<double>(values[index].count()) / 1000.0;
}

struct Spread {
    std::size_t count = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

Spread SpreadOf(std::vector<Micros> values)
{
    return {values.size(), Percentile(values, 0.50), Percentile(values, 0.99), Percentile(values, 1.0)};
}

void PrintSpread(const char* name, const Spread& spread)
{
    std::printf("%-34s n=%-8zu p50=%8.3f ms  p99=%8.3f ms  max=%8.3f ms\n", name, spread.count, spread.p50, spread.p99,
                spread.max);
}

// Pins the calling thread (and the threads it starts later) to the CPUs; empty: left as it is.
bool Pin(const std::vector<int>& cpus)
{
    if (cpus.empty()) return true;
    const cpu_set_t set = cpulist::ToSet(cpus);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

std::string Pinned(const std::vector<int>& cpus)
{
    return cpus.empty() ? std::string("not pinned") : cpulist::Format(cpus);
}

// ---- The fake processor, in a child process ----

// Forked before this process starts any thread. The child serves until its control pipe closes, then
// sends back the spread of its own service times since the mark, and ends.
struct FakeProcessorProcess {
    pid_t pid = -1;
    int port = 0;
    int controlWrite = -1;  // 'm' and 'e' mark the start and the end of the lanes' run; closing it stops the child
    int resultRead = -1;

    bool Start(const std::vector<int>& cpus)
    {
        int resultPipe[2];
        int controlPipe[2];
        if (pipe(resultPipe) != 0 || pipe(controlPipe) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(resultPipe[0]);
            close(controlPipe[1]);
            if (!Pin(cpus)) _exit(1);
            Serve(resultPipe[1], controlPipe[0]);
            _exit(0);
        }
        close(resultPipe[1]);
        close(controlPipe[0]);
        controlWrite = controlPipe[1];
        resultRead = resultPipe[0];
        return pid > 0 && ReadWhole(&port, sizeof port) && port > 0;
    }

    static void Serve(int resultWrite, int controlRead)
    {
        FakeProcessorOptions options;
        options.sessionTickets = true;  // as a real host would offer them
        FakeProcessor fake(options);
        fake.SetScript([](const FakeRequest&) { return FakeAnswer::Text(HttpAnswer("200 OK", kSaleAnswer)); });
        int port = fake.Start() ? fake.Port() : 0;
        (void)!write(resultWrite, &port, sizeof port);
        std::size_t mark = 0;
        std::size_t end = static_cast<std::size_t>(-1);
        char byte;
        while (read(controlRead, &byte, 1) > 0) {
            (byte == 'e' ? end : mark) = fake.ServiceTimes().size();
        }
        fake.Stop();
        std::vector<Micros> times = fake.ServiceTimes();
        times.resize(std::min(end, times.size()));  // the floor's rounds after the run are not the run's
        times.erase(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(std::min(mark, times.size())));
        const Spread spread = SpreadOf(std::move(times));
        (void)!write(resultWrite, &spread, sizeof spread);
        close(resultWrite);
    }

    void MarkRunStart() const { (void)!write(controlWrite, "m", 1); }
    void MarkRunEnd() const { (void)!write(controlWrite, "e", 1); }

    // Stops the child; the spread of its service times between the marks.
    Spread Stop()
    {
        Spread spread;
        if (controlWrite >= 0) close(controlWrite);
        controlWrite = -1;
        if (pid > 0 && !ReadWhole(&spread, sizeof spread)) spread = {};
        if (resultRead >= 0) close(resultRead);
        resultRead = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
        return spread;
    }

    bool ReadWhole(void* data, std::size_t size) const
    {
        return read(resultRead, data, size) == static_cast<ssize_t>(size);
    }
};

// ---- The floor: what one transaction cannot do without, measured here ----

constexpr int kFloorBatches = 9;
constexpr auto kFloorBatch = std::chrono::milliseconds(120);

// The median over batches of the mean CPU of one call of `one` (which returns its own CPU seconds,
// below 0 on failure), in milliseconds; 0 on failure. Each batch runs for kFloorBatch at least.
double MedianMs(const std::function<double()>& one)
{
    std::vector<double> means;
    for (int batch = 0; batch < kFloorBatches; ++batch) {
        double cpu = 0;
        int count = 0;
        const auto end = Clock::now() + kFloorBatch;
        do {
            const double spent = one();
            if (spent < 0) return 0;
            cpu += spent;
            ++count;
        } while (Clock::now() < end);
        means.push_back(cpu * 1000.0 / count);
    }
    std::sort(means.begin(), means.end());
    return means[means.size() / 2];
}

// The private-key operation the server does once per request: opening the lane's sealed session key.
class RsaFloor {
public:
    bool Prepare(const std::filesystem::path& folder, int keyBits)
    {
        std::unique_ptr<platform::CryptoRsaKey> key;
        if (platform::CryptoContainer::Acquire(folder, "floor", platform::CryptoContainer::Action::Create, m_container) != 0 ||
            m_container->GenerateExchangeKey(keyBits, key) != 0)
            return false;
        std::vector<std::uint8_t> publicBlob;
        key->ExportPublicKeyBlob(publicBlob);
        m_client = PosClientCrypto::ParsePublicKeyText("\x11" + PosClientCrypto::ToHex(publicBlob) + "\x12");
        return m_client && m_client->NewSessionKey(128);
    }
    double Measure() const
    {
        const std::vector<std::uint8_t>& blob = m_client->SessionKeyBlob();
        return MedianMs([&] {
            platform::CryptoRc4Key sessionKey;
            const double began = ThreadCpuSeconds();
            const bool opened = m_container->ImportSessionKey(blob.data(), blob.size(), sessionKey) == 0;
            return opened ? ThreadCpuSeconds() - began : -1.0;
        });
    }

private:
    std::unique_ptr<platform::CryptoContainer> m_container;
    std::unique_ptr<PosClientCrypto> m_client;
};

// A sale as the server's worker sends it: the mapped SOAP call of a PrePaid sale.
CTransactionRecord FloorSale()
{
    CTransactionRecord record;
    record.m_nTranCode = 62;
    record.m_strCardNumber = kTestCard;
    record.m_strAuthorize = "100";
    record.m_strOperatorID = "123";
    record.m_strInvoiceNo = "1";
    record.BuildProcessorRequest();
    return record;
}

std::shared_ptr<const platform::TlsCredentials> FloorCredentials(const std::string& caFile)
{
    platform::TlsCredentialOptions options;
    options.caFile = caFile;
    std::string error;
    return platform::TlsCredentials::Create(options, error);
}

// One request and its answer on the client's open connection: the CPU seconds, below 0 on failure.
double OneRound(CSslSoapClient& client, const CTransactionRecord& sale)
{
    const double began = ThreadCpuSeconds();
    // Nothing needs resetting between rounds: the request and the answer text are rebuilt and the
    // answer parsed afresh by every round.
    const bool answered = client.BuildSoapRequest(sale) && client.SendRequest();
    return answered ? ThreadCpuSeconds() - began : -1.0;
}

// The client side's CPU of one request and answer on a connection opened once, as a worker that keeps
// its connection pays per transaction.
double MeasureTlsRound(int port, const std::string& caFile, std::string& error)
{
    CSslSoapClient client(FloorCredentials(caFile));
    const CTransactionRecord sale = FloorSale();
    if (!client.Connect(kGoodCertificateName, port) || OneRound(client, sale) < 0) {  // the first takes the tickets
        error = client.GetLastErrorText();
        return 0;
    }
    const double ms = MedianMs([&] { return OneRound(client, sale); });
    if (ms == 0) error = client.GetLastErrorText();
    client.Disconnect();
    return ms;
}

// For information: the client's CPU of one handshake, full (the peer's session forgotten first) or
// resumed, on shared credentials as the server's workers have them.
double MeasureHandshake(int port, const std::string& caFile, bool resumed)
{
    const auto credentials = FloorCredentials(caFile);
    const std::string peer = std::string(kGoodCertificateName) + ":" + std::to_string(port);
    const CTransactionRecord sale = FloorSale();
    // The CPU of the handshake; the round after it takes the session tickets (TLS 1.3 hands them over
    // with the first records after the handshake).
    auto connect = [&](bool check) {
        if (!resumed) credentials->Sessions().Forget(peer);
        CSslSoapClient client(credentials);
        const double began = ThreadCpuSeconds();
        if (!client.Connect(kGoodCertificateName, port)) return -1.0;
        const double spent = ThreadCpuSeconds() - began;
        if (OneRound(client, sale) < 0 || (check && client.IsSessionResumed() != resumed)) return -1.0;
        return spent;
    };
    if (connect(false) < 0) return 0;  // fills the session cache
    return MedianMs([&] { return connect(true); });
}

// ---- The server, as its own process ----

struct ServerProcess {
    std::filesystem::path folder;
    pid_t pid = -1;
    int port = 0;

    // Only settings that every built version of the program reads, so that an older one runs too, and
    // those the command line adds; the program runs on the given CPUs.
    bool Start(const std::filesystem::path& binary, int processorPort, int keyBits, const std::string& caFile,
               const std::vector<int>& cpus, const std::vector<std::string>& extraSettings)
    {
        std::ofstream settings(folder / "ZorvikServer.conf");
        settings << "listen_address = 127.0.0.1\nport = " << port << "\nprocessor_host = " << kGoodCertificateName
                 << "\nprocessor_port = " << processorPort << "\nca_file = " << caFile << "\nkey_bits = " << keyBits
                 << "\n";
        for (const std::string& line : extraSettings) settings << line << "\n";
        settings.close();
        if (!WriteParameters()) return false;
        std::string program = binary.string();
        std::string settingsPath = (folder / "ZorvikServer.conf").string();
        const std::string folderText = folder.string();
        std::vector<char*> argv = {program.data(), const_cast<char*>("/started_as_service"), settingsPath.data(), nullptr};
        const cpu_set_t set = cpulist::ToSet(cpus);
        pid = fork();
        if (pid == 0) {
            // Only system calls between fork and exec.
            if (sched_setaffinity(0, sizeof set, &set) != 0 || chdir(folderText.c_str()) != 0) _exit(126);
            const int null = open("/dev/null", O_WRONLY);
            if (null < 0 || dup2(null, 1) < 0) _exit(126);
            execve(program.c_str(), argv.data(), environ);
            _exit(127);
        }
        if (pid < 0) return false;
        for (int i = 0; i < 600 && !Listening(port); ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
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

    static bool Listening(int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return up;
    }

    void Stop()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

std::filesystem::path ServerBinary()
{
    if (const char* named = std::getenv("ZORVIK_SERVER_BINARY")) return named;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "zorvik_server";
}

// ---- The lanes ----

std::string InvoiceNo(int lane, long sequence) { return std::to_string(lane * kInvoicesPerLane + sequence); }

// An encrypted sale request body: Key=Value items joined by FS.
std::string SaleBody(int lane, const std::string& invoiceNo)
{
    const char fs = '\x1c';
    std::string body;
    for (const std::string& item :
         {std::string("TStream=Transaction"), std::string("TerminalID=0042"), std::string("MerchantID=123=456"),
          std::string("OperatorID=123"), std::string("TranType=PrePaid"), std::string("TranCode=Sale"),
          "InvoiceNo=" + invoiceNo, "RefNo=" + std::to_string(lane), "AcctNo=" + std::string(kTestCard),
          std::string("ExpDate=1230"), std::string("Purchase=1.00")}) {
        if (!body.empty()) body += fs;
        body += item;
    }
    return body;
}

struct LaneResult {
    bool loggedIn = false;
    long sent = 0;
    long approved = 0;
    long refused = 0;      // answered, not an approval
    long duplicated = 0;   // a second reply or notice to a request
    long mismatched = 0;   // a reply that answers no request of this lane
    long notQueued = 0;    // a final reply that came without the request's "Queued" notice before it
    std::vector<Micros> latencies;  // request out to reply in
    std::vector<Micros> notices;    // request out to queued notice in
};

// Which request of this lane a final reply answers: by its InvoiceNo, or (a reply without one, such as
// an error reply) by its trace.
enum class Answers { This, Earlier, Other };

Answers Match(const PosReply& reply, int lane, long sequence, const std::string& trace)
{
    if (reply.document.find("<InvoiceNo>") == std::string::npos) return reply.trace == trace ? Answers::This : Answers::Other;
    const std::string invoice = XmlElementText(reply.document, "InvoiceNo");
    if (invoice == InvoiceNo(lane, sequence)) return Answers::This;
    if (invoice.empty() || invoice.size() > 10 || invoice.find_first_not_of("0123456789") != std::string::npos) {
        return Answers::Other;
    }
    const long number = std::stol(invoice);
    const bool earlier = number / kInvoicesPerLane == lane && number % kInvoicesPerLane >= 1 &&
                         number % kInvoicesPerLane < sequence;
    return earlier ? Answers::Earlier : Answers::Other;
}

bool IsQueuedNotice(const PosReply& reply, const std::string& trace)
{
    return reply.code == 0 && reply.text.rfind("Queued", 0) == 0 && reply.trace == trace;
}

// Reads frames until the request's final reply; false when the connection gave out first (lost). A
// final reply with no "Queued" notice before it counts as not queued. A reply to an earlier request
// that comes this late is sealed with that request's session key and cannot be read: it ends the
// lane, and this request counts as lost.
bool AwaitReply(PosClient& client, int lane, long sequence, const std::string& trace, Clock::time_point began,
                LaneResult& result)
{
    bool noticed = false;
    while (true) {
        PosReply frame;
        if (!client.ReadReply(frame)) return false;
        if (IsQueuedNotice(frame, trace)) {
            if (noticed) {
                ++result.duplicated;
            } else {
                result.notices.push_back(std::chrono::duration_cast<Micros>(Clock::now() - began));
            }
            noticed = true;
            continue;
        }
        switch (Match(frame, lane, sequence, trace)) {
        case Answers::This:
            result.latencies.push_back(std::chrono::duration_cast<Micros>(Clock::now() - began));
            ++(frame.code == 0 && frame.status == "Approved" ? result.approved : result.refused);
            if (!noticed) ++result.notQueued;
            return true;
        case Answers::Earlier:
            ++result.duplicated;
            break;
        case Answers::Other:
            ++result.mismatched;
            break;
        }
    }
}

// One lane: log in from its own address, then one sale at a time until the deadline; every read is
// bounded. Frames that come after the last reply are counted too.
void RunLane(int lane, int port, Clock::time_point deadline, LaneResult& result)
{
    PosClientOptions options;
    options.port = port;
    options.sourceAddress = "127.0.0." + std::to_string(2 + lane);
    const CryptoSettings crypto = CryptoSettings::Defaults();
    options.loginKeyText = crypto.loginKeyText;
    options.loginKeyMask = crypto.loginKeyMask;
    options.readTimeout = std::chrono::seconds(10);
    PosClient client(options);
    result.loggedIn = client.Connect() && client.Login();
    if (!result.loggedIn) return;
    long sequence = 1;
    for (; Clock::now() < deadline && sequence < kInvoicesPerLane; ++sequence) {
        const std::string trace = std::string("L").append(InvoiceNo(lane, sequence));
        const auto began = Clock::now();
        ++result.sent;
        if (!client.SendEncryptedRequest(trace, SaleBody(lane, InvoiceNo(lane, sequence))) ||
            !AwaitReply(client, lane, sequence, trace, began, result))
            return;
    }
    // Late frames: a reply sent twice comes soon after the first; one that cannot be read answers no
    // request of this lane that is still open.
    std::this_thread::sleep_until(deadline + std::chrono::milliseconds(300));
    while (client.BytesWaiting() > 0) {
        PosReply frame;
        const bool read = client.ReadReply(frame);
        ++(read && Match(frame, lane, sequence, "") == Answers::Earlier ? result.duplicated : result.mismatched);
        if (!read) break;
    }
}

struct RunTotals {
    LaneResult lanes;
    int loggedIn = 0;
    long peakThreads = 0;
};

RunTotals RunLanes(const Options& options, int port, pid_t server)
{
    std::vector<LaneResult> results(static_cast<std::size_t>(options.lanes));
    std::vector<std::thread> threads;
    const auto deadline = Clock::now() + std::chrono::seconds(options.seconds);
    for (int lane = 0; lane < options.lanes; ++lane) {
        threads.emplace_back(RunLane, lane, port, deadline, std::ref(results[static_cast<std::size_t>(lane)]));
    }
    RunTotals totals;
    while (Clock::now() < deadline) {
        totals.peakThreads = std::max(totals.peakThreads, procstatus::StatusValue(server, "Threads:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& thread : threads) thread.join();
    LaneResult& total = totals.lanes;
    for (LaneResult& result : results) {
        totals.loggedIn += result.loggedIn ? 1 : 0;
        total.sent += result.sent;
        total.approved += result.approved;
        total.refused += result.refused;
        total.duplicated += result.duplicated;
        total.mismatched += result.mismatched;
        total.notQueued += result.notQueued;
        total.latencies.insert(total.latencies.end(), result.latencies.begin(), result.latencies.end());
        total.notices.insert(total.notices.end(), result.notices.begin(), result.notices.end());
    }
    return totals;
}

// ---- The report ----

struct Floor {
    double rsaMs = 0;
    double roundMs = 0;  // one request and answer on an open TLS connection, client side
    double Ms() const { return rsaMs + roundMs; }
};

// Measured on the server's CPUs, whose speed on a shared machine is the one that counts; the calling
// thread is left there.
bool MeasureFloor(const RsaFloor& rsa, const std::vector<int>& serverCpus, int fakePort, const std::string& caFile,
                  Floor& floor, std::string& error)
{
    if (!Pin(serverCpus)) {
        error = "the floor could not be pinned to " + Pinned(serverCpus);
        return false;
    }
    floor.rsaMs = rsa.Measure();
    floor.roundMs = MeasureTlsRound(fakePort, caFile, error);
    if (floor.rsaMs > 0 && floor.roundMs > 0) return true;
    error = "the floor could not be measured " + error;
    return false;
}

void PrintFloor(const std::string& which, int keyBits, const Floor& floor)
{
    std::printf("floor %s: RSA-%d private op %.3f ms + one request and answer on an open TLS connection %.3f ms"
                " (client CPU) = %.3f ms per transaction\n",
                which.c_str(), keyBits, floor.rsaMs, floor.roundMs, floor.Ms());
}

struct CpuPerTx {
    double server = 0;
    double fake = 0;
    double lanes = 0;
};

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

void PrintGoals(const Options& options, const Floor& floor, std::size_t serverCores, const RunTotals& totals,
                const Spread& road, const Spread& notice, const Spread& service, double tps, const CpuPerTx& cpu,
                long peakKb, long lost)
{
    const LaneResult& lanes = totals.lanes;
    std::printf("goals (a) at 1 lane, (b)-(e) at 200 lanes, all with a 2048-bit key; this run: %d lanes, %d bits\n",
                options.lanes, options.keyBits);
    const double p50 = road.p50 - service.p50;
    const double p99 = road.p99 - service.p99;
    std::printf("(a) road beyond the processor p50/p99   %7.3f / %7.3f ms   goal <= 1 / <= 3 ms   %s\n", p50, p99,
                Verdict(p50 <= 1.0 && p99 <= 3.0));
    const double cpuRatio = cpu.server / floor.Ms();
    std::printf("(b) server CPU per tx / floor           %7.2f x             goal <= 1.5 x         %s\n", cpuRatio,
                Verdict(cpuRatio <= 1.5));
    const double share = tps * floor.Ms() / (1000.0 * static_cast<double>(serverCores));
    std::printf("(c) throughput / (%2zu cores x 1/floor)  %7.1f %%             goal >= 60 %%          %s\n", serverCores,
                100.0 * share, Verdict(share >= 0.60));
    std::printf("(d) queued notice p50/p99               %7.3f / %7.3f ms   goal p99 < 3 ms       %s\n", notice.p50,
                notice.p99, Verdict(notice.p99 < 3.0));
    const double peakMiB = static_cast<double>(peakKb) / 1024.0;
    std::printf("(e) server peak memory (VmHWM)          %7.1f MiB           goal <= 36 MiB        %s\n", peakMiB,
                Verdict(peakMiB <= 36.0));
    const std::string counts =
        std::to_string(lost) + " / " + std::to_string(lanes.duplicated) + " / " + std::to_string(lanes.mismatched);
    std::printf("(f) lost / duplicated / mismatched      %-19s   goal 0                %s\n", counts.c_str(),
                Verdict(lost == 0 && lanes.duplicated == 0 && lanes.mismatched == 0));
}

// A split of this process's CPUs in proportion to each process's CPU per transaction in this run, the
// server taking what the other two leave.
void PrintPinningAdvice(const std::vector<int>& usable, const CpuPerTx& cpu)
{
    const double sum = cpu.server + cpu.fake + cpu.lanes;
    if (usable.size() < 3 || sum <= 0) return;
    const double cores = static_cast<double>(usable.size());
    const auto fake = static_cast<std::size_t>(std::max(1.0, std::ceil(cores * cpu.fake / sum)));
    const auto lanes = static_cast<std::size_t>(std::max(1.0, std::ceil(cores * cpu.lanes / sum)));
    if (fake + lanes >= usable.size()) return;
    const std::size_t server = usable.size() - fake - lanes;
    auto part = [&](std::size_t from, std::size_t count) {
        return cpulist::Format(std::vector<int>(usable.begin() + static_cast<std::ptrdiff_t>(from),
                                                usable.begin() + static_cast<std::ptrdiff_t>(from + count)));
    };
    std::printf("not pinned: the three processes shared %zu CPUs; to pin them apart by this run's shares:\n"
                "  --server-cpus %s --fake-cpus %s --lane-cpus %s\n",
                usable.size(), part(0, server).c_str(), part(server, fake).c_str(), part(server + fake, lanes).c_str());
}

// The checks that fail the run, each on a line of its own; true when all held.
bool PrintFailures(const Options& options, const RunTotals& totals, long lost)
{
    const LaneResult& lanes = totals.lanes;
    const std::pair<long, const char*> failures[] = {
        {options.lanes - totals.loggedIn, "lanes did not log in"},
        {lanes.notQueued, "requests were answered without their \"Queued\" notice first"},
        {lost, "requests got no reply (lost)"},
        {lanes.duplicated, "replies came a second time (duplicated)"},
        {lanes.mismatched, "replies answered no request of their lane (mismatched InvoiceNo)"},
    };
    bool held = true;
    for (const auto& [count, what] : failures) {
        if (count == 0) continue;
        std::printf("FAILED: %ld %s\n", count, what);
        held = false;
    }
    return held;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<int> usable = UsableCpus();
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, usable, options, error)) {
        std::fprintf(stderr, "bench_load: %s (--help shows the usage)\n", error.c_str());
        return 1;
    }
    if (options.help) {
        std::printf("%s", kUsage);
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);
    TestCertificates::Get();    // made once, before the fork, so that both sides trust the same CA
    FakeProcessorProcess fake;  // forked before any thread exists
    if (!fake.Start(options.fakeCpus)) {
        std::fprintf(stderr, "the fake processor could not be started\n");
        return 1;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-load-XXXXXX").string();
    ServerProcess server;
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    server.folder = pattern;
    const std::string caFile = TestCertificates::Get().WriteCaFile(server.folder).string();
    // The floor's TLS client checks the certificate as the server will (parameter 6 "Y") and sends the
    // same parameters.
    g_paramSettingsStore.SetMediumPath(server.folder / "floor-params.dat");
    CParamSettings floorParams;
    floorParams.SetDefaults();
    floorParams.m_params.m_map[PARAM_TERMINAL_ID].SetValue("4242");
    floorParams.m_params.m_map[PARAM_CLIENT_KEY].SetValue("BENCH");
    floorParams.m_params.m_map[PARAM_VERIFY_CERTIFICATE].SetValue("Y");
    g_paramSettingsStore.SetParamSettings(floorParams);

    auto giveUp = [&](const std::string& why) {
        std::fprintf(stderr, "bench_load: %s\n", why.c_str());
        server.Stop();
        fake.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(server.folder, ignored);
        return 1;
    };
    RsaFloor rsa;
    Floor before;
    if (!rsa.Prepare(server.folder, options.keyBits)) return giveUp("the floor's key pair could not be made");
    if (!MeasureFloor(rsa, options.serverCpus, fake.port, caFile, before, error)) return giveUp(error);
    const std::string batches = ", median of " + std::to_string(kFloorBatches) + " batches";
    PrintFloor("before the run" + batches, options.keyBits, before);
    std::printf("for information: a TLS handshake costs the client %.3f ms (full), %.3f ms (resumed)\n",
                MeasureHandshake(fake.port, caFile, false), MeasureHandshake(fake.port, caFile, true));
    std::printf("CPUs: this process may use %zu (%s); server %s, fake processor %s, lanes %s\n", usable.size(),
                cpulist::Format(usable).c_str(), Pinned(options.serverCpus).c_str(), Pinned(options.fakeCpus).c_str(),
                Pinned(options.laneCpus).c_str());

    server.port = options.port != 0 ? options.port : UnusedLoopbackPort();
    if (ServerProcess::Listening(server.port)) return giveUp("port " + std::to_string(server.port) + " is in use");
    // The floor left this thread on the server's CPUs; unpinned lanes go back to all of this process's.
    if (!Pin(options.laneCpus.empty() ? usable : options.laneCpus))
        return giveUp("the lanes could not be pinned to " + Pinned(options.laneCpus));
    // The server leaves the lanes' CPUs when it has none of its own.
    if (!server.Start(ServerBinary(), fake.port, options.keyBits, caFile,
                      options.serverCpus.empty() ? usable : options.serverCpus, options.serverSettings))
        return giveUp("the server (" + ServerBinary().string() + ") did not start listening");
    std::printf("%d lanes for %d s, server pid %d on 127.0.0.1:%d, fake processor pid %d on port %d, RSA-%d\n",
                options.lanes, options.seconds, static_cast<int>(server.pid), server.port, static_cast<int>(fake.pid),
                fake.port, options.keyBits);
    std::fflush(stdout);

    const long restingKb = procstatus::StatusValue(server.pid, "VmRSS:");  // mostly the shared libraries: TLS and the C++ runtime
    fake.MarkRunStart();
    const double serverBefore = procstatus::CpuSecondsOf(server.pid);
    const double fakeBefore = procstatus::CpuSecondsOf(fake.pid);
    const double lanesBefore = ProcessCpuSeconds();
    const auto began = Clock::now();
    RunTotals totals = RunLanes(options, server.port, server.pid);
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    const double serverCpu = procstatus::CpuSecondsOf(server.pid) - serverBefore;
    const double fakeCpu = procstatus::CpuSecondsOf(fake.pid) - fakeBefore;
    const double lanesCpu = ProcessCpuSeconds() - lanesBefore;
    const long peakKb = procstatus::StatusValue(server.pid, "VmHWM:");
    fake.MarkRunEnd();
    server.Stop();
    // The machine's speed moves during a run: the floor is the mean of the one before and the one after.
    Floor after;
    if (!MeasureFloor(rsa, options.serverCpus, fake.port, caFile, after, error)) return giveUp(error);
    PrintFloor("after the run" + batches, options.keyBits, after);
    const Floor floor{(before.rsaMs + after.rsaMs) / 2, (before.roundMs + after.roundMs) / 2};
    PrintFloor("of the run, the mean of both", options.keyBits, floor);
    const std::size_t serverCores = options.serverCpus.empty() ? usable.size() : options.serverCpus.size();
    std::printf("server cores x 1/floor = %zu x %.1f tx/s = %.0f tx/s%s\n", serverCores, 1000.0 / floor.Ms(),
                static_cast<double>(serverCores) * 1000.0 / floor.Ms(),
                options.serverCpus.empty() ? " (the server shares them with the fake processor and the lanes)" : "");
    const Spread service = fake.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(server.folder, ignored);

    LaneResult& lanes = totals.lanes;
    const long answered = lanes.approved + lanes.refused;
    const long lost = lanes.sent - answered;
    const double tps = static_cast<double>(lanes.approved) / elapsed;
    const double perTx = answered > 0 ? 1000.0 / static_cast<double>(answered) : 0;
    const CpuPerTx cpu{serverCpu * perTx, fakeCpu * perTx, lanesCpu * perTx};
    const Spread notice = SpreadOf(std::move(lanes.notices));
    const Spread road = SpreadOf(std::move(lanes.latencies));
    std::printf("transactions                       %ld sent, %ld approved, %ld refused; %ld lost, %ld duplicated, %ld"
                " mismatched; %d of %d lanes logged in\n",
                lanes.sent, lanes.approved, lanes.refused, lost, lanes.duplicated, lanes.mismatched, totals.loggedIn,
                options.lanes);
    std::printf("throughput                         %.1f tx/s\n", tps);
    std::printf("CPU per transaction                server %.3f ms (%.2f x floor), fake processor %.3f ms, lanes %.3f ms\n",
                cpu.server, cpu.server / floor.Ms(), cpu.fake, cpu.lanes);
    std::printf("server threads (peak)              %ld\n", totals.peakThreads);
    std::printf("server peak memory (VmHWM)         %.1f MiB, of which %.1f MiB before the first lane (at rest)\n",
                static_cast<double>(peakKb) / 1024.0, static_cast<double>(restingKb) / 1024.0);
    PrintSpread("queued notice (lane to lane)", notice);
    PrintSpread("whole road (lane to lane)", road);
    PrintSpread("fake processor's own service", service);
    PrintGoals(options, floor, serverCores, totals, road, notice, service, tps, cpu, peakKb, lost);
    if (options.serverCpus.empty() && options.fakeCpus.empty() && options.laneCpus.empty()) {
        PrintPinningAdvice(usable, cpu);
    }
    const bool held = PrintFailures(options, totals, lost);
    std::fflush(stdout);
    return held ? 0 : 2;
}
