// The directory search under every existence test and listing: case-folded wildcard matching, the
// sorted order of matches, and the bound on how many entries one search holds.
#include "kx/kxFileFind.h"

#include "tests/kx/KxFileTestSupport.h"

namespace {

using kx_test::TempFolder;
using kx_test::WriteFile;

TEST(WildcardTest, MatchesLikeTheWindowsSearch)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // '*' takes a run of characters, even an empty one, and '?' exactly one. "*b" against "abcb"
    // needs the star to give up its first stop at b and go on to the last. "*.*" also takes names
    // without a dot, yet "*." still asks for a dot at the end.
    const Case cases[] = {
        {"*", "anything", true},         {"*.*", "no-dot", true},        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false},   {"a?c", "abc", true},           {"a?c", "ac", false},
        {"*b*", "abc", true},            {"*b", "abcb", true},           {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},      {"", "", true},                 {"", "a", false},
        {"log??.txt", "LOG01.txt", true}, {"*.", "name", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kxFind::MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(FileSearchTest, HoldsAtMostItsLimitTheFirstInSortedOrder)
{
    TempFolder folder("kx_search");
    // Written from the highest number down, so the order of creation cannot pass for sorting.
    // Starting at 1000 gives equal digit counts, so text order is number order.
    for (int i = 99; i >= 0; --i)
        WriteFile(folder.Path() / ("f" + std::to_string(1000 + i) + ".txt"), "x");
    WriteFile(folder.Path() / "other.log", "x");
    std::vector<kxFind::FileEntry> entries;
    ASSERT_TRUE(kxFind::FindEntries(folder.Path().string() + "/*.TXT", entries, 5));
    std::vector<std::string> names;
    for (const kxFind::FileEntry& entry : entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"f1000.txt", "f1001.txt", "f1002.txt", "f1003.txt", "f1004.txt"}));
    // 100 text files plus other.log make 101. The vector still held five entries, so the count
    // also shows that a search replaces the old content.
    ASSERT_TRUE(kxFind::FindEntries(folder.Path().string() + "/*", entries));
    EXPECT_EQ(entries.size(), 101u) << "\".\" and \"..\" never match";
    EXPECT_FALSE(kxFind::FindEntries(folder.Path().string() + "/missing/*", entries));
}

}  // namespace
