// kxFileInfo: one entry of a kxFileSystem folder listing (flags KXFA_* of kx/kxFileSystem.h).
#pragma once

#include "kx/kxDate.h"
#include "kx/kxString.h"

// One entry of a folder listing; the times are local, with milliseconds.
struct kxFileInfo {
    kxDate m_dtCreated;
    kxDate m_dtAccessed;
    kxDate m_dtModified;
    kxString m_strName;
    int m_nAttributes = 0;
};
