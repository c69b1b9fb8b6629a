// Shared pieces of the point-of-sale server tests: the process's temporary working folder with the
// crypto service and parameter set started in it, an adjustable clock, a loopback server with short
// waits, test clients, and bounded waiting.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "server/TcpIpServer.h"
#include "tools/common/PosClient.h"

namespace server_test {

// The folder the test process runs in (log files, key container, parameter medium).
const std::filesystem::path& WorkFolder();

// Puts merchant parameters 3 ("USE ... PASSWORD") and 4 (the password) in force.
void SetPasswordRule(const std::string& usePassword, const std::string& password);

// Steady time plus an offset that a test moves forward, to pass the idle limit or the drain.
class FakeClock {
public:
    TcpIpServerOptions::Clock Function() const;
    void Advance(std::chrono::seconds by) { m_offset->fetch_add(std::chrono::milliseconds(by).count()); }

private:
    std::shared_ptr<std::atomic<long long>> m_offset = std::make_shared<std::atomic<long long>>(0);
};

// Polls until the condition holds or the bound passes; the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10));

// The next reply arrives within the client's read bound and has this code, status and text.
testing::AssertionResult NextReplyIs(PosClient& client, int code, const std::string& status, const std::string& text);

// Everything the process logger has written so far (it is flushed first).
std::string ReadLogs();

// Threads of this process right now.
int ThreadCount();
// Their ids.
std::set<int> ThreadIds();
// Every thread not among `before` has left the process. A thread that was joined is still listed
// by the kernel for a moment after the join returns, so this waits (within a generous bound) for
// the list to catch up instead of counting once.
testing::AssertionResult NoThreadsBeyond(const std::set<int>& before);

// A request body that passes every check of the core (a PrePaid sale).
std::string PrePaidSaleBody();

class ServerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // 127.0.0.1, a free port, the fake clock and waits short enough for tests. The login wait is
    // an hour: a reply that comes within the client's read bound was not the wait running out.
    TcpIpServerOptions TestOptions() const;
    void StartServer(TcpIpServerOptions options);
    void StartServer() { StartServer(TestOptions()); }
    // A lane's options toward the running server, with the login-key material in force.
    PosClientOptions ClientOptions() const;
    std::unique_ptr<PosClient> NewClient();
    std::unique_ptr<PosClient> LoggedInClient();
    // What the logger has written since this test began (a repeated run logs the same lines again).
    std::string LogsOfThisTest() const;

    FakeClock m_clock;
    std::unique_ptr<CTcpIpServer> m_server;

private:
    std::size_t m_logMark = 0;
};

}  // namespace server_test
