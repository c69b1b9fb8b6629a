// Whole transfers on a descriptor for the library's file classes: writes and reads that loop over
// partial transfers and interrupted calls.
#pragma once

#include <cstddef>

namespace kxFind {

// Writes all `count` bytes; false (errno set, or EIO for a write that makes no progress) otherwise.
bool WriteAll(int fd, const void* bytes, std::size_t count);

// Reads until `count` bytes or the end of the file; the number read, or -1 (errno set) on failure.
long long ReadUpTo(int fd, void* bytes, std::size_t count);

}  // namespace kxFind
