// kxFileInfo: one entry of a kxFileSystem folder listing, with the library's own attribute flags and
// the kinds of file time the queries read.
#pragma once

#include "kx/kxDate.h"
#include "kx/kxString.h"

// The library's own attribute flags of a listed entry.
enum kxFileAttribute : int {
    KXFA_ARCHIVE = 0x0001,
    KXFA_COMPRESSED = 0x0002,
    KXFA_FOLDER = 0x0004,
    KXFA_ENCRYPTED = 0x0010,
    KXFA_HIDDEN = 0x0020,
    KXFA_NORMAL = 0x0040,
    KXFA_OFFLINE = 0x0080,
    KXFA_READONLY = 0x0100,
    KXFA_REPARSE_POINT = 0x0200,
    KXFA_SPARSE_FILE = 0x0400,
    KXFA_SYSTEM = 0x0800,
    KXFA_TEMPORARY = 0x1000,
};

// Which of a file's three times a query reads.
enum kxFileTimeKind : int { KXFT_CREATION = 0, KXFT_LAST_ACCESS = 1, KXFT_LAST_WRITE = 2 };

// One entry of a folder listing; the times are local, with milliseconds.
struct kxFileInfo {
    kxDate m_dtCreated;
    kxDate m_dtAccessed;
    kxDate m_dtModified;
    kxString m_strName;
    int m_nAttributes = 0;
};
