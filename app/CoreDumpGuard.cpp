// The start-up step that keeps card data and keys out of core files.
#include "app/CoreDumpGuard.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

std::string GuardAgainstCoreDumps(bool allowCoreDumps)
{
    if (allowCoreDumps) return "";
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return std::string("PR_SET_DUMPABLE: ") + std::strerror(errno);
    const rlimit none{0, 0};  // the hard limit too, so that nothing in the process raises it again
    if (::setrlimit(RLIMIT_CORE, &none) != 0) return std::string("RLIMIT_CORE: ") + std::strerror(errno);
    return "";
}
