// The whole road of one encrypted PrePaid sale through the core: envelope, decryption, parsing,
// processor mapping, answer parsing, reply document and its encryption. Single-threaded, so the
// rate is requests per second per core; the threaded runs show the effect of the crypto lock, and
// the text-only run what the road costs without its two cipher calls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/CmdResponse.h"
#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/ParamSettings.h"
#include "core/TransactionRecord.h"
#include "tools/common/PosClientCrypto.h"

namespace {

const char kBody[] =
    "TStream=Transaction\x1CTerminalID=0042\x1CMerchantID=123=456\x1COperatorID=123\x1CTranType=PrePaid\x1C"
    "TranCode=Sale\x1CInvoiceNo=100\x1CRefNo=9001\x1C" "AcctNo=6050110000001234\x1C" "ExpDate=1230\x1CPurchase=12.34";
const char kAnswer[] =
    "<Transaction_SaleResult><Authorized>True</Authorized><AuthorizationCode>A55</AuthorizationCode>"
    "<CardAmountUsed>10.00</CardAmountUsed><Balance>87.66</Balance></Transaction_SaleResult>";

// A temporary working folder with the log folder, the key container and the parameter medium.
struct RoadSetup {
    RoadSetup()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_road_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder = pattern;
        previous = std::filesystem::current_path();
        std::filesystem::create_directories(folder / "NORVANE_LOGS");
        std::filesystem::create_directories(folder / "keys");
        std::filesystem::current_path(folder);

        CryptoSettings settings = CryptoSettings::Defaults();
        settings.keyFolder = folder / "keys";
        settings.keyBits = 1024;
        g_cryptoService.Configure(settings);
        CParamSettings params;
        params.SetDefaults();
        params.m_params.m_map[PARAM_TERMINAL_ID].m_strValue = "T100";
        params.m_params.m_map[PARAM_CLIENT_KEY].m_strValue = "key-1";
        g_paramSettingsStore.SetMediumPath(folder / "params.dat");
        if (!g_cryptoService.StartCrypto() || !g_paramSettingsStore.SetParamSettings(params)) {
            return;
        }
        client = PosClientCrypto::ParsePublicKeyText(g_cryptoService.GetPublicKeyText());
        if (!client || !client->NewSessionKey(128)) {
            return;
        }
        request = std::string("LANE01") + kCharFS + "200" + kCharSTX + client->EncryptHex(kBody) + kCharDC1 +
                  client->SessionKeyBlobHex() + kCharDC2;
        ready = true;
    }
    ~RoadSetup()
    {
        g_cryptoService.StopCrypto();
        GetLogger()->Flush(std::chrono::milliseconds(10000));
        if (!folder.empty()) {
            std::filesystem::current_path(previous);
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    std::filesystem::path folder;
    std::filesystem::path previous;
    std::unique_ptr<PosClientCrypto> client;
    std::string request;
    bool ready = false;
};

RoadSetup& Setup()
{
    static RoadSetup setup;
    return setup;
}

void BM_RequestRoad(benchmark::State& state)
{
    RoadSetup& setup = Setup();
    if (!setup.ready) {
        state.SkipWithError("crypto service or parameter store did not start");
        return;
    }
    for (auto _ : state) {
        CTransactionRecord record;
        record.SetRequest(setup.request);
        record.BuildProcessorRequest();
        record.m_strSoapAnswer = kAnswer;
        record.ParseProcessorAnswer();
        if (record.m_nKind != RK_TRANSACTION) {
            state.SkipWithError("the request did not make the whole road");
            break;
        }
        benchmark::DoNotOptimize(record.m_strReply);
        // Keep the log writer in step so that the queue does not grow without bound.
        if (state.iterations() % 1024 == 0) {
            GetLogger()->Flush(std::chrono::milliseconds(10000));
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("requests");
}
BENCHMARK(BM_RequestRoad)->Unit(benchmark::kMicrosecond)->ThreadRange(1, 4)->UseRealTime();

// The same road without the two cipher calls (and without the log line): what the text work costs.
void BM_RequestRoadTextOnly(benchmark::State& state)
{
    if (!Setup().ready) {
        state.SkipWithError("parameter store did not start");
        return;
    }
    for (auto _ : state) {
        CTransactionRecord record;
        record.m_strRequest = kBody;
        record.m_nKind = RK_TRANSACTION;
        record.ParseIfDecoded();
        record.BuildProcessorRequest();
        record.m_strSoapAnswer = kAnswer;
        record.m_nKind = RK_ABORT;  // answer fields only; the document is built below
        record.ParseProcessorAnswer();
        std::string reply = FrameClientMessage(record.BuildRStream(), false);
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestRoadTextOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
