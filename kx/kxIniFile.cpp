// kxIniFile: the reader walks the file line by line through kxFile; the writers hand their edits to
// the library's own profile writer.
#include "kx/kxIniFile.h"

#include "kx/kxException.h"
#include "kx/kxFile.h"
#include "kx/kxFileFind.h"
#include "kx/kxFileSystem.h"
#include "kx/kxProfileWriter.h"

#include <string>

namespace {

// Lines end at LF, so CR LF files (the CR goes with the trimmed line end) and LF-only files read alike.
const kxString kLineFeed("\n");

// The explicit length 3 is needed to get the NUL into the search set, since the literal would
// otherwise end before it. The writers refuse such text because a line break inside a value would
// read back as a separate line, possibly as a section header.
bool HoldsLineBreakOrNul(const kxString& text)
{
    return text.Str().find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A result of 0 is what the callers' loops take as the end of the file.
unsigned NextLine(kxFile& file, kxString& line)
{
    return file.ReadLine(line, kLineFeed, kxFile::kNoMaximum);
}

// Strips the block comments of one line; `inComment` carries an unclosed "/*" to the next lines.
void RemoveBlockComments(std::string& line, bool& inComment)
{
    std::size_t open;
    while ((open = line.find("/*")) != std::string::npos) {
        const std::size_t close = line.find("*/");
        if (close == std::string::npos) {
            line.erase(open);
            inComment = true;
            return;
        }
        if (close < open)
            return;
        line.erase(open, close + 2 - open);
    }
}

// The state of a delimited value being gathered over one or more lines.
struct DelimitedScan {
    std::string mark;
    // Set once the opening delimiter was seen without its closing one; from then on whole lines
    // are gathered.
    bool inValue = false;
    bool inComment = false;
    std::string gathered;

    // Takes one content line (untrimmed); true when the value is complete in `gathered`.
    bool Take(std::string line, bool firstLine)
    {
        if (inComment) {
            const std::size_t close = line.find("*/");
            if (close == std::string::npos)
                return false;
            line.erase(0, close + 2);
            inComment = false;
        }
        // Comments go before the delimiter search, so a delimiter inside a comment neither opens
        // nor closes the value.
        RemoveBlockComments(line, inComment);
        const std::size_t found = line.find(mark);
        if (found == std::string::npos) {
            if (inValue)
                gathered += line;
            return false;
        }
        // Inside a value the next delimiter ends it, and the text after it on the line is dropped.
        if (inValue) {
            gathered += line.substr(0, found);
            return true;
        }
        if (found + 1 >= line.size())
            return false;  // a delimiter closing the line opens nothing
        const std::string text = line.substr(found + 1);
        const std::size_t closing = text.find(mark);
        if (closing != std::string::npos) {
            // Both delimiters are on one line: with a quote as the mark, "abc" followed by a
            // remark gives abc.
            gathered = text.substr(0, closing);
            return true;
        }
        inValue = true;
        // The opening line reaches us trimmed: its line break is put back, unless a block comment
        // left open on it swallows the break.
        gathered = firstLine && !inComment ? text + kxString::LineEndText.Str() : text;
        return false;
    }
};

}  // namespace

kxIniFile::kxIniFile(const kxString& fileName) : m_strFileName(fileName) {}

// A null section or key means that the caller has none to check. The writers pass false for
// mustExist, so a missing file is no error at this point.
void kxIniFile::Validate(bool mustExist, const kxString* section, const kxString* key) const
{
    if (m_strFileName.IsEmpty())
        throw kxException("Filename cannot be empty.");
    if (section != nullptr && section->IsEmpty())
        throw kxException("Section name cannot be empty.");
    if (key != nullptr && key->IsEmpty())
        throw kxException("Key name cannot be empty.");
    if (mustExist && !kxFileSystem::FileExists(m_strFileName))
        throw kxException("Cannot find INI file: (%s)", m_strFileName.c_str());
}

// The readers hold at most the file in memory: a larger file is refused.
void kxIniFile::CheckReadable() const
{
    kxFind::FileEntry entry;
    // An entry that is not found passes here, and a size exactly at the limit is still accepted.
    if (kxFind::FindFirstEntry(m_strFileName.Str(), entry) && entry.size > kxProfile::kMaxFileBytes)
        throw kxException("INI file is too large: (%s)", m_strFileName.c_str());
}

bool kxIniFile::IsContentLine(kxString& line)
{
    // Trimming comes before the tests so that indented remarks are recognised and a line of blanks
    // counts as empty. The emptiness test must precede the look at the first character.
    line.Trim();
    return !line.IsEmpty() && line[0] != ';' && line[0] != '#';
}

bool kxIniFile::IsSectionLine(const kxString& line)
{
    return !line.IsEmpty() && line.StartsWith(kxString("["));
}

// Moves the file forward and leaves it just behind the header, so the caller's next read gives the
// section's first line. The comparison is case-sensitive.
bool kxIniFile::FindHeader(kxFile& file, const kxString& section)
{
    const std::string header = "[" + section.Str() + "]";
    kxString line;
    while (NextLine(file, line) != 0)
        if (IsContentLine(line) && line.Str().find(header) != std::string::npos)
            return true;
    return false;
}

// The value of a key line: what follows its first "=", or the delimited value from there on.
bool kxIniFile::TakeValue(kxFile& file, const kxString& line, const kxString& delimiter, kxString& value)
{
    const std::size_t equals = line.Str().find('=');
    // A line without "=" or with nothing after it has no value: "port=" makes GetValue return its
    // default and GetSection skip the line.
    if (equals == std::string::npos || equals + 1 == line.Str().size())
        return false;
    const kxString rest(line.Str().substr(equals + 1));
    if (delimiter.IsEmpty()) {
        value = rest;
        return true;
    }
    // This may read further lines from the file, so a caller's loop goes on behind the value and
    // does not mistake its inner lines for keys.
    return ReadDelimitedValue(file, rest, value, delimiter);
}

bool kxIniFile::ReadDelimitedValue(kxFile& file, const kxString& firstText, kxString& value, const kxString& delimiter)
{
    DelimitedScan scan;
    scan.mark = delimiter.Str();
    kxString current = firstText;
    for (bool firstLine = true;; firstLine = false) {
        // Only the copy is trimmed for the test; the scan gets the untrimmed text, so indentation
        // inside a value survives. Blank lines and lines starting with ";" or "#" never reach the
        // scan, even within a value.
        kxString trimmed = current;
        if (IsContentLine(trimmed) && scan.Take(current.Str(), firstLine)) {
            value += scan.gathered;
            return true;
        }
        // The file ended before the closing delimiter: what was gathered is dropped and the
        // caller's value stays untouched.
        if (NextLine(file, current) == 0)
            return false;
    }
}

kxString kxIniFile::GetValue(const kxString& section, const kxString& key, const kxString& defaultValue,
                             const kxString& delimiter) const
{
    // Both checks run before the file is opened, so a bad name, a missing file or an oversized one
    // throws before any line is read.
    Validate(true, &section, &key);
    CheckReadable();
    kxFile file(m_strFileName);
    if (!FindHeader(file, section))
        return defaultValue;
    kxString line;
    while (NextLine(file, line) != 0) {
        if (!IsContentLine(line))
            continue;
        // The next header ends the search, so a key of the same name in a later section is not
        // taken.
        if (IsSectionLine(line))
            return defaultValue;
        if (!line.StartsWith(key))
            continue;
        kxString value;
        // The first matching line decides: when it has no usable value the default is returned,
        // and later lines are not tried.
        return TakeValue(file, line, delimiter, value) ? value : defaultValue;
    }
    return defaultValue;
}

void kxIniFile::GetSection(const kxString& section, std::map<kxString, kxString>* map, Pairs* pairs,
                           const kxString& delimiter) const
{
    // Cleared ahead of the checks, so the container is empty rather than stale when one of them
    // throws.
    if (map != nullptr)
        map->clear();
    else if (pairs != nullptr)
        pairs->clear();
    Validate(true, &section, nullptr);
    if (map == nullptr && pairs == nullptr)
        return;
    CheckReadable();
    kxFile file(m_strFileName);
    if (!FindHeader(file, section))
        return;
    kxString line;
    while (NextLine(file, line) != 0) {
        if (!IsContentLine(line))
            continue;
        if (IsSectionLine(line))
            return;
        const std::size_t equals = line.Str().find('=');
        kxString value;
        if (equals == std::string::npos || !TakeValue(file, line, delimiter, value))
            continue;
        // The key ends at the first "=": "a=1=2" gives key "a" and value "1=2".
        const kxString key(line.Str().substr(0, equals));
        // For a repeated key the map keeps the first value, since emplace does not replace, while
        // the vector keeps every pair in file order.
        if (map != nullptr)
            map->emplace(key, value);
        else
            pairs->emplace_back(key, value);
    }
}

void kxIniFile::GetSectionNames(std::vector<kxString>& names) const
{
    names.clear();
    Validate(true, nullptr, nullptr);
    CheckReadable();
    kxFile file(m_strFileName);
    kxString line;
    while (NextLine(file, line) != 0) {
        if (!IsContentLine(line) || !IsSectionLine(line) || line.GetLength() <= 1)
            continue;
        const std::size_t close = line.Str().find(']');
        // In "[main]" the bracket is at 5, so 4 characters are taken from position 1. "[]" has it
        // at 1 and is skipped, and a repeated header is listed again.
        if (close != std::string::npos && close > 1)
            names.emplace_back(line.Str().substr(1, close - 1));
    }
}

int kxIniFile::WriteValue(const kxString& section, const kxString& key, const kxString& value)
{
    Validate(false, &section, nullptr);
    std::string path;
    // The order matters: text that would break the line structure is refused before anything is
    // written, and the system path must be filled before the profile writer uses it. Each failure
    // ends in the same exception, so a normal return is always 1.
    if (HoldsLineBreakOrNul(section) || HoldsLineBreakOrNul(key) || HoldsLineBreakOrNul(value) ||
        !kxFind::ToSystemPath(m_strFileName.Str(), path) ||
        kxProfile::WriteString(path, section.Str(), key.Str(), value.Str()) != 0)
        throw kxException("Failed to write: %s, into INI file: %s", value.c_str(), m_strFileName.c_str());
    return 1;
}

void kxIniFile::WriteSection(const kxString& section, const Pairs& pairs)
{
    Validate(false, &section, nullptr);
    kxProfile::Pairs lines;
    bool safe = !HoldsLineBreakOrNul(section);
    for (const auto& [key, value] : pairs) {
        // One unfit key or value is enough to stop the whole section from being written. The pairs
        // keep their order and any duplicates.
        safe = safe && !HoldsLineBreakOrNul(key) && !HoldsLineBreakOrNul(value);
        lines.emplace_back(key.Str(), value.Str());
    }
    std::string path;
    if (!safe || !kxFind::ToSystemPath(m_strFileName.Str(), path) ||
        kxProfile::WriteSection(path, section.Str(), lines) != 0)
        throw kxException("Failed to write section: %s, into INI file: %s", section.c_str(), m_strFileName.c_str());
}
