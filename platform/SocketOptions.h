// Socket options shared by the lanes' server and the processor client.
#pragma once

#include <chrono>

namespace platform {

// Every message on our sockets is written whole, so Nagle's algorithm only adds delay: it holds a
// reply written right after the queued notice until the peer's delayed acknowledgement arrives.
void SetNoDelay(int socket);

// TCP keep-alive: a connection silent for `idle` is probed every `interval`; after `probes`
// unanswered probes the socket fails with ETIMEDOUT. A peer that lost power or its cable sends no
// FIN or RST, and without probes its connection would look alive until the next write.
struct KeepAlive {
    std::chrono::seconds idle{60};
    std::chrono::seconds interval{10};
    int probes = 6;
};

// Also bounds data that stays unacknowledged to the same time (TCP_USER_TIMEOUT), so a dead peer
// with a reply outstanding is found as soon as one that is only silent.
void SetKeepAlive(int socket, const KeepAlive& keepAlive);

}  // namespace platform
