// Cost of one encrypted request at the crypto service: opening the client's sealed session key and
// decrypting a typical 300-byte request, then opening it again and encrypting the reply (2048-bit key).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "core/CryptoService.h"
#include "tools/common/PosClientCrypto.h"

namespace {

// Times the server side of an encrypted exchange against a real service with its keys in a fresh
// temporary folder. Key creation, the client's session key and the ciphertext are prepared once
// before the loop, so only the decrypt and encrypt calls are measured. Each exit after the folder
// exists removes it.
void BM_DecryptAndEncryptRequest(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-crypto-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::filesystem::path folder = pattern;
    CCryptoService service;
    CryptoSettings settings = CryptoSettings::Defaults();
    settings.keyFolder = folder / "keys";
    settings.keyBits = static_cast<int>(state.range(0));
    service.Configure(settings);
    auto client = service.StartCrypto() ? PosClientCrypto::ParsePublicKeyText(service.GetPublicKeyText()) : nullptr;
    if (!client || !client->NewSessionKey(128)) {
        state.SkipWithError("crypto start failed");
        std::filesystem::remove_all(folder);
        return;
    }
    const std::string request(300, 'R');
    const std::string cipherHex = client->EncryptHex(request);
    const auto& blob = client->SessionKeyBlob();
    const auto blobLength = static_cast<std::uint32_t>(blob.size());
    std::string plain;
    std::string reply;
    for (auto _ : state) {
        // The reply encrypts what the first call decrypted, so the order matters, and && skips the
        // encryption after a failed decryption.
        bool ok = service.DecryptWithKeyBlob(blob.data(), blobLength, cipherHex, plain) &&
                  service.EncryptWithKeyBlob(blob.data(), blobLength, reply, plain);
        if (!ok) {
            state.SkipWithError("round trip failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    // A rate counter is divided by elapsed time, wall-clock here through UseRealTime: 1000
    // iterations in 2 s show as 500.
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
    service.StopCrypto();
    std::filesystem::remove_all(folder);
}

// Each Arg reaches the benchmark through state.range(0) as the key size.
BENCHMARK(BM_DecryptAndEncryptRequest)->Arg(2048)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
