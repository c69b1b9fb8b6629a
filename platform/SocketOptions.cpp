// Socket options shared by the lanes' server and the processor client.
#include "platform/SocketOptions.h"

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

void SetNoDelay(int socket) {
    int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // best effort: only latency is at stake
}

// Best effort as well: a socket without probes still ends at the session's idle limit.
void SetKeepAlive(int socket, const KeepAlive& keepAlive)
{
    const int on = 1;
    const int idle = static_cast<int>(std::max<long long>(keepAlive.idle.count(), 1));
    const int interval = static_cast<int>(std::max<long long>(keepAlive.interval.count(), 1));
    const int probes = std::max(keepAlive.probes, 1);
    const unsigned int userTimeoutMs = static_cast<unsigned int>(idle + interval * probes) * 1000u;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

}  // namespace platform
