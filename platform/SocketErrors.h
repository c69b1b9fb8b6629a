// Socket and name-lookup failures as the Winsock numbers that the system's error texts carry,
// so that a log line reads the same as on the platform the texts were written for.
#pragma once

namespace platform {

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;

// An errno value after a socket call; values without a Winsock counterpart come back unchanged.
int ToWinsockError(int errnoValue);
// A getaddrinfo() result (EAI_*); systemErrno is errno, read when the result is EAI_SYSTEM.
int ToWinsockLookupError(int eaiCode, int systemErrno);

}  // namespace platform
