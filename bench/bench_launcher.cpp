// The launcher channel: queries per second over the real socket from 8 clients at once ("APP NAME"
// and "APP VIEW" with a full traffic list), and the time to draw the settings picture and write it
// into a documents folder kept at its bound.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/LauncherQueryChannel.h"
#include "app/SettingsSnapshot.h"
#include "app/TrafficModel.h"
#include "app/picture/FormCanvas.h"
#include "core/ParamSettings.h"
#include "kx/kxFileSystem.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClients = 8;
constexpr int kQueriesPerClient = 500;

fs::path MakeFolder(const char* prefix)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

int ConnectTo(const std::string& path)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        ::usleep(2000);
    }
    std::abort();
}

// One client's share: the query sent and its reply read, kQueriesPerClient times.
void AskRepeatedly(int fd, const std::string& request)
{
    std::vector<char> reply(kxPipeBufferSize);
    for (int i = 0; i < kQueriesPerClient; ++i) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) std::abort();
        if (::recv(fd, reply.data(), reply.size(), 0) <= 0) std::abort();
    }
}

CParamMap Defaults()
{
    CParamSettings settings;
    settings.SetDefaults();
    return settings.GetParams();
}

void BM_QueriesFrom8Clients(benchmark::State& state, const char* command)
{
    const fs::path folder = MakeFolder("bench-launcher");
    CTrafficModel model;
    for (std::size_t i = 0; i < CTrafficModel::kMaxLines; ++i) model.AddTrafficLine("Auth Response Received from Quendal.");
    LauncherChannelOptions options;
    options.folder = (folder / "run").string();
    options.pipeName = LauncherPipeName(::getpid());
    options.commands.model = &model;
    options.commands.readParams = &Defaults;
    options.commands.takeSnapshot = [](const CParamMap&, std::string& out) {
        out = "unused";
        return true;
    };
    CLauncherChannel channel(std::move(options));
    if (!channel.Start()) std::abort();
    const std::string path = (folder / "run" / LauncherPipeName(::getpid())).string();
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(ConnectTo(path));
    const std::string request = std::string("COMMAND\x1e") + command;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int fd : clients) threads.emplace_back(AskRepeatedly, fd, request);
        for (std::thread& thread : threads) thread.join();
    }
    state.SetItemsProcessed(state.iterations() * kClients * kQueriesPerClient);
    for (int fd : clients) ::close(fd);
    channel.Stop();
    fs::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_QueriesFrom8Clients, AppName, "APP NAME")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueriesFrom8Clients, AppView50Lines, "APP VIEW")->UseRealTime()->Unit(benchmark::kMillisecond);

// Draw the settings picture and write its bitmap file: one "APP SETTINGS FORM" without the socket.
// After the first few dozen the folder is at its bound, so each picture also removes the oldest.
void BM_SettingsPictureDrawAndWrite(benchmark::State& state)
{
    const fs::path folder = MakeFolder("bench-picture");
    kxFileSystem::SetCommonDocumentsFolder(kxString(folder.string()));
    UseLinkedFormPicture(&DrawFormPicture);  // the module's code, linked in
    const CParamMap params = Defaults();
    std::string path;
    for (auto _ : state) {
        if (!TakeSettingsSnapshot(params, path)) std::abort();
    }
    kxFileSystem::SetCommonDocumentsFolder(kxString());
    fs::remove_all(folder);
}
BENCHMARK(BM_SettingsPictureDrawAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
