// kxString's Format, Split and Replace next to the same work done with std::string and snprintf in
// the same run: each Kx benchmark has a Std twin on the same input, so their ratio is what the
// library's own conventions (estimate, 32-bit positions, NUL-safe matching) cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kx/kxString.h"

namespace {

// ---- Format: a typical log or message line -----------------------------------------------------

void BM_Format_Kx(benchmark::State& state)
{
    for (auto _ : state) {
        kxString line;
        line.Format("Lane %s: %d queued, amount %08.2f, ref %u", "lane-07", 42, 1234.5, 987654u);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_Format_Kx);

void BM_Format_Std(benchmark::State& state)
{
    for (auto _ : state) {
        char buffer[256];
        const int n = std::snprintf(buffer, sizeof buffer, "Lane %s: %d queued, amount %08.2f, ref %u",
                                    "lane-07", 42, 1234.5, 987654u);
        std::string line(buffer, static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_Format_Std);

// ---- Split: a comma list with empty fields -----------------------------------------------------

const std::string& SplitInput()
{
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 40; ++i)
            t += (i % 7 == 0) ? "," : "field" + std::to_string(i) + ",";
        return t + "last";
    }();
    return text;
}

void BM_Split_Kx(benchmark::State& state)
{
    const kxString text(SplitInput());
    const kxString comma(",");
    std::vector<kxString> fields;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.Split(comma, fields, false, false));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Split_Kx);

void BM_Split_Std(benchmark::State& state)
{
    const std::string& text = SplitInput();
    std::vector<std::string> fields;
    for (auto _ : state) {
        fields.clear();
        for (std::size_t p = 0; p < text.size();) {
            const std::size_t q = text.find_first_of(',', p);
            if (q == std::string::npos) {
                fields.push_back(text.substr(p));
                break;
            }
            if (q > p)
                fields.push_back(text.substr(p, q - p));
            p = q + 1;
        }
        benchmark::DoNotOptimize(fields.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Split_Std);

// ---- Replace: a 2 KiB document with 40 occurrences ---------------------------------------------

const std::string& ReplaceInput()
{
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 40; ++i)
            t += "<Amount>{AMOUNT}</Amount><Text>lorem ipsum dolor</Text>";
        return t;
    }();
    return text;
}

void BM_Replace_Kx(benchmark::State& state)
{
    const kxString find("{AMOUNT}");
    const kxString by("1234.56");
    for (auto _ : state) {
        kxString text(ReplaceInput());
        benchmark::DoNotOptimize(text.Replace(find, by, true, kxString::npos));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Replace_Kx);

void BM_Replace_Std(benchmark::State& state)
{
    const std::string find("{AMOUNT}");
    const std::string by("1234.56");
    for (auto _ : state) {
        std::string text(ReplaceInput());
        std::string result;
        result.reserve(text.size());
        std::size_t from = 0;
        for (std::size_t p = text.find(find); p != std::string::npos; p = text.find(find, from)) {
            result.append(text, from, p - from).append(by);
            from = p + find.size();
        }
        result.append(text, from, std::string::npos);
        text.swap(result);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Replace_Std);

// Case-insensitive replacing works on lower-cased copies: shown for its cost, no twin.
void BM_Replace_KxIgnoringCase(benchmark::State& state)
{
    const kxString find("{amount}");
    const kxString by("1234.56");
    for (auto _ : state) {
        kxString text(ReplaceInput());
        benchmark::DoNotOptimize(text.Replace(find, by, false, kxString::npos));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Replace_KxIgnoringCase);

}  // namespace

BENCHMARK_MAIN();
