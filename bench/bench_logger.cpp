// Log from 8 threads at once into a temporary folder: lines queued per second, and whether the one
// writer keeps up (lines written per second, up to the Flush that ends each run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Logger.h"

namespace {

namespace fs = std::filesystem;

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

void BM_LogFromThreads(benchmark::State& state)
{
    const int thread = state.thread_index();
    int line = 0;
    for (auto _ : state) {
        Log(g_logger.get(), "[lane%d] request %d sent to client %s", thread, ++line, "lane-7 at 127.0.0.1");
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

BENCHMARK(BM_LogFromThreads)->Threads(8)->UseRealTime()->Setup(StartLogger)->Teardown(StopLogger);

}  // namespace

BENCHMARK_MAIN();
