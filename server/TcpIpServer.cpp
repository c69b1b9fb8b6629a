// Start and stop of the point-of-sale server and the making of its connection objects.
#include "server/TcpIpServer.h"

#include <algorithm>
#include <new>

#include "core/CmdResponse.h"
#include "core/Logger.h"

#include "server/TcpIpClientThread.h"

namespace {
constexpr std::chrono::milliseconds kConnectionWaitStep{500};
constexpr std::uint64_t kDescriptorsBeside = 1024;
constexpr std::chrono::seconds kRefusalLogInterval{1};

CLoginThrottle::Options ThrottleOptions(const TcpIpServerOptions& options)
{
    CLoginThrottle::Options throttle;
    throttle.firstDelay = options.loginFailureDelay;
    throttle.maxDelay = options.loginFailureDelayMax;
    return throttle;
}
}  // namespace

// The throttle reads m_options, not the parameter, which has been moved from by then. This holds
// because the class declares m_options before m_throttle, and members are initialised in that
// order.
CTcpIpServer::CTcpIpServer(TcpIpServerOptions options)
    : m_options(std::move(options)), m_throttle(ThrottleOptions(m_options), m_options.clock)
{
    SetMaxConnections(kMaxConnections);
    SetSocketTimeout(m_options.socketTimeout);
    SetLoginLimits(m_options.maxLoginsInProgress, m_options.maxLoginsPerAddress);
    SetMaxDraining(m_options.maxDrainingSessions);
    SetKeepAlive(m_options.keepAlive);
    SetRefusalReply(FrameClientMessage(CCmdResponse().Build(2006, "E", kTextMaxConnections, ""), false));
}

std::uint64_t CTcpIpServer::DescriptorsNeeded() const
{
    // The first operand is widened so the sum is done in 64 bits; a negative draining cap counts
    // as 0 and a login cap below 1 as 1. With the defaults this is 200 + 200 + 200 = 600
    // connections, so 2 * 600 + 1024 = 2224.
    const auto connections = static_cast<std::uint64_t>(kMaxConnections) +
                             static_cast<std::uint64_t>(std::max(m_options.maxDrainingSessions, 0)) +
                             static_cast<std::uint64_t>(std::max(m_options.maxLoginsInProgress, 1));
    return 2 * connections + kDescriptorsBeside;
}

CTcpIpServer::~CTcpIpServer() { Stop(); }

int CTcpIpServer::Start()
{
    const std::uint64_t needed = DescriptorsNeeded();
    const std::uint64_t limit = RaiseDescriptorLimit(needed);
    // A limit that stays too low is only logged; the server still goes on to listen.
    if (limit < needed) {
        Log(GetLogger(), "Descriptor limit %llu is below the %llu the connection caps need",
            static_cast<unsigned long long>(limit), static_cast<unsigned long long>(needed));
    }
    int result = Listen(m_options.listenAddress, m_options.port);
    if (result != 0) return result;
    return StartAccepting();
}

int CTcpIpServer::Stop()
{
    SetGoingDown();
    // Accepting stops before the wait, so that no new connection joins those being waited for.
    int result = StopAccepting();
    WaitForConnections(kConnectionWaitStep);
    return result;
}

std::unique_ptr<platform::SocketConnectionBase> CTcpIpServer::CreateInstance()
{
    // Each connection keeps references to these two members, so the server must outlive it, and
    // all lanes share one throttle. A failed allocation of the object gives a null pointer instead
    // of an exception.
    return std::unique_ptr<platform::SocketConnectionBase>(new (std::nothrow) CTcpIpClientThread(m_options, m_throttle));
}

void CTcpIpServer::OnConnectionRefused(const std::string& clientAddress, Refusal reason)
{
    const auto now = std::chrono::steady_clock::now();
    // The time moves on only when a line is written, so a steady stream of refusals still gives
    // about one line a second.
    if (now - m_lastRefusalLog < kRefusalLogInterval) return;
    Log(GetLogger(), "Connection from %s refused at once with 2006: %s (%lld refused so far)", clientAddress.c_str(),
        reason == Refusal::TooManyLogins ? "too many logins in progress" : "too many logins in progress from it",
        GetRefusedCount());
    m_lastRefusalLog = now;
}

void CTcpIpServer::ReleaseInstance(std::unique_ptr<platform::SocketConnectionBase> connection)
{
    connection.reset();
}
