// Set-up shared by the gateway and end-to-end tests: a fresh temporary folder, the merchant
// parameters in force, a working folder of the test's own for the log, bounded waits, threads
// found by name, and a count of the processor calls in flight.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Globals.h"
#include "core/Logger.h"
#include "core/ParamSettings.h"
#include "gateway/ProcessorInterface.h"
#include "tests/core/CoreTestFiles.h"

namespace gwtest {

using core_test::TempFolder;

// Puts the default parameter set with the given values in force, stored in medium.
inline void SetParams(const std::filesystem::path& medium, const std::map<int, std::string>& values)
{
    g_paramSettingsStore.SetMediumPath(medium);
    CParamSettings settings;
    settings.SetDefaults();
    for (const auto& [number, value] : values) settings.m_params.m_map[number].SetValue(value);
    ASSERT_TRUE(g_paramSettingsStore.SetParamSettings(settings));
}

// The ids of this process's threads that carry the given name (as top -H shows them).
inline std::vector<pid_t> ThreadIdsNamed(const std::string& name)
{
    std::vector<pid_t> ids;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        if (std::getline(comm, text) && text == name) ids.push_back(std::stoi(task.path().filename().string()));
    }
    return ids;
}

// Polls every few milliseconds until done() or the limit; the limit only guards against a hang.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Everything the process logger wrote so far (in the test's working folder).
inline std::string ReadLog()
{
    GetLogger()->Flush(std::chrono::seconds(5));
    std::string all;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("NORVANE_LOGS", ignored)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

// The process logger writes into the working folder: each test executable runs in a fresh one.
class WorkingFolderEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        m_folder = std::make_unique<TempFolder>();
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder->Path());
        std::filesystem::create_directory("NORVANE_LOGS");  // start-up makes it in the program
        // As in the program, the first line (which starts the logger's writer thread) comes from
        // the main thread, so that the writer never takes the name of a worker thread.
        Log(GetLogger(), "Test run in %s", m_folder->Path().c_str());
    }
    void TearDown() override
    {
        GetLogger()->Flush(std::chrono::seconds(5));
        std::filesystem::current_path(m_previous);
        m_folder.reset();
    }

private:
    std::unique_ptr<TempFolder> m_folder;
    std::filesystem::path m_previous;
};

// Counts the TLS clients the workers make. A worker holds one client at a time, from its call until
// its connection is closed, so the clients alive at once are never more than the workers (and at
// least the calls in flight as the worker pool sees them); the processor's own count lags behind
// (its thread notes an answer as done a moment after the client has it).
class CallCounter {
public:
    // The factory for ProcessorInterfaceOptions::makeClient; it may outlive this object.
    SslClientFactory Factory() const
    {
        return [counts = m_counts](std::shared_ptr<const platform::TlsCredentials> credentials) {
            return std::make_unique<CountedClient>(std::move(credentials), counts);
        };
    }
    int Peak() const { return m_counts->peak.load(); }
    int Live() const { return m_counts->live.load(); }

private:
    struct Counts {
        std::atomic<int> live{0};
        std::atomic<int> peak{0};
    };
    class CountedClient : public CSslSoapClient {
    public:
        CountedClient(std::shared_ptr<const platform::TlsCredentials> credentials, std::shared_ptr<Counts> counts)
            : CSslSoapClient(std::move(credentials)), m_counts(std::move(counts))
        {
            const int live = ++m_counts->live;
            int peak = m_counts->peak.load();
            while (live > peak && !m_counts->peak.compare_exchange_weak(peak, live)) {
            }
        }
        ~CountedClient() override
        {
            Disconnect();
            --m_counts->live;
        }

    private:
        std::shared_ptr<Counts> m_counts;
    };

    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};

}  // namespace gwtest
