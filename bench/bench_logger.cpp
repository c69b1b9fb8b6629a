// Log from 8 threads at once into a temporary folder: lines queued per second, and whether the one
// writer keeps up (lines written per second, up to the Flush that ends each run). The floor, in the
// same run: the same 8 threads only stamping and formatting the same line, the work no logger can
// spare its callers; the queued rate over the floor's rate is the logger's share. The writer's own
// masking of one line (key material and encrypted frames, then card numbers) is timed alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "core/LogCardMask.h"
#include "core/Logger.h"
#include "core/TextHelpers.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFormat = "[lane%d] request %d sent to client %s";
constexpr const char* kClient = "lane-7 at 127.0.0.1";

fs::path g_folder;
std::unique_ptr<CLogger> g_logger;
std::chrono::steady_clock::time_point g_started;

void StartLogger(const benchmark::State&)
{
    std::string pattern = (fs::temp_directory_path() / "bench-logger-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    g_folder = pattern;
    LoggerOptions options;
    options.folder = g_folder;
    g_logger = std::make_unique<CLogger>(options);
    g_started = std::chrono::steady_clock::now();
}

void StopLogger(const benchmark::State&)
{
    g_logger.reset();
    fs::remove_all(g_folder);
}

// What every Log call does before it queues: the time stamp and the formatted text.
void BM_FormatFloor(benchmark::State& state)
{
    const int thread = state.thread_index();
    int line = 0;
    for (auto _ : state) {
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "[%H:%M:%S]", &local);
        std::string text = stamp + FormatText(kFormat, thread, ++line, kClient);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LogFromThreads(benchmark::State& state)
{
    const int thread = state.thread_index();
    int line = 0;
    for (auto _ : state) {
        Log(g_logger.get(), kFormat, thread, ++line, kClient);
    }
    state.SetItemsProcessed(state.iterations());  // summed over threads: lines queued per second
    if (thread != 0) return;
    // Every thread has left its loop here; the Flush waits for the writer to catch up.
    const auto flushStart = std::chrono::steady_clock::now();
    if (!g_logger->Flush(std::chrono::seconds(60))) state.SkipWithError("writer did not catch up");
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - g_started).count();
    const double lines = static_cast<double>(state.iterations()) * state.threads();
    state.counters["written_per_s"] = lines / seconds;
    state.counters["flush_ms"] = std::chrono::duration<double, std::milli>(end - flushStart).count();
}

// The writer's masks on one line. Arg 0 picks the line: 0 a request line with its card number
// masked by field name, 1 a trace prefix holding a whole card number. Arg 1: 0 the key-material
// and frame mask alone (the floor), 1 with the card-number mask after it.
void BM_MaskLine(benchmark::State& state)
{
    const std::string line = state.range(0) == 0
        ? "[10:00:01]Request ->[TStream=Transaction\x1cTranType=PrePaid\x1cTranCode=Sale\x1c"
          "AcctNo=XXXXXXXXXXXX1234\x1c" "ExpDate=XXXX\x1cPurchase=12.34\x1cInvoiceNo=1001] from lane-7 at 127.0.0.1"
        : "[10:00:01][\x1c" "0LANE01 4111111111111111\x02<RStream>...</RStream>] sent to lane-7 at 127.0.0.1";
    const bool cards = state.range(1) == 1;
    for (auto _ : state) {
        std::string masked = line;
        MaskLogLine(masked);
        if (cards) MaskCardNumbers(masked);
        benchmark::DoNotOptimize(masked);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FormatFloor)->Threads(8)->UseRealTime();
BENCHMARK(BM_LogFromThreads)->Threads(8)->UseRealTime()->Setup(StartLogger)->Teardown(StopLogger);
BENCHMARK(BM_MaskLine)->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
