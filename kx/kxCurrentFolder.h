// kxCurrentFolder: remembers the process's current folder, changes it, and goes back to it; a
// change made through the object is undone when the object goes. The folder is per process.
#pragma once

#include "kx/kxString.h"

class kxCurrentFolder {
public:
    kxCurrentFolder();
    explicit kxCurrentFolder(const kxString& folder);        // then changes to it unless empty
    ~kxCurrentFolder();                                      // Restore, after a successful change
    kxCurrentFolder(const kxCurrentFolder&) = delete;
    kxCurrentFolder& operator=(const kxCurrentFolder&) = delete;

    bool Change(const kxString& folder);                     // true for an empty folder
    bool Restore();
    const kxString& GetFolder() const { return m_strFolder; }
    bool HasChanged() const { return m_bChanged; }

private:
    kxString m_strFolder;  // the current folder at construction; empty when it could not be read
    bool m_bChanged = false;
};
