// The common documents folder as the settings pictures use it: a real folder of the program's own
// user that not every user may write to, opened for each picture so that the picture is created
// through the folder's descriptor, and kept within its bounds by removing our oldest pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSnapshotFolder {
public:
    static constexpr std::size_t kMaxPictures = 32;               // of ours in the folder at once
    static constexpr std::uint64_t kMaxFolderBytes = 32ull << 20;  // all its files together
    static constexpr std::size_t kMaxEntries = 1024;              // a folder holding more takes no picture

    CSnapshotFolder() = default;
    ~CSnapshotFolder();
    CSnapshotFolder(const CSnapshotFolder&) = delete;
    CSnapshotFolder& operator=(const CSnapshotFolder&) = delete;

    // False with the reason when the folder is missing, a link, not a folder, another user's, or
    // writable by every user (who could then swap a picture's name for something else).
    bool Open(const std::string& path, std::string& reason);
    // Removes our oldest pictures until one more file of `bytes` keeps the folder within both
    // bounds; false, with nothing removed, when even removing all of ours would not do.
    bool MakeRoom(std::uint64_t bytes) const;
    // The open folder, for creating the picture with the *at() calls; -1 before a good Open.
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};
