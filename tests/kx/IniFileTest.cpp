// kxIniFile: the reading rules (trimmed lines, prefix keys, delimited values over lines with block
// comments, appended to the caller's text), sections and names, the in-place writer (case-blind
// matching, CR LF or LF kept, created when missing, refused line breaks), round trips, concurrent
// writers and the failure texts.
#include "kx/kxIniFile.h"

#include "kx/kxFile.h"
#include "tests/kx/KxFileTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

namespace {

using kx_test::ReadFile;
using kx_test::TempFolder;
using kx_test::ThrownMessage;
using kx_test::WriteFile;

// Drives an INI reader and writer through real files and compares the exact text or bytes that
// come back. A table of small files feeds one parameterised test for single values, where the
// default text stands for every way of not finding one. The other tests share a fixture that gives
// each of them a fresh folder, and they cover whole sections, edits to existing files, round trips
// and failure messages. Two of them also bring in outside writers: threads that write the same
// file at once, and a lock held on the folder itself.
struct ValueCase {
    const char* name;
    std::string content;
    const char* section;
    // Compared with the start of the line, so Port also finds PortNumber=5 when that line comes
    // first.
    const char* key;
    // Empty means the value ends with its line. Otherwise the value runs between two of these
    // marks and may span lines.
    const char* delimiter;
    std::string expected;  // "<default>" when the default comes back
};

// The reader's rules, one per row. In the last row the length 16 is given by hand, 5 + 5 + 1 + 5
// bytes, because building the string from the literal alone would stop at the embedded zero and
// drop the B line that the row is about. QuotedOverThreeLines shows that comment and blank lines
// inside a quoted value vanish, while the indentation of the middle line stays.
const ValueCase kValueCases[] = {
    {"Plain", "[S]\r\nName=Alpha\r\n", "S", "Name", "", "Alpha"},
    {"SpacesAfterEqualsKeptTrailingCut", "[S]\r\nName= Alpha  \r\n", "S", "Name", "", " Alpha"},
    {"IndentedKey", "[S]\r\n    Name=Alpha\r\n", "S", "Name", "", "Alpha"},
    {"IndentedHeaderEndsSection", "[S]\r\n  [T]\r\nName=Alpha\r\n", "S", "Name", "", "<default>"},
    {"NothingAfterEquals", "[S]\r\nName=\r\n", "S", "Name", "", "<default>"},
    {"NoEquals", "[S]\r\nName\r\n", "S", "Name", "", "<default>"},
    {"KeyMatchesAsPrefix", "[S]\r\nPortNumber=5\r\nPort=7\r\n", "S", "Port", "", "5"},
    {"HeaderFoundInsideContentLine", "x=[S]\r\nName=Alpha\r\n", "S", "Name", "", "Alpha"},
    {"CommentsSkipped", "[S]\r\n;Name=No\r\n#Name=No\r\n\r\nName=Yes\r\n", "S", "Name", "", "Yes"},
    {"SectionCaseSensitive", "[s]\r\nName=Alpha\r\n", "S", "Name", "", "<default>"},
    {"MissingSection", "[T]\r\nName=Alpha\r\n", "S", "Name", "", "<default>"},
    {"LfOnlyFile", "[S]\nName=Alpha\nOther=1\n", "S", "Other", "", "1"},
    {"QuotedOnOneLine", "[S]\r\nName=\"a b\" trailing\r\n", "S", "Name", "\"", "a b"},
    {"QuotedOverThreeLines", "[S]\r\nName=\"first\r\n  middle line\r\n; comment\r\n\r\nlast\" after\r\n", "S", "Name", "\"",
     "first\r\n  middle line\r\nlast"},
    {"BlockCommentInsideQuotes", "[S]\r\nName=\"a/* gone */b\"\r\n", "S", "Name", "\"", "ab"},
    {"BlockCommentOverLines", "[S]\r\nName=\"a/* gone\r\nstill gone\r\nend */b\"\r\n", "S", "Name", "\"", "ab"},
    {"NeverClosed", "[S]\r\nName=\"open\r\nmore\r\n", "S", "Name", "\"", "<default>"},
    {"NulEndsTheData", std::string("[S]\r\nA=1\r\n\0B=2\r\n", 16), "S", "B", "", "<default>"},
};

class IniValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(IniValueTest, ReadsByTheRules)
{
    const ValueCase& c = GetParam();
    TempFolder folder("kx_ini");
    const std::string path = (folder.Path() / "read.ini").string();
    WriteFile(path, c.content);
    const kxIniFile ini{kxString(path)};
    // The default is a text that no row holds as a value, so a fallback can't be mistaken for a
    // real result. An existing key with nothing after the equals sign falls back too.
    EXPECT_EQ(ini.GetValue(kxString(c.section), kxString(c.key), kxString("<default>"), kxString(c.delimiter)).Str(),
              c.expected);
}

// The name field becomes part of the test name, so each row needs a unique one made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, IniValueTest, testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

class IniFileTest : public testing::Test {
protected:
    TempFolder m_folder{"kx_ini"};
    // Builds the name and creates nothing, so a test that needs an existing file has to write it
    // first.
    std::string Path(const char* name = "test.ini") const { return (m_folder.Path() / name).string(); }
};

TEST_F(IniFileTest, SectionsIntoMapOrVectorAndNames)
{
    // Packs the odd forms together: blanks around the equals sign, a repeated key, a key without a
    // value, a header without a name, one without its closing bracket and one with text after it.
    WriteFile(Path(), "[A]\r\nName = Alpha\r\nKey=1\r\nKey=2\r\nEmpty=\r\n[B]\r\nX=1\r\n[]\r\n[C\r\n[D]x\r\n");
    const kxIniFile ini{kxString(Path())};
    std::map<kxString, kxString> map;
    ini.GetSection(kxString("A"), &map, nullptr, kxString());
    // Two entries remain from four lines: Key is folded into one and Empty is left out. The size
    // has to be checked before the lookups below, since operator[] on a map inserts a missing key.
    ASSERT_EQ(map.size(), 2u);
    // The blank before the equals sign belongs to the key and the one after it to the value.
    EXPECT_EQ(map[kxString("Name ")].Str(), " Alpha");
    EXPECT_EQ(map[kxString("Key")].Str(), "1") << "the first value stays";
    kxIniFile::Pairs pairs;
    ini.GetSection(kxString("A"), nullptr, &pairs, kxString());
    // The vector keeps both Key lines, so Name, Key=1 and Key=2 make three. The assertion also
    // guards the index below.
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[2].second.Str(), "2");
    EXPECT_NO_THROW(ini.GetSection(kxString("A"), nullptr, nullptr, kxString())) << "no output to fill";

    std::vector<kxString> names;
    ini.GetSectionNames(names);
    std::vector<std::string> texts;
    for (const kxString& name : names)
        texts.push_back(name.Str());
    // The header without a name and the one without a closing bracket give no name, while [D]x
    // still counts as D.
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "D"}));
}

struct WriteCase {
    const char* name;
    // Empty means that no file is made before the write, not that an empty one exists.
    std::string before;
    std::function<void(kxIniFile&)> write;
    // The whole file afterwards, so lines the writer should leave alone are checked as well.
    std::string after;
};

TEST_F(IniFileTest, WriterEditsInPlace)
{
    using P = kxIniFile::Pairs;
    // A replaced key line is written anew in the caller's spelling, so "  k = old" becomes "K=new"
    // while the header "[ s ]" stays as it was. A new key goes right after the last key of its
    // section, ahead of the blank line and note that follow. Replacing a section drops the comment
    // between its keys but keeps the blank line before the next header, and a pair with an empty
    // key is skipped.
    const WriteCase cases[] = {
        {"CreatesMissingFile", "", [](kxIniFile& i) { i.WriteValue(kxString("S"), kxString("K"), kxString("v")); },
         "[S]\r\nK=v\r\n"},
        {"ReplacesKeyIgnoringCaseAndBlanks", "; top\r\n[ s ]\r\n  k = old\r\nOther=1\r\n",
         [](kxIniFile& i) { i.WriteValue(kxString("S"), kxString("K"), kxString("new")); },
         "; top\r\n[ s ]\r\nK=new\r\nOther=1\r\n"},
        {"AddsAfterLastKeyOfSection", "[S]\r\nA=1\r\n\r\n; note\r\n[T]\r\nB=2\r\n",
         [](kxIniFile& i) { i.WriteValue(kxString("S"), kxString("C"), kxString("3")); },
         "[S]\r\nA=1\r\nC=3\r\n\r\n; note\r\n[T]\r\nB=2\r\n"},
        {"AppendsMissingSectionAfterUnendedLine", "[S]\r\nA=1",
         [](kxIniFile& i) { i.WriteValue(kxString("T"), kxString("B"), kxString("2")); }, "[S]\r\nA=1\r\n[T]\r\nB=2\r\n"},
        {"KeepsLfOnlyFiles", "[S]\nA=1\n", [](kxIniFile& i) { i.WriteValue(kxString("S"), kxString("B"), kxString("2")); },
         "[S]\nA=1\nB=2\n"},
        {"SectionReplaced", "[S]\r\nA=1\r\n;c\r\nB=2\r\n\r\n[T]\r\nX=1\r\n",
         [](kxIniFile& i) { i.WriteSection(kxString("S"), P{{kxString("N"), kxString("1")}, {kxString(), kxString("skip")}}); },
         "[S]\r\nN=1\r\n\r\n[T]\r\nX=1\r\n"},
        {"SectionEmptied", "[S]\r\nA=1\r\n[T]\r\n", [](kxIniFile& i) { i.WriteSection(kxString("S"), P{}); },
         "[S]\r\n[T]\r\n"},
        {"SectionAppended", "[S]\r\nA=1\r\n",
         [](kxIniFile& i) { i.WriteSection(kxString("T"), P{{kxString("B"), kxString("2")}}); }, "[S]\r\nA=1\r\n[T]\r\nB=2\r\n"},
    };
    for (const WriteCase& c : cases) {
        // One file per case, so no case sees what an earlier one wrote.
        const std::string path = Path(c.name);
        if (!c.before.empty())
            WriteFile(path, c.before);
        kxIniFile ini{kxString(path)};
        c.write(ini);
        EXPECT_EQ(ReadFile(path), c.after) << c.name;
    }
}

// The delimited reader adds what it gathers to the text it is handed, and adds nothing when the
// value never closes.
TEST_F(IniFileTest, DelimitedValueIsAppendedToTheOutput)
{
    struct Case {
        const char* name;
        // The text from the opening mark on, as a caller holds it after reading the first line.
        // Further lines come from the file.
        const char* firstText;
        std::string followingLines;
        // The expected return value: whether the closing mark was found.
        bool complete;
        std::string value;
    };
    const Case cases[] = {
        {"OneLine", "\"abc\" tail", "", true, "kept:abc"},
        {"OverLines", "\"first", "second\r\n; comment\r\nend\" tail\r\n", true, "kept:first\r\nsecond\r\nend"},
        {"NeverClosed", "\"open", "more\r\n", false, "kept:"},
    };
    for (const Case& c : cases) {
        const std::string path = Path(c.name);
        WriteFile(path, c.followingLines);
        kxFile file{kxString(path)};
        kxString value("kept:");
        // In OverLines the reader takes "first" from the text, then pulls lines from the file
        // until the closing mark, skips the comment and joins the rest with CR LF. What follows
        // the mark is dropped.
        EXPECT_EQ(kxIniFile::ReadDelimitedValue(file, kxString(c.firstText), value, kxString("\"")), c.complete) << c.name;
        EXPECT_EQ(value.Str(), c.value) << c.name;
    }
}

TEST_F(IniFileTest, WriteThenReadRoundTrip)
{
    kxIniFile ini{kxString(Path())};
    // The file doesn't exist yet, so this write creates it. The leading blanks must survive, since
    // the reader keeps what follows the equals sign.
    EXPECT_EQ(ini.WriteValue(kxString("Server"), kxString("Host"), kxString("  spaced value")), 1);
    ini.WriteValue(kxString("Server"), kxString("Port"), kxString("9100"));
    ini.WriteSection(kxString("Lanes"), {{kxString("1"), kxString("Front")}, {kxString("2"), kxString("Back")}});
    // Server is no longer the last section here. The write has to replace the old line: if it
    // added a second Port, the reader would stop at the first and return 9100.
    ini.WriteValue(kxString("Server"), kxString("Port"), kxString("9101"));
    EXPECT_EQ(ini.GetValue(kxString("Server"), kxString("Host"), kxString(), kxString()).Str(), "  spaced value");
    EXPECT_EQ(ini.GetValue(kxString("Server"), kxString("Port"), kxString(), kxString()).Str(), "9101");
    EXPECT_EQ(ini.GetValue(kxString("Lanes"), kxString("2"), kxString(), kxString()).Str(), "Back");

    // The same trip through a file with bare line feeds, where the key already present must stay
    // readable next to the new one.
    WriteFile(Path("lf.ini"), "[Server]\nHost=a\n");
    kxIniFile lf{kxString(Path("lf.ini"))};
    lf.WriteValue(kxString("Server"), kxString("Port"), kxString("1"));
    EXPECT_EQ(lf.GetValue(kxString("Server"), kxString("Host"), kxString(), kxString()).Str(), "a");
    EXPECT_EQ(lf.GetValue(kxString("Server"), kxString("Port"), kxString(), kxString()).Str(), "1");
}

TEST_F(IniFileTest, ConcurrentWritersLoseNothing)
{
    // Four threads with 25 keys each give 100 different keys, k0_0 to k3_24, so a lost update
    // shows up as a smaller count.
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            // Each thread has an object of its own, so the writers can't rely on state shared
            // inside one kxIniFile and must coordinate through the file system.
            kxIniFile ini{kxString(Path())};
            for (int i = 0; i < kEach; ++i)
                ini.WriteValue(kxString("S"), kxString("k" + std::to_string(t) + "_" + std::to_string(i)), kxString("v"));
        });
    for (std::thread& thread : threads)
        thread.join();
    kxIniFile::Pairs pairs;
    // Read into the vector because it keeps repeated keys, so a key written twice would also upset
    // the count.
    kxIniFile{kxString(Path())}.GetSection(kxString("S"), nullptr, &pairs, kxString());
    EXPECT_EQ(pairs.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), std::filesystem::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(IniFileTest, FailuresCarryTheirTexts)
{
    const std::string path = Path();
    kxIniFile ini{kxString(path)};
    kxIniFile unnamed{kxString()};
    std::vector<kxString> names;
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    // The calls run in this order against a path that doesn't exist. Missing relies on the refused
    // write before it having created nothing. A failed WriteValue names the value even when the
    // key is at fault, and a failed WriteSection names the section even when a pair is. A line
    // break is refused because the rest of the text would become a line of its own, such as a new
    // header.
    const Case cases[] = {
        {"NoFileName", [&] { unnamed.GetSectionNames(names); }, "Filename cannot be empty."},
        {"EmptySection", [&] { ini.WriteValue(kxString(), kxString("k"), kxString("v")); }, "Section name cannot be empty."},
        {"EmptyKey", [&] { ini.GetValue(kxString("S"), kxString(), kxString(), kxString()); }, "Key name cannot be empty."},
        {"Missing", [&] { ini.GetValue(kxString("S"), kxString("k"), kxString(), kxString()); },
         "Cannot find INI file: (" + path + ")"},
        {"LineBreakInValue", [&] { ini.WriteValue(kxString("S"), kxString("k"), kxString("v\r\n[Evil]")); },
         "Failed to write: v\r\n[Evil], into INI file: " + path},
        {"LineFeedInKey", [&] { ini.WriteValue(kxString("S"), kxString("k\nx"), kxString("v")); },
         "Failed to write: v, into INI file: " + path},
        {"LineBreakInSection", [&] { ini.WriteSection(kxString("S]\r\n[T"), {}); },
         "Failed to write section: S]\r\n[T, into INI file: " + path},
        {"LineBreakInPair", [&] { ini.WriteSection(kxString("S"), {{kxString("a"), kxString("b\nc=d")}}); },
         "Failed to write section: S, into INI file: " + path},
        {"DrivePath", [&] { kxIniFile(kxString("C:\\x.ini")).WriteValue(kxString("S"), kxString("k"), kxString("v")); },
         "Failed to write: v, into INI file: C:\\x.ini"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownMessage(c.call), c.message) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << "refused writes create nothing";
}

TEST_F(IniFileTest, WriterWaitsForAnotherLockOnlySoLong)
{
    const int folder = ::open(m_folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
    // A flock lock belongs to the open file description, so this one blocks the writer's own lock
    // although both are in the same process.
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);  // another writer that never lets go
    kxIniFile ini{kxString(Path())};
    EXPECT_EQ(ThrownMessage([&] { ini.WriteValue(kxString("S"), kxString("K"), kxString("v")); }),
              "Failed to write: v, into INI file: " + Path());
    ::close(folder);
    // Closing the descriptor released the lock, and the same object can write again after its
    // failure.
    EXPECT_EQ(ini.WriteValue(kxString("S"), kxString("K"), kxString("v")), 1);
}

TEST_F(IniFileTest, OversizedFilesAreRefused)
{
    const std::string path = Path();
    WriteFile(path, "[S]\r\nA=1\r\n");
    // One byte more than 8 MiB. The file is extended with zero bytes and its start stays valid, so
    // its size is the one reason left to refuse it.
    std::filesystem::resize_file(path, 8 * 1024 * 1024 + 1);
    kxIniFile ini{kxString(path)};
    EXPECT_EQ(ThrownMessage([&] { ini.GetValue(kxString("S"), kxString("A"), kxString(), kxString()); }),
              "INI file is too large: (" + path + ")");
    // The reader reports the size itself, while the writer reports the same condition with its
    // general write failure.
    EXPECT_EQ(ThrownMessage([&] { ini.WriteValue(kxString("S"), kxString("A"), kxString("2")); }),
              "Failed to write: 2, into INI file: " + path);
}

}  // namespace
