// Small secret files on disk: an all-or-nothing replace through a private temporary file, and a
// read that refuses anything longer than its caller expects. Both answer 0 or an errno.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces `path` with `bytes`: a temporary file beside it is created with O_EXCL and mode 0600,
// written in full, fsynced and renamed over `path`; the folder is then fsynced. On failure the
// temporary file is removed and `path` is left as it was.
int WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Reads all of `path` into `out`. A file longer than `maxBytes` fails with EFBIG, a missing file
// with ENOENT, a folder with EISDIR; on any failure `out` is wiped and left empty. The whole limit
// is allocated at once (so no reallocation leaves a stray copy): meant for small files.
int ReadFileBounded(const std::filesystem::path& path, std::size_t maxBytes, std::string& out);

}  // namespace platform
