// The library's one maker of temporary files: a new, uniquely named, empty file created with O_EXCL
// and mode 0600, handed back open so that no later call has to find it again by name.
#pragma once

#include "kx/kxString.h"

#include <string>
#include <string_view>

namespace kxFind {

// Creates "<folder>/<first three characters of prefix><8 hex digits>.tmp". Returns the open
// descriptor (close-on-exec) and sets `path`, or returns -1 with errno set. A prefix holding a
// separator, a NUL or ".." gives EINVAL; the folder must be given.
int CreateTempFile(std::string_view prefix, std::string_view folder, std::string& path);

// CreateTempFile in a library folder; failure throws "Unable to create a temporary file in folder:
// (<folder>).".
int CreateTempFileOrThrow(std::string_view prefix, const kxString& folder, std::string& path);

// Renames `from` to `to` unless `to` exists (then EEXIST); 0 or an errno.
int RenameNoReplace(const std::string& from, const std::string& to);

// The same with each path taken relative to an open folder (AT_FDCWD: the current folder).
int RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to);

}  // namespace kxFind
