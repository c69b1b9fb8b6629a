// The errno and EAI_* to Winsock number tables.
#include "platform/SocketErrors.h"

#include <netdb.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

constexpr std::pair<int, int> kErrnoTable[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},         {EFAULT, 10014},
    {EINVAL, 10022},       {EMFILE, 10024},          {EAGAIN, 10035},         {EINPROGRESS, 10036},
    {EALREADY, 10037},     {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},   {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},     {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},   {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},       {ENETUNREACH, 10051},    {ENETRESET, 10052},
    {ECONNABORTED, 10053}, {ECONNRESET, 10054},      {EPIPE, 10054},          {ENOBUFS, 10055},
    {EISCONN, 10056},      {ENOTCONN, 10057},        {ESHUTDOWN, 10058},      {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},   {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

}  // namespace

int ToWinsockError(int errnoValue) {
    for (const auto& [from, to] : kErrnoTable) {
        if (from == errnoValue) {
            return to;
        }
    }
    return errnoValue;
}

int ToWinsockLookupError(int eaiCode, int systemErrno) {
    switch (eaiCode) {
        case EAI_NONAME:
        case EAI_SERVICE:
            return WSAHOST_NOT_FOUND;
        case EAI_AGAIN:
            return WSATRY_AGAIN;
        case EAI_FAIL:
            return 11003;  // WSANO_RECOVERY
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
        case EAI_FAMILY:
            return 11004;  // WSANO_DATA
        case EAI_MEMORY:
            return 8;  // WSA_NOT_ENOUGH_MEMORY
        case EAI_SYSTEM:
            return ToWinsockError(systemErrno);
        default:
            return WSAHOST_NOT_FOUND;
    }
}

}  // namespace platform
