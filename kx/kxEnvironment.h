// Process-wide surroundings read through the file-system helpers: environment values, the command
// shell and the current folder, each of any length. kxFileSystem offers these as its own statics.
#pragma once

#include "kx/kxString.h"

class kxEnvironment {
public:
    // Found is false for an empty name, an unset variable and one set to the empty text.
    static kxString GetEnvironmentValue(const kxString& name, bool* found);
    // $SHELL, else /bin/sh when it exists; read once per process. Throws when there is none and
    // throwWhenMissing is set.
    static kxString GetCommandShell(bool fullPath, bool throwWhenMissing);
    static kxString GetCurrentFolder();                      // empty on failure
    static bool SetCurrentFolder(const kxString& folder);    // false for an empty folder
};
