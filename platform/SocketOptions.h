// Socket options shared by the lanes' server and the processor client.
#pragma once

namespace platform {

// Every message on our sockets is written whole, so Nagle's algorithm only adds delay: it holds a
// reply written right after the queued notice until the peer's delayed acknowledgement arrives.
void SetNoDelay(int socket);

}  // namespace platform
