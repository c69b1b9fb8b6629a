// The settings file: defaults without a file, every name and its checks, refusals that name the
// line but never echo the value (it may be login-key material), and files others could write refused.
#include "app/ServiceSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/SecureFile.h"
#include "tests/core/CoreTestFiles.h"

namespace {

// Checks how the settings file is read, by writing small files into a temporary folder and passing
// their paths to LoadServiceSettings. The loader returns true with the settings filled in, or
// false with an error text that names the file. Good files are compared field by field, and two
// tests carry the result on into the server options through ApplyServerSettings. Two parameterised
// fixtures derived from this one run tables of refusals: lines that are wrong, and files whose
// owner or permissions are not acceptable. The refusal tests also check that the settings passed
// in stay as they were.
class ServiceSettingsTest : public testing::Test {
protected:
    std::string Write(const std::string& text)
    {
        // The name is fixed, so a second Write in the same test replaces the first file's text.
        const auto path = m_folder.Path() / "ZorvikServer.conf";
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Googletest builds a new fixture for each test, so files and changed permissions do not carry
    // over to the next one.
    core_test::TempFolder m_folder;
};

TEST_F(ServiceSettingsTest, MissingFileKeepsTheDefaults)
{
    ServiceSettings settings;
    std::string error;
    // A file that does not exist is a success, not an error: the loader returns true and leaves
    // the defaults alone.
    ASSERT_TRUE(LoadServiceSettings((m_folder.Path() / "absent.conf").string(), settings, error));
    EXPECT_EQ(settings.port, 9100);
    EXPECT_EQ(settings.logDayLimitMb, 1024);
    EXPECT_EQ(settings.listenAddress, "0.0.0.0");
    EXPECT_EQ(settings.processorPort, "443");
    EXPECT_EQ(settings.crypto.keyBits, 2048);
    EXPECT_EQ(settings.processorWorkers, 32);
    EXPECT_EQ(settings.processorIdleSeconds, 5);
    // Compared with the defaults function instead of a literal, so a changed default needs no edit
    // here.
    EXPECT_EQ(settings.crypto.loginKeyText, CryptoSettings::Defaults().loginKeyText);
    EXPECT_EQ(settings.launcherRequestWaitMs, 5000);
    EXPECT_FALSE(settings.allowCoreDumps);
}

// The installed example names every setting of the README's table, each with a default the reader
// takes when its line is uncommented.
TEST_F(ServiceSettingsTest, ExampleFileHoldsEverySettingAtItsDefault)
{
    const std::string example = core_test::ReadFile(ZORVIK_SOURCE_DIR "/dist/ZorvikServer.conf.example");
    // Matches a commented-out setting such as "# port = 9100": a hash, one space, a name of
    // lower-case letters and underscores, then the value. The space after '=' is optional, so a
    // setting with an empty value matches too, while ordinary prose lines are passed over.
    const std::regex commented(R"(^# ([a-z_]+) = ?(.*)$)");
    std::string uncommented;
    std::set<std::string> names;
    std::istringstream lines(example);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, commented)) continue;
        // Recorded before the placeholder check below, so the login-key settings count as present
        // in the example although their lines are not loaded.
        names.insert(match[1]);
        // The login-key material is a placeholder there: its default lives in the README.
        if (match[2].str().rfind("...", 0) != 0) uncommented += line.substr(2) + "\n";
    }
    ServiceSettings settings;
    std::string error;
    // Loading the uncommented lines together shows that each has a known name and an accepted
    // value; a mistyped one fails here, and the error gives its line.
    ASSERT_TRUE(LoadServiceSettings(Write(uncommented), settings, error)) << error;
    EXPECT_EQ(settings.port, ServiceSettings{}.port);
    EXPECT_EQ(settings.launcherRequestWaitMs, ServiceSettings{}.launcherRequestWaitMs);

    const std::string readme = core_test::ReadFile(ZORVIK_SOURCE_DIR "/README.md");
    // Matches a table row from the newline before it up to the start of its third cell, and
    // captures the name in backquotes. The match stops inside the row, so the newline that the
    // next row needs is still there for the next search.
    const std::regex row(R"(\n\| `([a-z_]+)` \| [^|]*\| )");
    int rows = 0;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), row); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        // The README has other tables with names in backquotes. An underscore marks a setting, and
        // "port" is the one setting let through without it; a new setting without an underscore
        // would be skipped here unless it is added to this test.
        if (name.find('_') == std::string::npos && name != "port") continue;  // other tables' rows
        ++rows;
        EXPECT_EQ(names.count(name), 1u) << name << " is in the README's table but not in the example";
    }
    // Without this lower bound the loop would pass with nothing compared if the table's layout
    // changed and no row matched.
    EXPECT_GE(rows, 20) << "the README's settings table was not found";
}

TEST_F(ServiceSettingsTest, EveryNameIsRead)
{
    // Builds 60 entries, starting with 1 and alternating: the loop adds a 0 for odd i and a 1 for
    // even i, giving "1,0,1,0" and so on.
    std::string maskText = "1";
    for (int i = 1; i < 60; ++i) maskText += i % 2 ? ",0" : ",1";
    // The lines differ in form on purpose of the check: a comment line, no spaces around '=', a
    // "\r\n" ending, a comment after a value and a blank last line. None of this may end up in a
    // value, so processor_host must read as just "gift.example.test".
    const std::string text = "# lane server\n"
                             "listen_address = 127.0.0.1\n"
                             "port=0\r\n"
                             "processor_host = gift.example.test  # the processor\n"
                             "processor_port = 8443\n"
                             "service_namespace_uri = https://gift.example.test/ns/\n"
                             "ca_file = /etc/zorvik/ca.pem\n"
                             "param_file = params.dat\n"
                             "processor_workers = 8\n"
                             "processor_idle_seconds = 0\n"
                             "key_folder = keyfolder\n"
                             "key_bits = 1024\n"
                             "login_key_text = " + std::string(60, 'k') + "\n"
                             "login_key_mask = " + maskText + "\n"
                             "launcher_folder = /run/zorvik-launcher\n"
                             "launcher_group = giftops\n"
                             "common_documents_folder = /srv/zorvik/docs\n"
                             "launcher_request_wait_ms = 250\n"
                             "allow_core_dumps = yes\n"
                             "\n";
    ServiceSettings settings;
    std::string error;
    ASSERT_TRUE(LoadServiceSettings(Write(text), settings, error)) << error;
    EXPECT_EQ(settings.listenAddress, "127.0.0.1");
    // Zero is accepted for the listening port, while the refusal table below has processor_port =
    // 0 turned down.
    EXPECT_EQ(settings.port, 0);
    EXPECT_EQ(settings.processorHost, "gift.example.test");
    EXPECT_EQ(settings.processorPort, "8443");
    EXPECT_EQ(settings.serviceNamespaceUri, "https://gift.example.test/ns/");
    EXPECT_EQ(settings.caFile, "/etc/zorvik/ca.pem");
    // A relative path is kept as written, not joined to the settings file's folder; key_folder
    // below behaves the same.
    EXPECT_EQ(settings.paramFile, "params.dat");
    EXPECT_EQ(settings.processorWorkers, 8);
    EXPECT_EQ(settings.processorIdleSeconds, 0);
    EXPECT_EQ(settings.crypto.keyFolder, "keyfolder");
    EXPECT_EQ(settings.crypto.keyBits, 1024);
    EXPECT_EQ(settings.crypto.loginKeyText, std::string(60, 'k'));
    // An ASSERT, because the index checks that follow would read past the end of a shorter mask.
    ASSERT_EQ(settings.crypto.loginKeyMask.size(), 60u);
    EXPECT_EQ(settings.crypto.loginKeyMask[0], 1);
    EXPECT_EQ(settings.crypto.loginKeyMask[1], 0);
    EXPECT_EQ(settings.crypto.loginKeyMask[2], 1);
    EXPECT_EQ(settings.launcherFolder, "/run/zorvik-launcher");
    EXPECT_EQ(settings.launcherGroup, "giftops");
    EXPECT_EQ(settings.commonDocumentsFolder, "/srv/zorvik/docs");
    EXPECT_EQ(settings.launcherRequestWaitMs, 250);
    EXPECT_TRUE(settings.allowCoreDumps);
}

// The server's bounds reach the options the server starts with.
TEST_F(ServiceSettingsTest, ServerBoundsReachTheServerOptions)
{
    ServiceSettings settings;
    std::string error;
    const std::string text = "lane_queue_limit = 5\nlogins_in_progress = 40\nlogins_per_address = 4\nlog_day_limit_mb = 64\n";
    ASSERT_TRUE(LoadServiceSettings(Write(text), settings, error)) << error;
    EXPECT_EQ(settings.logDayLimitMb, 64);
    // The untouched options are checked first, to show that the values after the call differ from
    // the defaults and so must come from the file.
    TcpIpServerOptions options;
    EXPECT_EQ(options.laneQueueLimit, 32u);
    EXPECT_EQ(options.maxLoginsInProgress, 200);
    EXPECT_EQ(options.maxLoginsPerAddress, 16);
    // Loading fills only the settings object; this call is what copies the bounds into the
    // options.
    ApplyServerSettings(settings, options);
    EXPECT_EQ(options.laneQueueLimit, 5u);
    EXPECT_EQ(options.maxLoginsInProgress, 40);
    EXPECT_EQ(options.maxLoginsPerAddress, 4);
}

// One bad line and the text expected after the "path:2: " prefix.
struct RefusedCase {
    const char* name;
    std::string line;
    std::string error;  // what the message must say
};

// Googletest finds this overload through the type's namespace and prints the case's name in
// failure messages, so it must stay in the same namespace as the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedSettingTest : public ServiceSettingsTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSettingTest, RefusalNamesTheLineAndKeepsEverything)
{
    const RefusedCase& c = GetParam();
    ServiceSettings settings;
    // 1234 is neither the default 9100 nor the file's 4321, so the last check notices both a reset
    // to defaults and a first line that was applied before the second was refused.
    settings.port = 1234;
    std::string error;
    const std::string path = Write("port = 4321\n" + c.line + "\n");
    EXPECT_FALSE(LoadServiceSettings(path, settings, error));
    // The whole message is compared, so a value that leaked into it would fail the test:
    // "login_key_text = secret-but-short" may give only the setting's name.
    EXPECT_EQ(error, path + ":2: " + c.error);
    EXPECT_EQ(settings.port, 1234) << "nothing is half applied";
}

// Many numeric rows sit one step outside the accepted range, such as 65536 for port, 1025 for
// processor_workers, 301 for processor_idle_seconds and 99 for launcher_request_wait_ms, so moving
// a bound means changing its row. The first field becomes part of the test's name, so it must be
// unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedSettingTest,
    testing::Values(RefusedCase{"UnknownName", "prot = 9100", "unknown setting 'prot'"},
                    RefusedCase{"NoEquals", "login-key-pasted-here", "no '=' on the line (name = value expected)"},
                    RefusedCase{"PortTooLarge", "port = 65536", "bad value for 'port'"},
                    RefusedCase{"PortNotANumber", "port = 91OO", "bad value for 'port'"},
                    RefusedCase{"ProcessorPortZero", "processor_port = 0", "bad value for 'processor_port'"},
                    RefusedCase{"NoProcessorWorkers", "processor_workers = 0", "bad value for 'processor_workers'"},
                    RefusedCase{"TooManyProcessorWorkers", "processor_workers = 1025", "bad value for 'processor_workers'"},
                    RefusedCase{"NegativeProcessorIdle", "processor_idle_seconds = -1", "bad value for 'processor_idle_seconds'"},
                    RefusedCase{"ProcessorIdleOverFiveMinutes", "processor_idle_seconds = 301", "bad value for 'processor_idle_seconds'"},
                    RefusedCase{"NoLaneQueue", "lane_queue_limit = 0", "bad value for 'lane_queue_limit'"},
                    RefusedCase{"NoLogins", "logins_in_progress = 0", "bad value for 'logins_in_progress'"},
                    RefusedCase{"NoLoginsPerAddress", "logins_per_address = -1", "bad value for 'logins_per_address'"},
                    RefusedCase{"NoLogRoom", "log_day_limit_mb = 0", "bad value for 'log_day_limit_mb'"},
                    RefusedCase{"NegativeLogDayLimit", "log_day_limit_mb = -1", "bad value for 'log_day_limit_mb'"},
                    RefusedCase{"LogDayLimitBeyondATebibyte", "log_day_limit_mb = 1048577", "bad value for 'log_day_limit_mb'"},
                    RefusedCase{"LauncherWaitTooShort", "launcher_request_wait_ms = 99", "bad value for 'launcher_request_wait_ms'"},
                    RefusedCase{"LauncherWaitOverTenMinutes", "launcher_request_wait_ms = 600001", "bad value for 'launcher_request_wait_ms'"},
                    RefusedCase{"CoreDumpSwitchNotYesOrNo", "allow_core_dumps = Y", "bad value for 'allow_core_dumps'"},
                    RefusedCase{"KeyTooShort", "key_bits = 512", "bad value for 'key_bits'"},
                    RefusedCase{"LoginTextNot60", "login_key_text = secret-but-short", "bad value for 'login_key_text'"},
                    RefusedCase{"MaskNotBits", "login_key_mask = 0,2,0", "bad value for 'login_key_mask'"},
                    RefusedCase{"MaskTooShort", "login_key_mask = 0,1,0", "bad value for 'login_key_mask'"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace

namespace {

// The keep-alive time of lane sockets reaches the server; outside 1 to 7200 s it is refused.
TEST_F(ServiceSettingsTest, LaneKeepAliveReachesTheServerOptions)
{
    ServiceSettings settings;
    std::string error;
    TcpIpServerOptions options;
    EXPECT_EQ(options.keepAlive.idle, std::chrono::seconds(60));
    ASSERT_TRUE(LoadServiceSettings(Write("lane_keepalive_seconds = 15\n"), settings, error)) << error;
    ApplyServerSettings(settings, options);
    EXPECT_EQ(options.keepAlive.idle, std::chrono::seconds(15));
    // 0 and 7201 lie just outside the range, and "1m" shows that digits followed by a unit are
    // refused, not read as 1.
    for (const char* bad : {"0", "7201", "-5", "1m"}) {
        const std::string path = Write(std::string("lane_keepalive_seconds = ") + bad + "\n");
        EXPECT_FALSE(LoadServiceSettings(path, settings, error)) << bad;
        EXPECT_EQ(error, path + ":1: bad value for 'lane_keepalive_seconds'");
    }
    // The same settings object went through all four refusals and must still hold the 15 from the
    // one good load.
    EXPECT_EQ(settings.laneKeepAliveSeconds, 15) << "nothing is half applied";
}

// Whoever can write the settings file can point the server at their own key, CA and processor:
// such a file is not read at all, and the refusal names the file and why.
struct UntrustedCase {
    const char* name;
    std::string reason;  // "{}" stands for the test's folder
    // Giving a file to another user needs root, so such a case is skipped for ordinary users.
    bool asRootOnly;
    // Runs after the file has been written with mode 0644, so each case changes just the one thing
    // it is about.
    std::function<void(const std::filesystem::path& file)> spoil;
};

void PrintTo(const UntrustedCase& c, std::ostream* os) { *os << c.name; }

class UntrustedSettingsTest : public ServiceSettingsTest, public testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedSettingsTest, IsNotReadAndTheRefusalNamesIt)
{
    const UntrustedCase& c = GetParam();
    if (c.asRootOnly && ::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    const std::string path = Write("port = 4321\n");
    ::chmod(path.c_str(), 0644);
    c.spoil(path);
    std::string reason = c.reason;
    // The table is built before the test's folder exists, so the real path is put in here. Only
    // the first "{}" is replaced, and reasons without one stay as they are.
    if (const auto at = reason.find("{}"); at != std::string::npos) reason.replace(at, 2, m_folder.Path().string());
    ServiceSettings settings;
    std::string error;
    EXPECT_FALSE(LoadServiceSettings(path, settings, error));
    EXPECT_EQ(error, "Settings file '" + path + "' cannot be used: " + reason);
    // Still the default although the file says 4321, so nothing from the refused file was applied.
    EXPECT_EQ(settings.port, 9100);
}

// In the folder case the file itself keeps mode 0644. It is refused all the same, because whoever
// can write to the folder can put another file in its place.
INSTANTIATE_TEST_SUITE_P(
    Files, UntrustedSettingsTest,
    testing::Values(UntrustedCase{"WritableByAll", "it can be written by all users", false,
                                  [](const std::filesystem::path& file) { ::chmod(file.c_str(), 0666); }},
                    UntrustedCase{"FolderWritableByAll", "folder '{}' can be written by all users", false,
                                  [](const std::filesystem::path& file) { ::chmod(file.parent_path().c_str(), 0777); }},
                    UntrustedCase{"AnotherUsersFile", "it belongs to " + platform::UserText(65534), true,
                                  [](const std::filesystem::path& file) { EXPECT_EQ(::chown(file.c_str(), 65534, 65534), 0); }}),
    [](const testing::TestParamInfo<UntrustedCase>& info) { return std::string(info.param.name); });

// A symbolic link is not a reason for refusal in itself: here both the link and its target lie in
// the test's own folder, and the target's values are read.
TEST_F(ServiceSettingsTest, LinkToATrustedFileIsRead)
{
    const std::string path = Write("port = 4321\n");
    const auto link = m_folder.Path() / "link.conf";
    std::filesystem::create_symlink(path, link);
    ServiceSettings settings;
    std::string error;
    ASSERT_TRUE(LoadServiceSettings(link.string(), settings, error)) << error;
    EXPECT_EQ(settings.port, 4321);
}

TEST_F(ServiceSettingsTest, LockFolderDefaultsToTheWorkingFolder)
{
    ServiceSettings settings;
    std::string error;
    // Checked before the load, which overwrites the default in this same object.
    EXPECT_EQ(settings.lockFolder, ".");
    ASSERT_TRUE(LoadServiceSettings(Write("lock_folder = /run/lock\n"), settings, error)) << error;
    EXPECT_EQ(settings.lockFolder, "/run/lock");
}

}  // namespace
