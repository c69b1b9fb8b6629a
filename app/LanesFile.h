// The lane descriptions file "LanesInfo.dat": one line per lane, the lane id, FS, the description
// and CR LF (LF alone is read too), read up to the end or the first empty line. Writing goes through
// a temporary file and a rename, so a failed write leaves the old file whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/ShellLog.h"

inline constexpr const char* kLanesFileName = "LanesInfo.dat";

using LaneMap = std::map<std::string, std::string>;  // lane id -> description

// The checks of the lane dialogs, with their messages.
inline constexpr std::size_t kMaxLaneDescription = 50;
inline constexpr std::size_t kMaxLaneIdLength = 8;
inline constexpr const char* kTextNoLaneIds = "No LaneId(s) stored.";
inline constexpr const char* kTextLaneIdsBadLength =
    "Lane Id(s) are not formatted correctly -  they should be 1-8 in length.";
inline constexpr const char* kTextDescriptionTooLong = "Description is too long (50 chars max).";
inline constexpr const char* kTextLaneIdBadLength = "Mirel Lane IDs must be 1-8 digits.";
inline constexpr const char* kTextDescriptionLineBreak = "Description must not hold a line break.";

// Parameter 10 split at "$" into lane ids; false with the message when there is none or one has a
// bad length.
bool SplitLaneIds(const std::string& laneIds, std::vector<std::string>& ids, std::string& message);
// The lane edit dialog's checks, in its order; "" when the values may be stored.
std::string CheckLaneEdit(const std::string& laneId, const std::string& description);

class CLanesFile {
public:
    // A larger file is not read (and so never written back).
    static constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

    CLanesFile(std::filesystem::path path, ShellLog log);

    // A missing file reads as empty (true). False after a logged read error or a file over the
    // limit; the map then holds what was read before the error.
    bool ReadLanesFile(LaneMap& lanes) const;
    // False after a logged error; the old file is then untouched. A description holding CR or LF
    // is refused before anything is written.
    bool WriteLanesFile(const LaneMap& lanes) const;
    // Reads, sets the lane's description and writes back; nothing is written after a failed read.
    bool SetDescription(const std::string& laneId, const std::string& description) const;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    ShellLog m_log;
};
