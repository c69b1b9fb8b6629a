// The request framer over any byte stream, fed in pieces whose sizes the input picks: no request
// grows past its cap, and what is pending never does either.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "server/RequestFramer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte sets the piece size (1..256), so that requests are split at every point.
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    CRequestFramer framer;
    std::size_t completed = 0;
    for (std::size_t at = 0; at < length; at += piece) {
        const std::size_t count = length - at < piece ? length - at : piece;
        framer.Feed(bytes + at, count, [&](const std::string& request) {
            FUZZ_CHECK(request.size() <= CRequestFramer::kMaxRequest);
            ++completed;
        });
        FUZZ_CHECK(framer.PendingSize() <= CRequestFramer::kMaxRequest);
    }
    FUZZ_CHECK(completed <= length);
    return 0;
}
