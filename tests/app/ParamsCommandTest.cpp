// The merchant's entry path: values checked by their types and refused without anything stored,
// names by number or name, secrets read from standard input and masked when shown, show and check
// that never write, untrusted parameter files refused, and no change while an instance runs.
#include "app/ParamsCommand.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <sstream>

#include "app/InstanceLock.h"
#include "tests/core/CoreTestFiles.h"

namespace {

// The parameter file and the lock files share one temporary folder, so a test can count everything
// a command leaves behind by listing it.
class ParamsCommandTest : public testing::Test {
protected:
    ParamsCommandTest()
    {
        m_settings.paramFile = (m_folder.Path() / "ZorvikParams.dat").string();
        m_settings.lockFolder = m_folder.Path().string();
    }
    // Empties both outputs first, so each check sees the text of the last run only. The result is
    // the exit status: 0 for success, 1 for a refusal or failure, 2 for wrong usage and 3 when
    // check finds the values not set.
    int Run(const std::vector<std::string>& arguments, const std::string& input = "")
    {
        m_out.str("");
        m_err.str("");
        std::istringstream in(input);
        return RunParamsCommand(arguments, m_settings, in, m_out, m_err);
    }
    std::string Stored() { return core_test::ReadFile(m_settings.paramFile); }

    core_test::TempFolder m_folder{"params_test"};
    ServiceSettings m_settings;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(ParamsCommandTest, SetStoresTheWholeSetAndShowMasksSecrets)
{
    // Names are accepted in several forms: with underscores, in lower case with a blank, or as the
    // number alone.
    ASSERT_EQ(Run({"set", "TERMINAL_ID=T1000", "client key=Secret-Key-1", "3=Y", "VEXO_CLIENT/SERVER_PASSWORD=pw42",
                   "LANE_IDS=12$345"}), 0)
        << m_err.str();
    // After the leading 2 and the count of 10 come the ten values in the order of their numbers,
    // each closed by a semicolon. Those not named in the command, 5 to 9, get their defaults N, Y,
    // N, 1 and 00.
    EXPECT_EQ(Stored(), "2;10;T1000;Secret-Key-1;Y;pw42;N;Y;N;1;00;12$345;");
    ASSERT_EQ(Run({"show", "--dump"}), 0);
    EXPECT_NE(m_out.str().find("No.1 TERMINAL ID.AN1.1.15.T1000\n"), std::string::npos) << m_out.str();
    // The mask has one X for each character of the value, 12 for Secret-Key-1, so the length of a
    // secret can still be read from it.
    EXPECT_NE(m_out.str().find("No.2 CLIENT KEY.AN2.1.36.XXXXXXXXXXXX\n"), std::string::npos);
    EXPECT_EQ(m_out.str().find("Secret-Key-1"), std::string::npos);
    EXPECT_EQ(m_out.str().find("pw42"), std::string::npos);
}

TEST_F(ParamsCommandTest, ShowPrintsATableWithTheSecretsMasked)
{
    ASSERT_EQ(Run({"set", "TERMINAL_ID=T1000", "CLIENT_KEY=Secret-Key-1", "3=Y", "4=pw42"}), 0) << m_err.str();
    ASSERT_EQ(Run({"show"}), 0) << m_err.str();
    EXPECT_EQ(m_out.str(),
              "No.  Name                               Value\n"
              "  0  NUMPARMS                           10\n"
              "  1  TERMINAL ID                        T1000\n"
              "  2  CLIENT KEY                         ************\n"
              "  3  USE VEXO CLIENT/SERVER PASSWORD    Y\n"
              "  4  VEXO CLIENT/SERVER PASSWORD        ****\n"
              "  5  DO NOT CONNECT TO HOST ON STARTUP  N\n"
              "  6  VERIFY SSL CERTIFICATE             Y\n"
              "  7  GO TO SYSTEM TRAY WHEN MINIMIZED   N\n"
              "  8  NUMBER OF LANES                    1\n"
              "  9  LANE SPECIAL                       00\n"
              " 10  LANE IDS                           0\n");
    EXPECT_EQ(Run({"show", "--everything"}), 2);
}

// "-" takes the value from standard input, one line per "-" in the order given, so that a secret
// never stands on the command line (where ps and the shell's history would show it).
TEST_F(ParamsCommandTest, DashReadsTheValueFromStandardInput)
{
    // The first input line goes to CLIENT_KEY and the second to parameter 4; TERMINAL_ID stands
    // between them but has its own value and takes no line. The CR before the LF is not part of
    // the stored key.
    ASSERT_EQ(Run({"set", "CLIENT_KEY=-", "TERMINAL_ID=T7", "4=-", "3=Y"}, "Key-From-Input\r\npw-in\n"), 0) << m_err.str();
    EXPECT_EQ(Stored(), "2;10;T7;Key-From-Input;Y;pw-in;N;Y;N;1;00;0;");
    EXPECT_EQ(m_out.str().find("Key-From-Input"), std::string::npos);
    EXPECT_EQ(m_err.str(), "") << "no prompt where the input is no terminal";

    const std::string before = Stored();
    // CLIENT_KEY gets its line and parameter 4 finds none. The whole command fails, and the key
    // that was read is not stored either.
    EXPECT_EQ(Run({"set", "CLIENT_KEY=-", "4=-"}, "only-one-line\n"), 1);
    EXPECT_NE(m_err.str().find("No value for 4 VEXO CLIENT/SERVER PASSWORD on standard input"), std::string::npos) << m_err.str();
    // An overlong line is refused as a value, not cut to the length that would fit.
    EXPECT_EQ(Run({"set", "CLIENT_KEY=-"}, std::string(5000, 'k') + "\n"), 1);
    EXPECT_NE(m_err.str().find("Value refused for 2 CLIENT KEY"), std::string::npos) << m_err.str();
    EXPECT_EQ(Stored(), before);
}

// A file that holds no parameter set may be the merchant's values with one slip in it: show and
// check leave it as it is; set keeps a copy before it stores the values over the defaults.
TEST_F(ParamsCommandTest, UnparseableFileIsNeverRewrittenByShowOrCheck)
{
    // The same layout as a good file except for the leading 3 where a set starts with 2: one wrong
    // character is enough to make the file unreadable as a set.
    const std::string broken = "3;10;T1000;Secret-Key-1;Y;pw42;N;Y;N;1;00;0;";
    core_test::WriteFile(m_settings.paramFile, broken);
    EXPECT_EQ(Run({"show"}), 1);
    EXPECT_NE(m_err.str().find("holds no parameter set. It is left as it is"), std::string::npos) << m_err.str();
    EXPECT_EQ(Run({"show", "--dump"}), 1);
    // check reports such a file in the same way as values that were never set, with status 3,
    // while show fails with 1.
    EXPECT_EQ(Run({"check"}), 3);
    EXPECT_EQ(m_out.str(), "Configuration not Set! - Use Setup | Merchant Parameters\n");
    EXPECT_EQ(Stored(), broken);
    // The only entry is the parameter file itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), {}), 1) << "no copy, no lock file";

    ASSERT_EQ(Run({"set", "TERMINAL_ID=T2"}), 0) << m_err.str();
    EXPECT_NE(m_err.str().find("held no parameter set: kept as '" + m_settings.paramFile + ".bad-"), std::string::npos)
        << m_err.str();
    // Only TERMINAL_ID comes from the command. The key, the switch and the password of the broken
    // file are not carried over but stand at their defaults 0, N and empty, which is why the copy
    // matters.
    EXPECT_EQ(Stored(), "2;10;T2;0;N;;N;Y;N;1;00;0;");
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
        // Only the start of the name is compared, as the part after "bad-" is not fixed here.
        if (entry.path().filename().string().rfind("ZorvikParams.dat.bad-", 0) != 0) continue;
        ++copies;
        EXPECT_EQ(core_test::ReadFile(entry.path()), broken);
    }
    EXPECT_EQ(copies, 1);
}

// A parameter file that another user could have written is refused by every verb, untouched.
TEST_F(ParamsCommandTest, UntrustedParameterFileIsRefusedByEveryVerb)
{
    // The file is made by the command itself and then opened to everyone, so its content is valid
    // and its mode is the only ground for the refusal.
    ASSERT_EQ(Run({"set", "TERMINAL_ID=T1"}), 0);
    const std::string before = Stored();
    ::chmod(m_settings.paramFile.c_str(), 0666);
    // The first element names its type, from which the compiler deduces the type of the list; the
    // bare braces after it could not give one.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"show"}, {"check"}, {"set", "TERMINAL_ID=T2"}}) {
        SCOPED_TRACE(arguments[0]);
        EXPECT_EQ(Run(arguments), 1);
        // Compared as a whole, so no further text, such as a value from the file, may follow the
        // reason.
        EXPECT_EQ(m_err.str(), "Failed ->Parameter file '" + m_settings.paramFile +
                                   "' cannot be used: it can be written by all users\n");
        EXPECT_EQ(m_out.str(), "");
    }
    EXPECT_EQ(Stored(), before);
}

TEST_F(ParamsCommandTest, CheckTellsWhetherTheValuesAreSet)
{
    EXPECT_EQ(Run({"check"}), 3);
    EXPECT_EQ(m_out.str(), "Configuration not Set! - Use Setup | Merchant Parameters\n");
    ASSERT_EQ(Run({"set", "TERMINAL_ID=T1"}), 0);
    EXPECT_EQ(Run({"check"}), 0);
    // TERMINAL_ID=0 is an accepted value but also the default, so check counts the configuration
    // as not set again.
    ASSERT_EQ(Run({"set", "TERMINAL_ID=0"}), 0) << "back to the defaults";
    EXPECT_EQ(Run({"check"}), 3);
}

// The message is searched for as a part of the error text, so a case may give only its beginning
// or the words that matter.
struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;
};

class ParamsRefusalTest : public ParamsCommandTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ParamsRefusalTest, RefusesAndStoresNothing)
{
    const RefusalCase& c = GetParam();
    // A valid set is stored first, so that "nothing stored" means an existing file left byte for
    // byte as it was and not just an absent one.
    ASSERT_EQ(Run({"set", "TERMINAL_ID=T1"}), 0);
    const std::string before = Stored();
    EXPECT_EQ(Run(c.arguments), c.status);
    EXPECT_NE(m_err.str().find(c.message), std::string::npos) << m_err.str();
    EXPECT_EQ(Stored(), before);
    // A refused value is never echoed: it may be a secret.
    for (const std::string& argument : c.arguments) {
        const auto equals = argument.find('=');
        // The name before "=" may be echoed, as in Unknown parameter 'COLOUR'; only what follows
        // it is checked. An argument without "=" counts as a value in full.
        const std::string value = equals == std::string::npos ? argument : argument.substr(equals + 1);
        // This also leaves out the verb "set", which has exactly 3 characters and stands in some
        // of the messages itself.
        if (value.size() > 3) {  // longer than a letter or two
            EXPECT_EQ(m_err.str().find(value), std::string::npos);
        }
    }
}

// A semicolon parts the values in the file, so a stored "ab;cd" would be read as two and push
// every later value on by one place. In OneBadValueStopsTheGoodOnes T2 is valid and comes first,
// yet it must not be stored. The literal with \x7f is split because c and d are hex digits.
const RefusalCase kRefusals[] = {
    {"TerminalIdNotAlphanumeric", {"set", "TERMINAL_ID=T-1"}, 1, "Value refused for 1 TERMINAL ID: letters and digits only, 1 to 15 characters"},
    {"TooManyLanesDigits", {"set", "8=123"}, 1, "Value refused for 8 NUMBER OF LANES: digits only, 1 to 2 characters"},
    {"LowerCaseSwitch", {"set", "5=y"}, 1, "Value refused for 5 DO NOT CONNECT TO HOST ON STARTUP: exactly Y or N"},
    {"SemicolonWouldShiftValues", {"set", "CLIENT_KEY=ab;cd"}, 1, "Value refused for 2 CLIENT KEY"},
    {"PasswordTooLong", {"set", "4=abcdefghijklm"}, 1, "Value refused for 4 VEXO CLIENT/SERVER PASSWORD"},
    {"NonAscii", {"set", "CLIENT_KEY=caf\xc3\xa9"}, 1, "Value refused for 2 CLIENT KEY"},
    {"OneBadValueStopsTheGoodOnes", {"set", "TERMINAL_ID=T2", "8=xx"}, 1, "Nothing was stored."},
    {"UnknownName", {"set", "COLOUR=blue"}, 1, "Unknown parameter 'COLOUR'"},
    {"DeleteCharacter", {"set", "CLIENT_KEY=ab\x7f" "cd"}, 1, "Value refused for 2 CLIENT KEY: printable characters"},
    {"EscapeSequence", {"set", "4=pw\x1b[2J"}, 1, "Value refused for 4 VEXO CLIENT/SERVER PASSWORD"},
    // Without "=" the argument may be a pasted key: its place is named, never its text.
    {"NoEquals", {"set", "TERMINAL_ID=T3", "Pasted-Client-Key-0001"}, 1, "Argument 2 after 'set' has no '=': NAME=VALUE expected"},
    {"NoAssignments", {"set"}, 2, "usage:"},
    {"UnknownVerb", {"remove", "1"}, 2, "usage:"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParamsRefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ParamsCommandTest, RunningInstanceOfEitherKindBlocksTheChange)
{
    // The service and the desktop program lock files of different names, and set has to respect
    // both. The lock is local to the loop body, so the first is released before the second is
    // taken.
    for (const char* kind : {kServiceInstanceName, kDesktopInstanceName}) {
        CInstanceLock running;
        ASSERT_TRUE(running.Acquire(m_folder.Path(), kind));
        EXPECT_EQ(Run({"set", "TERMINAL_ID=T9"}), 1);
        EXPECT_NE(m_err.str().find("The server is running"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(m_settings.paramFile));
        EXPECT_EQ(Run({"show"}), 0) << "showing needs no lock";
        // The next round again expects no parameter file after the refused set. Removing a file
        // that does not exist is not an error.
        std::filesystem::remove(m_settings.paramFile);
    }
}

}  // namespace
