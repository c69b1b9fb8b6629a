// The program's modules (the desktop window, the settings picture): shared libraries loaded only when
// needed, from one fixed folder beside the program's executable (never through the environment or the
// working folder), after the trust check that every file the program relies on passes.
#pragma once

#include <filesystem>
#include <string>

// The folder of the modules: for the program in its build folder, that folder's "modules"; for an
// installed program, the library folder that the install puts beside its bin folder. Empty when the
// program's own path cannot be read.
std::filesystem::path ProgramModuleFolder();

// Loads the module `file` of that folder (it stays loaded to the end) and returns its function
// `entry`. Null with the reason in `error` when the file is missing, not trusted (another owner,
// writable by others, a link) or cannot be loaded: "Module '<path>' cannot be used: <why>".
void* LoadProgramModule(const std::string& file, const char* entry, std::string& error);
