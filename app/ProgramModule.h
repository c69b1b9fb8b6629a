// The program's modules (the desktop window, the settings picture): shared libraries loaded only
// when needed, from one fixed folder beside the program's own executable file, after the same trust
// check as every other file the program relies on. Never found through the environment or the
// working folder.
#pragma once

#include <filesystem>
#include <string>

// The folder of the modules: for the program in its build folder, that folder's "modules"; for an
// installed program, the library folder that the install puts beside its bin folder. Empty when the
// program's own path cannot be read.
std::filesystem::path ProgramModuleFolder();

// Loads the module `file` of that folder (once per process; it stays loaded) and returns its
// function `entry`. Null with the reason in `error` when the file is missing, not trusted (another
// owner, writable by others, a link) or cannot be loaded: "Module '<path>' cannot be used: <why>".
void* LoadProgramModule(const std::string& file, const char* entry, std::string& error);
