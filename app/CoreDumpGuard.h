// Start-up hardening: the process's memory holds card data, passwords and keys while it serves, so
// by default it makes itself non-dumpable (no core file, no attach by another program of the same
// user) and sets its core size limit to 0; the allow_core_dumps setting leaves both as they were.
#pragma once

#include <string>

// The empty text on success, else what could not be set (with the system's reason).
std::string GuardAgainstCoreDumps(bool allowCoreDumps);
