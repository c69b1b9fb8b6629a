// The one line that every failure of a start writes to standard error, beside its log line and its
// prompt: what failed, the reason the text itself lacks, and what to do. A service's standard error
// is its journal, where an operator looks first; the log keeps its own texts unchanged.
#pragma once

#include <functional>
#include <string>

using FailureOutput = std::function<void(const std::string& line)>;

// "zorvik_server: " and the line, on standard error, in one write.
FailureOutput StandardErrorOutput();

// The text on one line (its line breaks as blanks), the detail in brackets beside it, and, after
// " -- ", what to do about it where the program knows.
std::string FailureLine(const std::string& text, const std::string& detail);

// What failed when the processor gateway did not start (the gateway's own text is the detail).
inline constexpr const char* kFailureProcessorStart = "The processor gateway did not start";
// What failed when the service instance found another instance holding the lock.
inline constexpr const char* kFailureOtherInstance = "Another instance holds the single-instance lock";
// What failed when the desktop window's module could not be loaded (its reason is the detail).
inline constexpr const char* kFailureDesktopModule = "The desktop window cannot start";
