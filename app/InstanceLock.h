// The single-instance locks: flock() on one lock file per instance kind in the lock folder
// ("ZorvikQuendalTCPIP_GIFT.lock" for the desktop instance, "..._SERVICE.lock" for the service
// instance). The lock goes with the descriptor, so a crashed instance never leaves it held. A lock
// file is the owner's alone (0600, never through a link): one that anybody could open could be
// locked by anybody, and would stop the server from starting.
#pragma once

#include <filesystem>
#include <string>

inline constexpr const char* kDesktopInstanceName = "ZorvikQuendalTCPIP_GIFT";
inline constexpr const char* kServiceInstanceName = "ZorvikQuendalTCPIP_GIFT_SERVICE";

class CInstanceLock {
public:
    CInstanceLock() = default;
    ~CInstanceLock();  // Release
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Takes the named lock in the folder; false when another process holds it, or the file cannot
    // be opened, is a link, is no regular file or belongs to another user (an unusable lock file
    // counts as held: the other instance may own it).
    bool Acquire(const std::filesystem::path& folder, const std::string& name);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // After a failed Acquire: EWOULDBLOCK when another process holds the lock, EPERM for a file
    // that is not ours to use, else why the lock file could not be opened.
    int GetLastError() const { return m_error; }
    // After a failed Acquire: what was found, naming the lock file and its owner, for the log.
    const std::string& GetFinding() const { return m_finding; }

    // Takes the lock and lets it go at once: true when another process holds it (or the file
    // cannot be used), with what was found in `finding`.
    static bool IsHeldElsewhere(const std::filesystem::path& folder, const std::string& name, std::string& finding);

private:
    int m_fd = -1;
    int m_error = 0;
    std::string m_finding;
};
