// The single-instance locks: flock() on one lock file per instance kind in the lock folder
// ("ZorvikQuendalTCPIP_GIFT.lock" for the desktop instance, "..._SERVICE.lock" for the service
// instance). The lock goes with the descriptor, so a crashed instance never leaves it held.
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

    // Takes the named lock in the folder; false when another process holds it or the file cannot
    // be opened (an unreadable lock file counts as held: the other instance may own it).
    bool Acquire(const std::filesystem::path& folder, const std::string& name);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // After a failed Acquire: EWOULDBLOCK when another process holds the lock, else why the lock
    // file could not be opened.
    int GetLastError() const { return m_error; }

    // Takes the lock and lets it go at once: true when another process holds it.
    static bool IsHeldElsewhere(const std::filesystem::path& folder, const std::string& name);

private:
    int m_fd = -1;
    int m_error = 0;
};
