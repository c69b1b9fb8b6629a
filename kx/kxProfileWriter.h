// The INI writer that stands where the system's private-profile calls stood: one key set or one
// section replaced in place, everything else of the file kept as it was, the new content written to
// a temporary file beside it and renamed over it while a lock on the folder is held.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kxProfile {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Largest INI file read or rewritten, and the longest wait for another writer's lock.
inline constexpr std::uint64_t kMaxFileBytes = 8 * 1024 * 1024;
inline constexpr int kLockWaitMilliseconds = 5000;

// Sets key=value in the section (matched without regard to case or surrounding blanks): an existing
// key line is replaced, a missing key goes after the section's last key, a missing section is
// appended. The file is created when missing. Returns 0 or an errno.
int WriteString(const std::string& path, const std::string& section, const std::string& key, const std::string& value);

// Replaces the whole content of the section with the pairs (the section is appended when missing).
// Returns 0 or an errno.
int WriteSection(const std::string& path, const std::string& section, const Pairs& pairs);

// The pure edits on file text, used by the two writers above.
std::string EditString(const std::string& text, const std::string& section, const std::string& key,
                       const std::string& value);
std::string EditSection(const std::string& text, const std::string& section, const Pairs& pairs);

}  // namespace kxProfile
