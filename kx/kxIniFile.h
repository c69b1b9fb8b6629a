// kxIniFile: reads INI files by its own rules (comments, sections, keys, delimited values that may
// span lines and carry block comments) and writes keys and whole sections in place. Failures throw
// kxException.
#pragma once

#include "kx/kxString.h"

#include <map>
#include <utility>
#include <vector>

class kxFile;

class kxIniFile {
public:
    using Pairs = std::vector<std::pair<kxString, kxString>>;

    explicit kxIniFile(const kxString& fileName);

    // An empty delimiter reads the value to the end of its line.
    kxString GetValue(const kxString& section, const kxString& key, const kxString& defaultValue,
                      const kxString& delimiter) const;
    // Fills the map when one is given, else the vector; with neither it only validates.
    void GetSection(const kxString& section, std::map<kxString, kxString>* map, Pairs* pairs,
                    const kxString& delimiter) const;
    void GetSectionNames(std::vector<kxString>& names) const;
    int WriteValue(const kxString& section, const kxString& key, const kxString& value);
    void WriteSection(const kxString& section, const Pairs& pairs);

    static bool IsContentLine(kxString& line);  // trims the line in place
    static bool IsSectionLine(const kxString& line);
    // Appends the complete value to `value`; leaves it as it was when none is found.
    static bool ReadDelimitedValue(kxFile& file, const kxString& firstText, kxString& value, const kxString& delimiter);
    void Validate(bool mustExist, const kxString* section, const kxString* key) const;

private:
    void CheckReadable() const;
    static bool FindHeader(kxFile& file, const kxString& section);
    static bool TakeValue(kxFile& file, const kxString& line, const kxString& delimiter, kxString& value);

    kxString m_strFileName;
};
