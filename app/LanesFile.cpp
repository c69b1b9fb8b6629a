// Reading and writing "LanesInfo.dat", and the lane dialogs' checks of ids and descriptions.
#include "app/LanesFile.h"

#include <cerrno>

#include "core/TextHelpers.h"
#include "platform/SecureFile.h"

namespace {

constexpr char kFieldSeparator = '\x1c';

bool HoldsLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// One line into the map: split at its first FS; a line without FS is skipped.
void ReadLine(std::string line, LaneMap& lanes)
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto separator = line.find(kFieldSeparator);
    if (separator == std::string::npos) return;
    lanes[line.substr(0, separator)] = line.substr(separator + 1);
}

}  // namespace

bool SplitLaneIds(const std::string& laneIds, std::vector<std::string>& ids, std::string& message)
{
    ids.clear();
    TokenTable tokens;
    if (!SplitToTokens('$', laneIds, tokens) || tokens.empty()) {
        message = kTextNoLaneIds;
        return false;
    }
    for (unsigned n = 1; n <= tokens.size(); ++n) {
        const std::string id = GetToken(tokens, n);
        if (id.empty() || id.size() > kMaxLaneIdLength) {
            ids.clear();
            message = kTextLaneIdsBadLength;
            return false;
        }
        ids.push_back(id);
    }
    return true;
}

std::string CheckLaneEdit(const std::string& laneId, const std::string& description)
{
    if (description.size() > kMaxLaneDescription) return kTextDescriptionTooLong;
    if (laneId.empty() || laneId.size() > kMaxLaneIdLength) return kTextLaneIdBadLength;
    // A line break would end the lane's line in the file and cut the description there.
    if (HoldsLineBreak(description)) return kTextDescriptionLineBreak;
    return "";
}

CLanesFile::CLanesFile(std::filesystem::path path, ShellLog log) : m_path(std::move(path)), m_log(std::move(log)) {}

bool CLanesFile::ReadLanesFile(LaneMap& lanes) const
{
    lanes.clear();
    std::string text;
    const int error = platform::ReadFileBounded(m_path, kMaxFileBytes, text);
    if (error == ENOENT) return true;  // no file yet: no descriptions
    if (error != 0) {
        m_log(FormatText("Exception Reading Lanes File %d", error));
        return false;
    }
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (line.empty() || line == "\r") break;  // the first empty line ends the file
        ReadLine(std::move(line), lanes);
        begin = end + 1;
    }
    return true;
}

bool CLanesFile::WriteLanesFile(const LaneMap& lanes) const
{
    std::string text;
    for (const auto& [id, description] : lanes) {
        if (HoldsLineBreak(id) || HoldsLineBreak(description) || id.find(kFieldSeparator) != std::string::npos) {
            m_log(FormatText("Exception Writing Lanes File %d", EINVAL));
            return false;
        }
        text += id + kFieldSeparator + description + "\r\n";
    }
    if (const int error = platform::WriteFileAtomically(m_path, text); error != 0) {
        m_log(FormatText("Exception Writing Lanes File %d", error));
        return false;
    }
    return true;
}

bool CLanesFile::SetDescription(const std::string& laneId, const std::string& description) const
{
    LaneMap lanes;
    // A failed read would drop every description it did not reach: never write that back.
    if (!ReadLanesFile(lanes)) return false;
    lanes[laneId] = description;
    return WriteLanesFile(lanes);
}
