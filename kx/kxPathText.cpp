// kxFileSystem's path text: splitting into parts, folder, name, extension and drive, and the existence
// tests. Both "\" and "/" separate; a drive letter keeps its text meaning here.
#include "kx/kxFileSystem.h"

#include "kx/kxFileFind.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::size_t LastSeparator(std::string_view text)
{
    return text.find_last_of("\\/");
}

// Matches exactly three characters, such as "C:\" or "c:/". The cast is needed because
// std::isalpha is undefined for negative char values.
bool IsDriveRoot(std::string_view text)
{
    return text.size() == 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           IsSeparator(text[2]);
}

// The folder part of a path: the text before its last separator. A drive root and the Linux root
// are never cut; a name directly in either gives that root.
std::string CutToFolder(std::string_view text)
{
    if (IsDriveRoot(text) || (text.size() == 1 && IsSeparator(text[0])))
        return std::string(text);
    const std::size_t separator = LastSeparator(text);
    if (separator == std::string_view::npos)
        return {};
    // Cutting at position 0 would leave nothing, so "/etc" gives "/" instead.
    if (separator == 0)
        return std::string(text.substr(0, 1));
    // For "C:\a.txt" the separator is at 2; a plain cut would leave "C:" without its root, so
    // three characters are kept.
    if (separator == 2 && IsDriveRoot(text.substr(0, 3)))
        return std::string(text.substr(0, 3));
    return std::string(text.substr(0, separator));
}

}  // namespace

// Each separator closes a part, even an empty one: "/a//b" gives "", "a", "", "b", or "/", "a/",
// "/", "b" when separators are kept.
int kxFileSystem::SplitPath(const kxString& path, std::vector<kxString>& parts, bool keepSeparators)
{
    parts.clear();
    std::string current;
    for (const char c : path.Str()) {
        if (!IsSeparator(c)) {
            current += c;
            continue;
        }
        if (keepSeparators)
            current += c;
        parts.emplace_back(current);
        current.clear();
    }
    // Only leftover text makes a last part, so "a/" gives one part and empty text gives none.
    if (!current.empty())
        parts.emplace_back(current);
    return static_cast<int>(parts.size());
}

kxString kxFileSystem::GetFolder(const kxString& path, bool mustExist, bool dropDrive, int trailingSeparator)
{
    const std::string_view text = path.Str();
    std::string folder(text);
    if (mustExist) {
        // Only an existing file's path is cut; an existing folder's path stays whole. A path that
        // names neither fails the folder test below and gives empty text.
        if (FileExists(path))
            folder = CutToFolder(text);
        if (!folder.empty() && !FolderExists(kxString(folder)))
            folder.clear();
    } else {
        // Nothing is looked up on disk here: "a/b" gives "a" even when b is itself a folder.
        folder = CutToFolder(text);
    }
    // "C:\data" becomes "\data", while a bare "C:" is too short and stays as it is.
    if (dropDrive && folder.size() > 2 && folder[1] == ':')
        folder.erase(0, 2);
    // Either separator already ending the text counts, so that no "/\" path is ever made.
    if (trailingSeparator != 0 && !folder.empty() && !IsSeparator(folder.back()))
        folder += trailingSeparator == 1 ? '\\' : '/';
    return kxString(folder);
}

kxString kxFileSystem::GetFileName(const kxString& path, bool withExtension)
{
    const std::string_view text = path.Str();
    const std::size_t separator = LastSeparator(text);
    std::string_view name = separator == std::string_view::npos ? text : text.substr(separator + 1);
    if (!withExtension) {
        // The search covers the name alone, so a dot in a folder's name does not count. Only the
        // last extension goes: "a.tar.gz" gives "a.tar".
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos)
            name = name.substr(0, dot);
    }
    return kxString(std::string(name));
}

kxString kxFileSystem::GetFileExtension(const kxString& path, bool lowerCase)
{
    const std::string_view text = path.Str();
    const std::size_t dot = text.rfind('.');
    // The dot itself is left out: "a.tar.gz" gives "gz". Text without a dot, or ending in one,
    // gives empty text.
    std::string extension = dot == std::string_view::npos ? std::string() : std::string(text.substr(dot + 1));
    if (lowerCase)
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return kxString(extension);
}

kxString kxFileSystem::GetDrive(const kxString& path, bool withRoot)
{
    const std::string_view text = path.Str();
    // Something must follow the colon: "C:" alone gives empty text, whereas "C:x" gives "C:", or
    // "C:\" with the root.
    if (text.size() <= 2 || text[1] != ':')
        return kxString();
    std::string drive(1, text[0]);
    drive += withRoot ? ":\\" : ":";
    return kxString(drive);
}

// False also when the path names a folder, so a false result does not mean that the name is free.
bool kxFileSystem::FileExists(const kxString& path)
{
    kxFind::FileEntry entry;
    return kxFind::FindFirstEntry(path.Str(), entry) && !entry.isFolder;
}

// The counterpart of FileExists: for one and the same entry at most one of the two is true, and
// both are false when nothing is found.
bool kxFileSystem::FolderExists(const kxString& path)
{
    kxFind::FileEntry entry;
    return kxFind::FindFirstEntry(path.Str(), entry) && entry.isFolder;
}

bool kxFileSystem::HasWildcards(const kxString& path)
{
    return kxFind::HasWildcards(path.Str());
}
