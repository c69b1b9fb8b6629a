// The processor connection one worker keeps from one call to the next. A kept connection carries
// the next request only when it is still whole, which is decided before any byte of that request
// goes out; otherwise it is closed and a new one is made. A request is never written twice.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gateway/SslSoapClient.h"
#include "platform/Event.h"

// How long a kept connection may wait for its next call, unless a setting says otherwise.
inline constexpr int kDefaultProcessorIdleSeconds = 5;

class CProcessorConnection {
public:
    using Clock = std::chrono::steady_clock;
    using MakeClient = std::function<std::unique_ptr<CSslSoapClient>()>;

    CProcessorConnection() = default;
    ~CProcessorConnection();  // Close
    CProcessorConnection(const CProcessorConnection&) = delete;
    CProcessorConnection& operator=(const CProcessorConnection&) = delete;

    // The client of the next call to host:port, its waits ending on stop. The kept one, its session
    // up, when it was idle no longer than its limit, goes to the same place, had its certificate
    // checked if parameter 6 asks for that now, and the processor has sent nothing since its last
    // answer (CSslSoapClient::IsReadyForAnotherRequest); else a new one from make, not yet connected.
    CSslSoapClient& Take(const std::string& host, int port, const MakeClient& make,
                         std::shared_ptr<platform::Event> stop);
    // After the call: the connection is kept for the next one when the call left it reusable and
    // idleLimit is above 0; else it is closed now.
    void Finish(bool reusable, std::chrono::milliseconds idleLimit);
    // When the kept connection's idle limit runs out; nothing when none is kept.
    std::optional<Clock::time_point> IdleDeadline() const;
    void Close();  // close-notify when the session is up, then the socket; the client goes

private:
    std::unique_ptr<CSslSoapClient> m_client;
    std::shared_ptr<platform::Event> m_stop;  // the event m_client's waits end on, alive as long as it
    std::string m_strPeer;                    // "host:port" of m_client
    bool m_bKept = false;
    Clock::time_point m_idleUntil;
};
