// The line a failure writes to standard error: the text on one line, the reason beside it, what to
// do after it; and that every report passes it, quiet or not, logged or not.
#include "app/FailureLine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/ServerApp.h"
#include "tests/app/ShellFakes.h"

namespace {

using Lines = std::vector<std::string>;

TEST(FailureLine, IsOneLineWithTheReasonAndWhatToDo)
{
    const std::string line = FailureLine(kTextSspiFailed, "the TLS layer: CA file 'x.pem'\ncould not be read.");
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_EQ(line.rfind("Could Not Start SSPI Ensure that 128 bit encryption is installed.- FATAL Error!! (the TLS layer: "
                         "CA file 'x.pem' could not be read.) -- ",
                         0),
              0u)
        << line;
    EXPECT_NE(line.find("ca_file"), std::string::npos) << line;
    EXPECT_EQ(FailureLine("Something the program knows nothing about", ""), "Something the program knows nothing about");
}

// "Configuration not Set!" says the command that sets the values, with this folder and program.
TEST(FailureLine, ConfigurationNotSetGivesTheParamsSetCommand)
{
    const std::string line = FailureLine(kTextConfigurationNotSet, "");
    EXPECT_EQ(line.rfind(std::string(kTextConfigurationNotSet) + " -- ", 0), 0u) << line;
    EXPECT_NE(line.find("cd " + std::filesystem::current_path().string() + " && "), std::string::npos) << line;
    EXPECT_NE(line.find(" params set TERMINAL_ID="), std::string::npos) << line;
}

TEST(FailureLine, EveryReportWritesOneQuietOrShownLoggedOrNot)
{
    for (const bool quiet : {false, true}) {
        Lines log;
        shell_test::FakePrompts prompts(quiet, log);
        prompts.ReportMessage("Failed to start TCP/IP Server(9100)!", false);
        prompts.ReportMessage(kTextCryptoFailed, true, 0, "key folder");
        prompts.WriteFailureLine(kFailureOtherInstance, "lock folder /x");
        ASSERT_EQ(prompts.failureLines.size(), 3u) << "quiet: " << quiet;
        EXPECT_EQ(prompts.failureLines[0].rfind("Failed to start TCP/IP Server(9100)! -- ", 0), 0u);
        EXPECT_EQ(prompts.failureLines[1].rfind("Could Not Start Crypto API Ensure that 128 bit encryption is installed.- "
                                                "FATAL Error!! (key folder) -- ",
                                                0),
                  0u);
        EXPECT_EQ(prompts.failureLines[2].rfind(std::string(kFailureOtherInstance) + " (lock folder /x) -- ", 0), 0u);
        EXPECT_EQ(log, Lines{kTextCryptoFailed}) << "the log keeps the text as it stands";
    }
}

}  // namespace
