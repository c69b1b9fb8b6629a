// Where the shell's own log lines go: the program's log, or a test's recorder. Every line is
// passed as one text, written unchanged (Log with "%s").
#pragma once

#include <functional>
#include <string>

using ShellLog = std::function<void(const std::string& line)>;

// The program's log (the logger of the working folder).
ShellLog ProgramLog();
