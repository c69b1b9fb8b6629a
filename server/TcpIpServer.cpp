// Start and stop of the point-of-sale server and the making of its connection objects.
#include "server/TcpIpServer.h"

#include <new>

#include "server/TcpIpClientThread.h"

namespace {
constexpr std::chrono::milliseconds kConnectionWaitStep{500};
}

CTcpIpServer::CTcpIpServer(TcpIpServerOptions options) : m_options(std::move(options))
{
    SetMaxConnections(kMaxConnections);
    SetSocketTimeout(m_options.socketTimeout);
}

CTcpIpServer::~CTcpIpServer() { Stop(); }

int CTcpIpServer::Start()
{
    int result = Listen(m_options.listenAddress, m_options.port);
    if (result != 0) return result;
    return StartAccepting();
}

int CTcpIpServer::Stop()
{
    SetGoingDown();
    int result = StopAccepting();
    WaitForConnections(kConnectionWaitStep);
    return result;
}

std::unique_ptr<platform::SocketConnectionBase> CTcpIpServer::CreateInstance()
{
    return std::unique_ptr<platform::SocketConnectionBase>(new (std::nothrow) CTcpIpClientThread(m_options));
}

void CTcpIpServer::ReleaseInstance(std::unique_ptr<platform::SocketConnectionBase> connection)
{
    connection.reset();
}
