// kxFileSystem: the library's stateless path and file functions: special folders, the temporary
// folder and names, path text split into folder, name, extension and drive, existence tests, file
// queries and times, copy, rename, removal, folder creation and folder listings.
#pragma once

#include "kx/kxEnvironment.h"
#include "kx/kxString.h"

#include <cstdint>
#include <vector>

class kxDate;
struct kxFileInfo;  // kx/kxFileInfo.h: one entry of a folder listing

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

class kxFileSystem {
public:
    // ---- Folders and names ------------------------------------------------------------------
    // Index 0..9 as the table of special folders gives them; a folder that does not exist, or any
    // other index, gives empty text.
    static kxString GetSpecialFolder(unsigned index);
    // The common documents folder (index 2) is the application's setting; empty text clears it.
    static void SetCommonDocumentsFolder(const kxString& folder);
    // Null: the program's own file; otherwise any address inside a loaded module.
    static kxString GetModulePath(const void* module, bool folderOnly);
    static kxString GetTempFolder(bool withTrailingSeparator, bool shortForm);
    static kxString MakeTempFileName(const kxString& prefix, kxString folder);
    static kxString GuidToText(char opening, char closing, char separator);

    // ---- Path text ----------------------------------------------------------------------------
    static int SplitPath(const kxString& path, std::vector<kxString>& parts, bool keepSeparators);
    // trailingSeparator: 0 none, 1 "\", any other value "/".
    static kxString GetFolder(const kxString& path, bool mustExist, bool dropDrive, int trailingSeparator);
    static kxString GetFileName(const kxString& path, bool withExtension);
    static kxString GetFileExtension(const kxString& path, bool lowerCase);
    static kxString GetDrive(const kxString& path, bool withRoot);
    static bool FileExists(const kxString& path);
    static bool FolderExists(const kxString& path);
    static bool HasWildcards(const kxString& path);

    // ---- File queries -------------------------------------------------------------------------
    static std::uint32_t GetFileLength(const kxString& path);
    static bool IsReadOnly(const kxString& path);
    static bool SetReadOnly(const kxString& path, bool readOnly);
    static std::uint64_t GetFileTimeByKind(const kxString& path, int kind);
    static bool GetFileDosDateTime(const kxString& path, int kind, std::uint16_t* dosDate, std::uint16_t* dosTime);
    static bool GetLastWriteDate(const kxString& path, kxDate* date);
    static bool GetCreationDate(const kxString& path, kxDate* date);
    static std::uint64_t GetCurrentFileTime(bool utc);
    static void GetCurrentDosDateTime(std::uint16_t* dosDate, std::uint16_t* dosTime, bool utc);
    static bool IsNetworkDrive(const kxString& drive);
    static std::uint64_t GetDiskSize(const kxString& path);
    static std::uint64_t GetDiskFreeBytes(const kxString& path);
    static bool CheckExecutableFormat(const kxString& path);

    // ---- File operations and listings ---------------------------------------------------------
    static bool CopyFileTo(const kxString& source, const kxString& destination, bool overwrite);
    static bool RenameFile(const kxString& path, const kxString& newName);
    static bool RemoveFile(const kxString& path);
    static bool RemoveFolder(const kxString& path, bool toRecycleBin);
    static bool EmptyFolder(const kxString& path);
    static bool CreateFolderPath(const kxString& path);
    static int ListFolder(const kxString& folder, const kxString& pattern, std::vector<kxFileInfo>& records);
    static int ListPath(const kxString& path, std::vector<kxFileInfo>& records);

    // ---- Process surroundings, kept by kxEnvironment ----------------------------------------------
    static kxString GetEnvironmentValue(const kxString& name, bool* found)
    {
        return kxEnvironment::GetEnvironmentValue(name, found);
    }
    static kxString GetCommandShell(bool fullPath, bool throwWhenMissing)
    {
        return kxEnvironment::GetCommandShell(fullPath, throwWhenMissing);
    }
    static kxString GetCurrentFolder() { return kxEnvironment::GetCurrentFolder(); }
    static bool SetCurrentFolder(const kxString& folder) { return kxEnvironment::SetCurrentFolder(folder); }

    // ---- Time conversions the queries share ----------------------------------------------------
    // FILETIME (100 ns since 1601-01-01 UTC) to DOS date and time: false outside 1980..2107.
    static bool FileTimeToDosDateTime(std::uint64_t fileTime, std::uint16_t* dosDate, std::uint16_t* dosTime);
};
