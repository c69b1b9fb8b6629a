// The program's settings file: any content is either taken whole or refused with a reason that
// names the line, and a refused file changes nothing. The file is an in-memory one.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/ServiceSettings.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = memfd_create("settings", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    ServiceSettings settings;
    settings.processorHost = "before";
    std::string error;
    const bool loaded = LoadServiceSettings(path, settings, error);
    close(fd);
    if (!loaded) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(settings.processorHost == "before");
        return 0;
    }
    FUZZ_CHECK(settings.port >= 0 && settings.port <= 65535);
    FUZZ_CHECK(settings.crypto.keyBits >= 1024);
    return 0;
}
