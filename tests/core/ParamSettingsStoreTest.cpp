// Tests of the parameter settings store and its file medium: first start, loading, replacing
// the set, the overflow limit, failing media that keep the old text, an unparseable medium kept
// before it is replaced, reading without writing, untrusted media refused, and readers during writes.
#include "core/ParamSettingsStore.h"

#include "core/Globals.h"
#include "platform/SecureFile.h"
#include "tests/core/CoreTestFiles.h"
#include "tests/core/FreedMemoryWatch.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const char kDefaultText[] = "2;10;0;0;N;;N;Y;N;1;00;0;";

CParamSettings Defaults()
{
    CParamSettings settings;
    settings.SetDefaults();
    return settings;
}

CParamSettings FullSet()
{
    CParamSettings settings = Defaults();
    const char* values[] = {"7", "TERM42", "key-1", "Y", "pw", "Y", "N", "Y", "12", "AB12", "1$2"};
    for (int n = 0; n <= 10; ++n)
        EXPECT_TRUE(settings.m_params.m_map[n].SetValue(values[n]));
    return settings;
}

// The defaults with the lane ids stretched so that the text form has `length` characters;
// SetParams takes values as they are, beyond what validation would admit (the store refuses them).
CParamSettings SetOfTextLength(std::size_t length)
{
    CParamMap params = Defaults().GetParams();
    const std::size_t base = std::string(kDefaultText).size() - 1;
    params.m_map[10].m_strValue = std::string(length - base, '$');
    CParamSettings settings;
    settings.SetParams(params);
    EXPECT_EQ(settings.ToString().size(), length);
    return settings;
}

using core_test::ReadFile;
using core_test::WriteFile;

bool SameSet(const CParamSettings& a, const CParamSettings& b)
{
    return a.GetVersion() == b.GetVersion() && a.GetParams().IsEqual(b.GetParams());
}

CParamSettings InForce(CParamSettingsStore& store)
{
    CParamSettings settings;
    store.GetParamSettings(settings);
    return settings;
}

CStoreError LastError(CParamSettingsStore& store)
{
    CStoreError error;
    store.GetLastError(error);
    return error;
}

class ParamSettingsStoreTest : public testing::Test {
protected:
    void SetUp() override { m_store.SetMediumPath(m_medium); }

    // Nothing but the medium itself may be left in the folder.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    core_test::TempFolder m_temp{"param-store"};
    const fs::path m_folder = m_temp.Path();
    const fs::path m_medium = m_folder / "params.dat";
    CParamSettingsStore m_store;
};

TEST_F(ParamSettingsStoreTest, BeforeAnyLoadTheSetIsEmptyAndNoErrorIsRecorded)
{
    const CParamSettings settings = InForce(m_store);
    EXPECT_TRUE(settings.GetParams().m_map.empty());
    EXPECT_EQ(settings.GetVersion(), "2");
    EXPECT_EQ(LastError(m_store).m_nCode, 0);
    EXPECT_EQ(LastError(m_store).GetText(), "");
}

TEST_F(ParamSettingsStoreTest, FirstStartWritesTheDefaults)
{
    for (bool fileExists : {false, true}) {
        SCOPED_TRACE(fileExists ? "empty file" : "no file");
        if (fileExists)
            WriteFile(m_medium, "");
        CParamSettingsStore store;
        store.SetMediumPath(m_medium);
        ASSERT_TRUE(store.LoadParamSettings());
        EXPECT_EQ(ReadFile(m_medium), kDefaultText);
        EXPECT_TRUE(SameSet(InForce(store), Defaults()));
        EXPECT_EQ((fs::status(m_medium).permissions() & fs::perms::all),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"params.dat"});
    }
}

TEST_F(ParamSettingsStoreTest, OtherVersionIsReplacedByTheDefaults)
{
    WriteFile(m_medium, "3;7;TERM42;key;Y;pw;Y;N;Y;12;AB12;1$2;");
    ASSERT_TRUE(m_store.LoadParamSettings());
    EXPECT_EQ(ReadFile(m_medium), kDefaultText);
    EXPECT_TRUE(SameSet(InForce(m_store), Defaults()));
    EXPECT_EQ(LastError(m_store).m_nCode, 0);
}

TEST_F(ParamSettingsStoreTest, StoredRefusedValuesLoadAsDefaultsAndTheFileStays)
{
    const std::string stored = "2;7;TERM-42;key;y;pw;Y;N;Y;123;AB12;1$2;";
    WriteFile(m_medium, stored);
    ASSERT_TRUE(m_store.LoadParamSettings());
    const CParamMap params = InForce(m_store).GetParams();
    EXPECT_EQ(params.GetValue(0), "7");
    EXPECT_EQ(params.GetValue(1), "0");  // refused: '-'
    EXPECT_EQ(params.GetValue(3), "N");  // refused: lower case
    EXPECT_EQ(params.GetValue(8), "1");  // refused: three digits
    EXPECT_EQ(params.GetValue(10), "1$2");
    EXPECT_EQ(ReadFile(m_medium), stored);
}

TEST_F(ParamSettingsStoreTest, StoredSetIsAdoptedAndLoadsAgain)
{
    ASSERT_TRUE(m_store.SetParamSettings(FullSet()));
    EXPECT_TRUE(SameSet(InForce(m_store), FullSet()));
    EXPECT_EQ(ReadFile(m_medium), FullSet().ToString());
    EXPECT_EQ((fs::status(m_medium).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"params.dat"});

    CParamSettingsStore again;
    again.SetMediumPath(m_medium);
    ASSERT_TRUE(again.LoadParamSettings());
    EXPECT_TRUE(SameSet(InForce(again), FullSet()));

    ASSERT_TRUE(again.ResetParamSettings());
    EXPECT_TRUE(SameSet(InForce(again), Defaults()));
    EXPECT_EQ(ReadFile(m_medium), kDefaultText);
}

TEST_F(ParamSettingsStoreTest, OverflowIsRefusedAt501AndTheCodeStaysAfterASuccess)
{
    ASSERT_TRUE(m_store.SetParamSettings(FullSet()));

    EXPECT_FALSE(m_store.SetParamSettings(SetOfTextLength(501)));
    EXPECT_EQ(LastError(m_store).m_nCode, 10002);
    EXPECT_EQ(LastError(m_store).GetText(), "Param Settings would overflow");
    EXPECT_TRUE(SameSet(InForce(m_store), FullSet()));
    EXPECT_EQ(ReadFile(m_medium), FullSet().ToString());

    // 500 characters pass the length check; lane ids that long are then refused by their type.
    EXPECT_FALSE(m_store.SetParamSettings(SetOfTextLength(500)));
    EXPECT_EQ(LastError(m_store).m_nCode, 10003);
    ASSERT_TRUE(m_store.SetParamSettings(Defaults()));
    EXPECT_EQ(ReadFile(m_medium), kDefaultText);
    EXPECT_EQ(LastError(m_store).m_nCode, 10003);
}

// A set built through SetParams is judged by the parameter table's types before it is stored:
// one refused value keeps both the file and the set in force, and the error names the
// parameter, never the value (it may be the password).
struct RefusedSetCase {
    const char* name;
    std::function<void(CParamMap&)> spoil;
    const char* errorText;
    const char* secret;  // must not appear in the error text
};

void PrintTo(const RefusedSetCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedSetTest : public ParamSettingsStoreTest, public testing::WithParamInterface<RefusedSetCase> {};

TEST_P(RefusedSetTest, RefusedValueKeepsFileAndSetInForce)
{
    ASSERT_TRUE(m_store.SetParamSettings(FullSet()));
    CParamMap params = FullSet().GetParams();
    GetParam().spoil(params);
    CParamSettings spoiled;
    spoiled.SetParams(params);

    EXPECT_FALSE(m_store.SetParamSettings(spoiled));
    const CStoreError error = LastError(m_store);
    EXPECT_EQ(error.m_nCode, 10003);
    EXPECT_EQ(error.GetText(), GetParam().errorText);
    EXPECT_EQ(error.GetText().find(GetParam().secret), std::string::npos);
    EXPECT_TRUE(SameSet(InForce(m_store), FullSet()));
    EXPECT_EQ(ReadFile(m_medium), FullSet().ToString());
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedSetTest,
    testing::Values(
        RefusedSetCase{"SeparatorInPassword", [](CParamMap& p) { p.m_map[PARAM_PASSWORD].m_strValue = "pa;ss"; },
                       "Param Settings refused: invalid value for parameter 4 (VEXO CLIENT/SERVER PASSWORD)", "pa;ss"},
        RefusedSetCase{"SeparatorInLaneIds", [](CParamMap& p) { p.m_map[PARAM_LANE_IDS].m_strValue = "1;N"; },
                       "Param Settings refused: invalid value for parameter 10 (LANE IDS)", "1;N"},
        RefusedSetCase{"TerminalIdTooLong", [](CParamMap& p) { p.m_map[PARAM_TERMINAL_ID].m_strValue = std::string(16, 'T'); },
                       "Param Settings refused: invalid value for parameter 1 (TERMINAL ID)", "TTTTTTTTTTTTTTTT"},
        RefusedSetCase{"LowerCaseSwitch", [](CParamMap& p) { p.m_map[PARAM_VERIFY_CERTIFICATE].m_strValue = "n"; },
                       "Param Settings refused: invalid value for parameter 6 (VERIFY SSL CERTIFICATE)", "(n)"},
        // A looser type carried by the set itself does not count: the table's type judges.
        RefusedSetCase{"LooserTypeInTheSet",
                       [](CParamMap& p) {
                           p.m_map[PARAM_CLIENT_KEY].m_type = CParamType("AN2", 0, 400);
                           p.m_map[PARAM_CLIENT_KEY].m_strValue = std::string(37, 'k');
                       },
                       "Param Settings refused: invalid value for parameter 2 (CLIENT KEY)", "kkkk"},
        RefusedSetCase{"MissingParameter", [](CParamMap& p) { p.m_map.erase(PARAM_NUMBER_OF_LANES); },
                       "Param Settings refused: invalid value for parameter 8 (NUMBER OF LANES)", ";"},
        RefusedSetCase{"UnknownParameter", [](CParamMap& p) { p.m_map[11] = CParam(CParamType("AN2", 0, 5), "EXTRA", "x"); },
                       "Param Settings refused: invalid value for parameter 11 ()", "EXTRA"}),
    [](const testing::TestParamInfo<RefusedSetCase>& info) { return std::string(info.param.name); });

// Each case breaks the medium in its own way and answers the errno the store must record;
// the returned function repairs what it changed.
struct BrokenMediumCase {
    const char* name;
    int expectedCode;
    std::function<std::function<void()>(CParamSettingsStore&, const fs::path& folder)> breakIt;
};

void PrintTo(const BrokenMediumCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedWriteTest : public ParamSettingsStoreTest,
                        public testing::WithParamInterface<BrokenMediumCase> {};

TEST_P(FailedWriteTest, FailedWriteKeepsMemoryAndFile)
{
    ASSERT_TRUE(m_store.SetParamSettings(FullSet()));
    const std::function<void()> repair = GetParam().breakIt(m_store, m_folder);

    const bool stored = m_store.SetParamSettings(Defaults());
    const CStoreError error = LastError(m_store);
    repair();

    EXPECT_FALSE(stored);
    EXPECT_EQ(error.m_nCode, GetParam().expectedCode);
    EXPECT_EQ(error.GetText().rfind("Cannot write parameter file '", 0), 0u) << error.GetText();
    EXPECT_TRUE(SameSet(InForce(m_store), FullSet()));
    EXPECT_EQ(ReadFile(m_medium), FullSet().ToString());
    EXPECT_EQ((fs::status(m_medium).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& entry : fs::recursive_directory_iterator(m_folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << "left behind: " << entry.path();
}

std::function<void()> LimitFileSize(CParamSettingsStore&, const fs::path&)
{
    return core_test::LimitFileSize(4);
}

std::function<void()> MediumInsideAFile(CParamSettingsStore& store, const fs::path& folder)
{
    WriteFile(folder / "plain", "x");
    store.SetMediumPath(folder / "plain" / "params.dat");
    return [&store, folder] { store.SetMediumPath(folder / "params.dat"); };
}

std::function<void()> MediumIsAFolder(CParamSettingsStore& store, const fs::path& folder)
{
    fs::create_directory(folder / "sub");
    WriteFile(folder / "sub" / "inside", "x");
    store.SetMediumPath(folder / "sub");
    return [&store, folder] { store.SetMediumPath(folder / "params.dat"); };
}

INSTANTIATE_TEST_SUITE_P(Media, FailedWriteTest,
                         testing::Values(BrokenMediumCase{"FileSizeLimit", EFBIG, LimitFileSize},
                                         BrokenMediumCase{"FolderIsAFile", ENOTDIR,
                                                          MediumInsideAFile},
                                         BrokenMediumCase{"MediumIsAFolder", EISDIR,
                                                          MediumIsAFolder}),
                         [](const testing::TestParamInfo<BrokenMediumCase>& info) {
                             return std::string(info.param.name);
                         });

struct ReadFailureCase {
    const char* name;
    int expectedCode;
    std::function<fs::path(const fs::path& folder)> makeMedium;
};

TEST_F(ParamSettingsStoreTest, UnreadableMediumFailsTheLoadWithItsReason)
{
    const std::vector<ReadFailureCase> cases = {
        {"folder is a file", ENOTDIR,
         [](const fs::path& folder) {
             WriteFile(folder / "plain", "x");
             return folder / "plain" / "params.dat";
         }},
        {"medium is a folder", EISDIR,
         [](const fs::path& folder) {
             fs::create_directory(folder / "sub");
             return folder / "sub";
         }},
        {"over 500 characters", EFBIG,
         [](const fs::path& folder) {
             WriteFile(folder / "big.dat", std::string(kDefaultText) + std::string(480, '$'));
             return folder / "big.dat";
         }},
    };
    for (const ReadFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path medium = c.makeMedium(m_folder);
        CParamSettingsStore store;
        store.SetMediumPath(medium);
        EXPECT_FALSE(store.LoadParamSettings());
        const CStoreError error = LastError(store);
        EXPECT_EQ(error.m_nCode, c.expectedCode);
        EXPECT_EQ(error.GetText(), "Cannot read parameter file '" + medium.string() +
                                       "': " + std::system_category().message(c.expectedCode));
        EXPECT_TRUE(InForce(store).GetParams().m_map.empty());
    }
}

// A medium that holds text but no parameter set may still hold the merchant's values: the load
// keeps it beside itself, private, before the defaults replace it.
TEST_F(ParamSettingsStoreTest, UnparseableMediumIsKeptBesideItBeforeTheDefaults)
{
    const std::string stored = "3;10;TERM42;secret-key;Y;pw;N;Y;N;1;00;1$2;";
    WriteFile(m_medium, stored);
    ASSERT_TRUE(m_store.LoadParamSettings());
    EXPECT_EQ(ReadFile(m_medium), kDefaultText);
    const fs::path kept = m_store.GetKeptCopy();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.parent_path(), m_folder);
    EXPECT_TRUE(std::regex_match(kept.filename().string(), std::regex(R"(params\.dat\.bad-\d{8}-\d{6})"))) << kept;
    EXPECT_EQ(ReadFile(kept), stored);
    EXPECT_EQ((fs::status(kept).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(FolderEntries().size(), 2u);

    // The next load finds the defaults and keeps nothing more.
    ASSERT_TRUE(m_store.LoadParamSettings());
    EXPECT_TRUE(m_store.GetKeptCopy().empty());
    EXPECT_EQ(FolderEntries().size(), 2u);
}

TEST_F(ParamSettingsStoreTest, MediumThatCannotBeKeptIsNotReplaced)
{
    const std::string stored = "garbage that is no parameter set";
    WriteFile(m_medium, stored);
    const std::function<void()> repair = core_test::LimitFileSize(4);  // no copy can be written
    const bool loaded = m_store.LoadParamSettings();
    repair();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(ReadFile(m_medium), stored);
    EXPECT_EQ(LastError(m_store).m_nCode, EFBIG);
    EXPECT_EQ(LastError(m_store).GetText().rfind("Cannot keep a copy of parameter file '" + m_medium.string() + "' as '", 0), 0u)
        << LastError(m_store).GetText();
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"params.dat"});
}

TEST_F(ParamSettingsStoreTest, PeekReadsAndChangesNothing)
{
    struct Case {
        const char* text;  // nullptr: no file
        StoredSet found;
        const char* terminalId;
    };
    const Case cases[] = {
        {nullptr, StoredSet::Empty, "0"},
        {"", StoredSet::Empty, "0"},
        {"2;10;TERM42;key;N;;N;Y;N;1;00;0;", StoredSet::Parsed, "TERM42"},
        {"3;10;TERM42;key;N;;N;Y;N;1;00;0;", StoredSet::Unparsed, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        fs::remove(m_medium);
        if (c.text)
            WriteFile(m_medium, c.text);
        CParamSettings seen;
        StoredSet found = StoredSet::Parsed;
        ASSERT_TRUE(m_store.PeekParamSettings(seen, found));
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(seen.GetParams().GetValue(PARAM_TERMINAL_ID), c.terminalId);
        EXPECT_EQ(fs::exists(m_medium), c.text != nullptr);
        EXPECT_EQ(c.text ? ReadFile(m_medium) : "", c.text ? c.text : "");
        EXPECT_EQ(FolderEntries().size(), c.text ? 1u : 0u);
        EXPECT_TRUE(InForce(m_store).GetParams().m_map.empty()) << "nothing is adopted";
    }
}

// A medium that another user could have written, or that leads elsewhere, is not read at all:
// its values could turn the certificate check off or point the server at someone else's files.
struct UntrustedMediumCase {
    const char* name;
    int expectedCode;
    std::string reason;  // "{}" stands for the test's folder
    bool asRootOnly;
    std::function<void(const fs::path& medium)> spoil;
};

void PrintTo(const UntrustedMediumCase& c, std::ostream* os)
{
    *os << c.name;
}

class UntrustedMediumTest : public ParamSettingsStoreTest, public testing::WithParamInterface<UntrustedMediumCase> {};

TEST_P(UntrustedMediumTest, IsRefusedByLoadAndPeekAndLeftAlone)
{
    const UntrustedMediumCase& c = GetParam();
    if (c.asRootOnly && ::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    const std::string planted = "2;10;EVIL;key;N;;Y;N;N;1;00;0;";
    WriteFile(m_medium, planted);
    ::chmod(m_medium.c_str(), 0600);
    c.spoil(m_medium);
    std::string reason = c.reason;
    if (const auto at = reason.find("{}"); at != std::string::npos)
        reason.replace(at, 2, m_folder.string());
    const std::string expected = "Parameter file '" + m_medium.string() + "' cannot be used: " + reason;

    EXPECT_FALSE(m_store.LoadParamSettings());
    EXPECT_EQ(LastError(m_store).m_nCode, c.expectedCode);
    EXPECT_EQ(LastError(m_store).GetText(), expected);
    EXPECT_TRUE(InForce(m_store).GetParams().m_map.empty());
    CParamSettings seen;
    StoredSet found = StoredSet::Parsed;
    EXPECT_FALSE(m_store.PeekParamSettings(seen, found));
    EXPECT_EQ(LastError(m_store).GetText(), expected);
    EXPECT_EQ(ReadFile(m_medium), planted);
}

INSTANTIATE_TEST_SUITE_P(
    Media, UntrustedMediumTest,
    testing::Values(
        UntrustedMediumCase{"WritableByAll", EPERM, "it can be written by all users", false,
                            [](const fs::path& medium) { ::chmod(medium.c_str(), 0666); }},
        UntrustedMediumCase{"FolderWritableByAll", EPERM, "folder '{}' can be written by all users", false,
                            [](const fs::path& medium) { ::chmod(medium.parent_path().c_str(), 0777); }},
        UntrustedMediumCase{"SymbolicLink", ELOOP, "it is a symbolic link", false,
                            [](const fs::path& medium) {
                                fs::rename(medium, medium.string() + ".elsewhere");
                                fs::create_symlink(medium.string() + ".elsewhere", medium);
                            }},
        UntrustedMediumCase{"AnotherUsersFile", EPERM, "it belongs to " + platform::UserText(65534), true,
                            [](const fs::path& medium) { EXPECT_EQ(::chown(medium.c_str(), 65534, 65534), 0); }}),
    [](const testing::TestParamInfo<UntrustedMediumCase>& info) { return std::string(info.param.name); });

TEST_F(ParamSettingsStoreTest, ReadersAlwaysSeeAWholeSet)
{
    ASSERT_TRUE(m_store.SetParamSettings(Defaults()));
    const CParamSettings sets[2] = {Defaults(), FullSet()};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000 && !done; ++i) {
                const CParamSettings seen = InForce(m_store);
                if (!SameSet(seen, sets[0]) && !SameSet(seen, sets[1]))
                    ++torn;
            }
        });
    }
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(m_store.SetParamSettings(sets[i % 2]));
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// The value in force, also after a change, read without a copy of the set: no block given back
// during the reads held another parameter's name.
TEST_F(ParamSettingsStoreTest, GetParamValueReadsTheSetInForceWithoutCopyingIt)
{
    CParamSettings before;
    g_paramSettingsStore.GetParamSettings(before);
    g_paramSettingsStore.SetMediumPath(m_medium);
    ASSERT_TRUE(g_paramSettingsStore.SetParamSettings(FullSet()));
    {
        core_test::FreedMemoryWatch watch(ParamName(PARAM_NO_CONNECT_ON_STARTUP));
        EXPECT_EQ(GetParamValue(1), "TERM42");
        EXPECT_EQ(GetParamValue(10), "1$2");
        EXPECT_EQ(GetParamValue(11), "");
        EXPECT_EQ(watch.BlocksHoldingText(), 0);
    }
    CParamSettings changed = FullSet();
    ASSERT_TRUE(changed.m_params.m_map[1].SetValue("TERM43"));
    ASSERT_TRUE(g_paramSettingsStore.SetParamSettings(changed));
    EXPECT_EQ(GetParamValue(1), "TERM43");
    // Hand the process-wide store back as it was found (the defaults for a set it would refuse,
    // such as the empty set of a store never loaded).
    EXPECT_TRUE(g_paramSettingsStore.SetParamSettings(FirstRefusedParam(before) < 0 ? before : Defaults()));
    g_paramSettingsStore.SetMediumPath("ZorvikParams.dat");
}

}  // namespace
