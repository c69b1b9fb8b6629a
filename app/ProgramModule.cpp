// Finding and loading a module: the folder from /proc/self/exe, the trust check of the file and
// every folder above it, then dlopen by that absolute path, all symbols bound at once.
#include "app/ProgramModule.h"

#include <dlfcn.h>

#include "platform/SecureFile.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWhat = "Module";

// dlerror()'s text without the path it starts with: the line names the path already.
std::string LoadFailure(const fs::path& path)
{
    const char* why = dlerror();
    if (why == nullptr) return "it cannot be loaded";
    std::string text = why;
    const std::string prefix = path.string() + ": ";
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    return text;
}

}  // namespace

fs::path ProgramModuleFolder()
{
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty()) return {};
    const fs::path folder = program.parent_path();
    // The build folder's own program (the kernel gives its path without links); any other copy is
    // an installed one.
    if (folder == fs::weakly_canonical(ZORVIK_BUILD_PROGRAM_FOLDER, ec)) return ZORVIK_BUILD_MODULE_FOLDER;
    return (folder / ZORVIK_MODULE_FOLDER_FROM_PROGRAM).lexically_normal();
}

void* LoadProgramModule(const std::string& file, const char* entry, std::string& error)
{
    const fs::path folder = ProgramModuleFolder();
    if (folder.empty()) {
        error = std::string(kWhat) + " '" + file + "' cannot be used: the program's own path cannot be read";
        return nullptr;
    }
    const fs::path path = folder / file;
    const platform::PathTrust trust = platform::CheckTrustedPath(path, platform::PathKind::File, platform::LastLink::Refuse);
    if (!trust.Trusted()) {
        error = platform::DescribeUnusable(kWhat, path, trust);
        return nullptr;
    }
    // RTLD_NOW: a module that does not fit this program fails here, not half-way through a call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = platform::DescribeUnusable(kWhat, path, {ENOEXEC, LoadFailure(path)});
        return nullptr;
    }
    void* function = dlsym(module, entry);
    if (function == nullptr) {
        dlclose(module);  // so that a mended file is loaded afresh by the next try
        error = platform::DescribeUnusable(kWhat, path, {ENOEXEC, std::string("it has no function ") + entry});
        return nullptr;
    }
    return function;
}
