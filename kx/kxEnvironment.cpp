// Environment values, the command shell found once per process, and the current folder.
#include "kx/kxEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "kx/kxException.h"

namespace {

// The two forms of the shell's name are filled together by FindCommandShell and kept by
// GetCommandShell, which hands out one or the other. Environment values pass through
// GetEnvironmentValue, which treats empty text as unset, so an empty SHELL leads to /bin/sh. The
// folder functions act on the whole process, so a change is seen by every thread.
struct CommandShell {
    kxString fullPath;
    kxString fileName;
};

CommandShell FindCommandShell()
{
    CommandShell shell;
    bool found = false;
    kxString path = kxEnvironment::GetEnvironmentValue(kxString("SHELL"), &found);
    if (!found && access("/bin/sh", X_OK) == 0)
        path = kxString("/bin/sh");
    if (path.IsEmpty())
        return shell;
    shell.fullPath = path;
    const unsigned slash = path.Find(kxString::SlashText, true, 1, true);
    // "/bin/sh" has its slash at 4, so Mid(5) gives "sh"; a bare "bash" is used whole.
    shell.fileName = slash == kxString::npos ? path : path.Mid(slash + 1);
    return shell;
}

}  // namespace

kxString kxEnvironment::GetEnvironmentValue(const kxString& name, bool* found)
{
    const char* value = name.IsEmpty() ? nullptr : std::getenv(name.c_str());
    const bool set = value != nullptr && *value != '\0';
    if (found != nullptr)
        *found = set;
    return set ? kxString(value) : kxString();
}

kxString kxEnvironment::GetCommandShell(bool fullPath, bool throwWhenMissing)
{
    // Read once; looked for again only while none was found. The lock makes a first call from two
    // threads at once safe.
    static std::mutex lock;
    static CommandShell shell;
    std::unique_lock<std::mutex> guard(lock);
    if (shell.fullPath.IsEmpty())
        shell = FindCommandShell();
    // Copied under the lock, so the throw and the return below work without holding it.
    const CommandShell found = shell;
    guard.unlock();
    if (found.fullPath.IsEmpty() && throwWhenMissing)
        throw kxException("A command shell environment could not be found.");
    return fullPath ? found.fullPath : found.fileName;
}

kxString kxEnvironment::GetCurrentFolder()
{
    // Given null and 0, getcwd allocates a buffer of the needed length, which must go back through
    // free, not delete.
    const std::unique_ptr<char, decltype(&std::free)> folder(getcwd(nullptr, 0), &std::free);
    return folder ? kxString(folder.get()) : kxString();
}

bool kxEnvironment::SetCurrentFolder(const kxString& folder)
{
    return !folder.IsEmpty() && chdir(folder.c_str()) == 0;
}
