// The merchant's entry path: values checked by their types and refused without anything stored,
// names by number or name, secrets masked when shown, and no change while an instance runs.
#include "app/ParamsCommand.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/InstanceLock.h"
#include "tests/core/CoreTestFiles.h"

namespace {

class ParamsCommandTest : public testing::Test {
protected:
    ParamsCommandTest()
    {
        m_settings.paramFile = (m_folder.Path() / "ZorvikParams.dat").string();
        m_settings.lockFolder = m_folder.Path().string();
    }
    int Run(const std::vector<std::string>& arguments)
    {
        m_out.str("");
        m_err.str("");
        return RunParamsCommand(arguments, m_settings, m_out, m_err);
    }
    std::string Stored() { return core_test::ReadFile(m_settings.paramFile); }

    core_test::TempFolder m_folder{"params_test"};
    ServiceSettings m_settings;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(ParamsCommandTest, SetStoresTheWholeSetAndShowMasksSecrets)
{
    ASSERT_EQ(Run({"set", "TERMINAL_ID=T1000", "client key=Secret-Key-1", "3=Y", "VEXO_CLIENT/SERVER_PASSWORD=pw42",
                   "LANE_IDS=12$345"}), 0)
        << m_err.str();
    EXPECT_EQ(Stored(), "2;10;T1000;Secret-Key-1;Y;pw42;N;Y;N;1;00;12$345;");
    ASSERT_EQ(Run({"show"}), 0);
    EXPECT_NE(m_out.str().find("No.1 TERMINAL ID.AN1.1.15.T1000\n"), std::string::npos) << m_out.str();
    EXPECT_NE(m_out.str().find("No.2 CLIENT KEY.AN2.1.36.XXXXXXXXXXXX\n"), std::string::npos);
    EXPECT_EQ(m_out.str().find("Secret-Key-1"), std::string::npos);
    EXPECT_EQ(m_out.str().find("pw42"), std::string::npos);
}

TEST_F(ParamsCommandTest, CheckTellsWhetherTheValuesAreSet)
{
    EXPECT_EQ(Run({"check"}), 3);
    EXPECT_EQ(m_out.str(), "Configuration not Set! - Use Setup | Merchant Parameters\n");
    ASSERT_EQ(Run({"set", "TERMINAL_ID=T1"}), 0);
    EXPECT_EQ(Run({"check"}), 0);
    ASSERT_EQ(Run({"set", "TERMINAL_ID=0"}), 0) << "back to the defaults";
    EXPECT_EQ(Run({"check"}), 3);
}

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
    ASSERT_EQ(Run({"set", "TERMINAL_ID=T1"}), 0);
    const std::string before = Stored();
    EXPECT_EQ(Run(c.arguments), c.status);
    EXPECT_NE(m_err.str().find(c.message), std::string::npos) << m_err.str();
    EXPECT_EQ(Stored(), before);
    // A refused value is never echoed: it may be a secret.
    for (const std::string& argument : c.arguments) {
        const auto equals = argument.find('=');
        if (equals != std::string::npos && argument.size() - equals > 3) {  // longer than a letter or two
            EXPECT_EQ(m_err.str().find(argument.substr(equals + 1)), std::string::npos);
        }
    }
}

const RefusalCase kRefusals[] = {
    {"TerminalIdNotAlphanumeric", {"set", "TERMINAL_ID=T-1"}, 1, "Value refused for 1 TERMINAL ID: letters and digits only, 1 to 15 characters"},
    {"TooManyLanesDigits", {"set", "8=123"}, 1, "Value refused for 8 NUMBER OF LANES: digits only, 1 to 2 characters"},
    {"LowerCaseSwitch", {"set", "5=y"}, 1, "Value refused for 5 DO NOT CONNECT TO HOST ON STARTUP: exactly Y or N"},
    {"SemicolonWouldShiftValues", {"set", "CLIENT_KEY=ab;cd"}, 1, "Value refused for 2 CLIENT KEY"},
    {"PasswordTooLong", {"set", "4=abcdefghijklm"}, 1, "Value refused for 4 VEXO CLIENT/SERVER PASSWORD"},
    {"NonAscii", {"set", "CLIENT_KEY=caf\xc3\xa9"}, 1, "Value refused for 2 CLIENT KEY"},
    {"OneBadValueStopsTheGoodOnes", {"set", "TERMINAL_ID=T2", "8=xx"}, 1, "Nothing was stored."},
    {"UnknownName", {"set", "COLOUR=blue"}, 1, "Unknown parameter 'COLOUR'"},
    {"NoEquals", {"set", "TERMINAL_ID"}, 1, "Unknown parameter 'TERMINAL_ID'"},
    {"NoAssignments", {"set"}, 2, "usage:"},
    {"UnknownVerb", {"remove", "1"}, 2, "usage:"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParamsRefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ParamsCommandTest, RunningInstanceOfEitherKindBlocksTheChange)
{
    for (const char* kind : {kServiceInstanceName, kDesktopInstanceName}) {
        CInstanceLock running;
        ASSERT_TRUE(running.Acquire(m_folder.Path(), kind));
        EXPECT_EQ(Run({"set", "TERMINAL_ID=T9"}), 1);
        EXPECT_NE(m_err.str().find("The server is running"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(m_settings.paramFile));
        EXPECT_EQ(Run({"show"}), 0) << "showing needs no lock";
        std::filesystem::remove(m_settings.paramFile);
    }
}

}  // namespace
