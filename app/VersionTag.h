// The program's version tag (the start-up log line, the tray icon's tooltip, the About dialog) and
// the line that `--version` prints with the build's own id, for the server and its tools alike.
#pragma once

#include <string>

inline constexpr const char* kVersionTag = "5.00.05-0001";

// "zorvik_server 5.00.05-0001 (build 1a2b3c4d5e6f)"; the id is the generated ZORVIK_BUILD_ID.
inline std::string VersionLine(const std::string& program, const std::string& buildId)
{
    return program + " " + kVersionTag + " (build " + buildId + ")\n";
}
