// kxProcess, kxCurrentFolder and the environment functions: argument splitting by the Windows rules,
// exit codes of normal and signalled children, no descriptor of ours in a child, every child reaped,
// environment values of any length, the command shell read once, current folders of any length.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kxCaseTable.h"

#include "kx/kxCurrentFolder.h"
#include "kx/kxEnvironment.h"
#include "kx/kxException.h"
#include "kx/kxProcess.h"

namespace {

using kx_test::TextCase;

// Starts real child programs and checks what they receive, return and leave behind, then tests the
// environment and current-folder helpers. Split shows how an argument text is cut up, and the
// process tests rely on the same quoting when they pass scripts to /bin/sh. RunShell waits for a
// script and hands back its exit code, while TempFolder and ReadFile carry results out of a child
// through files. Environment variables and the current folder belong to the whole process, so the
// tests that change them also put them back.
std::string Split(const char* arguments)
{
    std::string joined;
    // The brackets make boundaries and empty arguments visible: an empty quoted argument shows as
    // [], while no argument at all gives an empty text.
    for (const std::string& arg : kxProcess::SplitCommandLine(kxString(arguments)))
        joined += "[" + arg + "]";
    return joined;
}

// Backslashes count only before a quote. Each pair gives one backslash, and an odd one left over
// makes the quote literal: three and a quote give one backslash and a quote character, four and a
// quote give two backslashes and open a quoted part. A doubled quote inside quotes gives one quote
// and the quoted part goes on, here to the end of the text. The C++ literals double each backslash
// once more.
KX_TEXT_TABLE(CommandLineSplitting,
    TextCase{"SpacesAndTabs", [] { return Split("  -x\t1  "); }, "[-x][1]"},
    TextCase{"Empty", [] { return Split(""); }, ""},
    TextCase{"QuotedSpaces", [] { return Split("\"a b c\" d e"); }, "[a b c][d][e]"},
    TextCase{"EscapedQuoteAndLoneBackslash", [] { return Split("\"ab\\\"c\" \"\\\\\" d"); }, "[ab\"c][\\][d]"},
    TextCase{"BackslashesLiteralElsewhere", [] { return Split("a\\\\\\b d\"e f\"g h"); }, "[a\\\\\\b][de fg][h]"},
    TextCase{"OddBackslashesBeforeQuote", [] { return Split("a\\\\\\\"b c d"); }, "[a\\\"b][c][d]"},
    TextCase{"EvenBackslashesBeforeQuote", [] { return Split("a\\\\\\\\\"b c\" d e"); }, "[a\\\\b c][d][e]"},
    TextCase{"DoubledQuoteInsideQuotes", [] { return Split("a\"b\"\" c d"); }, "[ab\" c d]"},
    TextCase{"EmptyQuotedArgument", [] { return Split("\"\" x"); }, "[][x]"},
    TextCase{"ShellCharactersStayText", [] { return Split("a;b |c $(d) `e`"); }, "[a;b][|c][$(d)][`e`]"});

// A fresh folder for one test, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kxprocXXXXXX").string();
        // mkdtemp writes the final name over the X characters in the buffer it is given, so the
        // pattern has to be a writable string.
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // The overload with an error code reports trouble without throwing, which matters in a
        // destructor: an exception leaving it would end the program.
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string File(const char* name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A file that cannot be opened reads as empty text, so a child that wrote nothing shows up as a
// failed comparison in the caller.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The script is wrapped in double quotes to reach the shell as one argument, so a double quote
// inside it would need a backslash. No shell sees the text earlier, so $$ is expanded by the child
// and names the child itself.
unsigned RunShell(const std::string& script)
{
    kxProcess process;
    // The last argument makes Start wait for the end of the child. EXPECT is used because the
    // fatal ASSERT forms do not compile in a function that returns a value.
    EXPECT_TRUE(process.Start(kxString("/bin/sh"), kxString(("-c \"" + script + "\"").c_str()), true));
    EXPECT_TRUE(process.HasEnded());
    return process.GetExitCode();
}

TEST(kxProcess, EmptyPathStartsNothing)
{
    kxProcess process;
    // An empty path is answered with false, whereas a program that cannot be started throws, as a
    // later test shows.
    EXPECT_FALSE(process.Start(kxString(), kxString("-x 1"), true));
    EXPECT_EQ(process.GetProcessId(), 0);
    EXPECT_FALSE(process.HasEnded());
    EXPECT_EQ(process.GetExitCode(), 0u);
    // 0 is also the ID of an object that has started nothing, yet the match does not count as a
    // successful wait.
    EXPECT_FALSE(process.WaitForProcess(0));
}

TEST(kxProcess, ArgumentsReachTheChildAsSplit)
{
    const TempFolder folder;
    const std::string out = folder.File("args");
    kxProcess process;
    // After splitting, the shell gets -c, the script, sh, -x, 1 and "two words". The word sh
    // becomes $0, the rest becomes "$@", and printf repeats its format for each argument, so the
    // bars in the file mark where each one ended.
    const std::string arguments = "-c \"printf '%s|' \\\"$@\\\" > " + out + "\" sh -x 1 \"two words\"";
    ASSERT_TRUE(process.Start(kxString("/bin/sh"), kxString(arguments.c_str()), true));
    EXPECT_EQ(ReadFile(out), "-x|1|two words|");
}

TEST(kxProcess, ExitCodeIsZeroWhileRunningAndCachedAfter)
{
    const TempFolder folder;
    const std::string go = folder.File("go");
    kxProcess process;
    // The child waits for a file that the test creates, so it is certainly still running during
    // the checks below, however slow the machine is.
    const std::string script = "-c \"while [ ! -e " + go + " ]; do sleep 0.01; done; exit 3\"";
    ASSERT_TRUE(process.Start(kxString("/bin/sh"), kxString(script.c_str()), false));
    EXPECT_FALSE(process.HasEnded());
    // 0 is also the code of a successful end, so callers need HasEnded to tell the two apart.
    EXPECT_EQ(process.GetExitCode(), 0u);
    std::ofstream(go).put('x');
    EXPECT_TRUE(process.WaitForProcess(process.GetProcessId()));
    EXPECT_TRUE(process.HasEnded());
    EXPECT_EQ(process.GetExitCode(), 3u);
    EXPECT_EQ(process.GetExitCode(), 3u);  // cached, the child is long reaped
    // An ID other than that of the object's own child is refused.
    EXPECT_FALSE(process.WaitForProcess(process.GetProcessId() + 1));
}

TEST(kxProcess, SignalledChildReports128PlusTheSignal)
{
    // The shell sends the signal to itself. SIGTERM is 15 on Linux, so the expected code is 143.
    EXPECT_EQ(RunShell("kill -TERM $$"), 128u + SIGTERM);

    kxProcess process;
    ASSERT_TRUE(process.Start(kxString("/bin/sh"), kxString("-c \"sleep 30\""), false));
    ASSERT_EQ(kill(process.GetProcessId(), SIGKILL), 0);
    EXPECT_TRUE(process.WaitForProcess(process.GetProcessId()));
    EXPECT_EQ(process.GetExitCode(), 128u + SIGKILL);
}

// Even a listening socket opened without close-on-exec stays out of the child; standard error, as
// the check's own control, is seen.
TEST(kxProcess, ChildCannotSeeOurOpenSocket)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Descriptors 0 to 2 are the standard streams, so a listener with one of those numbers would
    // make the check below meaningless.
    ASSERT_GE(listener, 3);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one and the test cannot collide with
    // another program.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const auto seen = [](int fd) {
        // /proc/PID/fd has one entry for each open descriptor of the child shell. Exit code 1
        // means the descriptor was seen and 0 that it was not.
        return RunShell("if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then exit 1; fi; exit 0");
    };
    EXPECT_EQ(seen(listener), 0u) << "the child saw descriptor " << listener;
    EXPECT_EQ(seen(2), 1u);
    close(listener);
}

TEST(kxProcess, ChildLetGoOfWhileRunningIsReaped)
{
    // Kept outside the block because the ID is still needed once the kxProcess object is gone.
    pid_t pid = 0;
    {
        kxProcess process;
        ASSERT_TRUE(process.Start(kxString("/bin/sh"), kxString("-c \"sleep 0.2\""), false));
        pid = process.GetProcessId();
    }  // let go of while it runs
    // A zombie still answers kill(pid, 0); a reaped child does not.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Signal 0 delivers nothing and only asks whether the process exists. The deadline turns a
    // child that is never reaped into a failure instead of an endless loop.
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int result = kill(pid, 0);
    // errno is copied at once, since the checks that follow may make calls that change it.
    const int error = errno;
    EXPECT_NE(result, 0);
    // ESRCH means that no such process exists; a refusal for lack of rights would also make kill
    // fail, but with another code.
    EXPECT_EQ(error, ESRCH);
}

TEST(kxProcess, StartFailureThrowsWithPathAndArguments)
{
    kxProcess process;
    try {
        // The failure has to reach the caller as an exception even though this call does not wait
        // for the child.
        process.Start(kxString("/nonexistent/program"), kxString("-a b"), false);
        FAIL() << "nothing thrown";
    } catch (const kxException& e) {
        EXPECT_EQ(e.GetMessage().Str(), "Failed to start application (/nonexistent/program) with command line (-a b).");
    }
    EXPECT_EQ(process.GetProcessId(), 0);
}

TEST(kxProcess, NeverRunsThroughAShell)
{
    const TempFolder folder;
    const std::string marker = folder.File("made");
    kxProcess process;
    // Through a shell the ';' would run touch; here it is only an argument of true.
    ASSERT_TRUE(process.Start(kxString("/bin/true"), kxString(("x; touch " + marker).c_str()), true));
    // Start waited for the child to end, so a file made by touch would normally exist by now.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// ---- environment -------------------------------------------------------------------------------

TEST(kxEnvironment, ValuesAndFoundFlag)
{
    // The flag is set to true before each call expected to clear it, so a false afterwards was
    // really written. A variable that is set but empty counts as not found, just like an unset
    // one.
    bool found = true;
    setenv("KX_TEST_EMPTY", "", 1);
    EXPECT_EQ(kxEnvironment::GetEnvironmentValue(kxString("KX_TEST_EMPTY"), &found).Str(), "");
    EXPECT_FALSE(found);
    unsetenv("KX_TEST_UNSET");
    found = true;
    EXPECT_EQ(kxEnvironment::GetEnvironmentValue(kxString("KX_TEST_UNSET"), &found).Str(), "");
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(kxEnvironment::GetEnvironmentValue(kxString(), &found).Str(), "");
    EXPECT_FALSE(found);
    const std::string longValue(5000, 'v');
    setenv("KX_TEST_LONG", (longValue + "!").c_str(), 1);
    // The closing "!" is the 5001st character, so a value cut short at the end would not match.
    EXPECT_EQ(kxEnvironment::GetEnvironmentValue(kxString("KX_TEST_LONG"), &found).Str(), longValue + "!");
    EXPECT_TRUE(found);
    EXPECT_EQ(kxEnvironment::GetEnvironmentValue(kxString("KX_TEST_LONG"), nullptr).GetLength(), 5001u);
    unsetenv("KX_TEST_EMPTY");
    unsetenv("KX_TEST_LONG");
}

// The shell name is kept for the life of the process, so this has to be its first reader; an
// earlier GetCommandShell call would have fixed another name.
TEST(kxEnvironment, CommandShellIsReadOnce)
{
    const char* old = std::getenv("SHELL");
    // Copied because a later setenv may invalidate the text that getenv points to.
    const std::string saved = old ? old : "";
    setenv("SHELL", "/usr/local/bin/firstshell", 1);
    std::thread other([] { kxEnvironment::GetCommandShell(true, false); });  // two first calls at once
    const kxString name = kxEnvironment::GetCommandShell(false, false);
    // The thread has to end before SHELL is changed again, since setenv must not run while another
    // thread reads the environment.
    other.join();
    EXPECT_EQ(name.Str(), "firstshell");
    setenv("SHELL", "/bin/othershell", 1);
    EXPECT_EQ(kxEnvironment::GetCommandShell(false, true).Str(), "firstshell");
    // With true as the first argument the whole path comes back, with false only the file name;
    // both still come from the first reading.
    EXPECT_EQ(kxEnvironment::GetCommandShell(true, true).Str(), "/usr/local/bin/firstshell");
    if (old)
        setenv("SHELL", saved.c_str(), 1);
    else
        unsetenv("SHELL");
}

// ---- current folder ----------------------------------------------------------------------------

TEST(kxCurrentFolder, MissingFolderChangesNothing)
{
    const kxString before = kxEnvironment::GetCurrentFolder();
    kxCurrentFolder folder(kxString("/nonexistent/folder/for/kx"));
    EXPECT_FALSE(folder.HasChanged());
    EXPECT_EQ(kxEnvironment::GetCurrentFolder(), before);
    EXPECT_TRUE(folder.Restore());
    // An empty folder name counts as nothing to do here and succeeds, while SetCurrentFolder
    // refuses it.
    EXPECT_TRUE(folder.Change(kxString()));
    EXPECT_FALSE(kxEnvironment::SetCurrentFolder(kxString()));
}

TEST(kxCurrentFolder, ChangeIsUndoneWhenTheObjectGoes)
{
    // Declared outside the inner block, so the folder is removed only after the process has left
    // it.
    const TempFolder temp;
    const kxString before = kxEnvironment::GetCurrentFolder();
    {
        kxCurrentFolder folder(kxString(temp.Path().c_str()));
        EXPECT_TRUE(folder.HasChanged());
        // The system reports the current folder with symbolic links resolved, so the expected path
        // has to be resolved too.
        EXPECT_EQ(kxEnvironment::GetCurrentFolder().Str(), std::filesystem::canonical(temp.Path()).string());
        // GetFolder names the folder to go back to, not the one changed to.
        EXPECT_EQ(folder.GetFolder(), before);
    }
    EXPECT_EQ(kxEnvironment::GetCurrentFolder(), before);
}

TEST(kxCurrentFolder, FolderLongerThanAnyFixedBufferIsReadWhole)
{
    const TempFolder temp;
    std::string deep = std::filesystem::canonical(temp.Path()).string();
    // Twelve levels of 41 characters add 492 to the base path, while each name stays well under
    // the usual limit of 255 for a single one.
    for (int i = 0; i < 12; ++i)
        deep += "/" + std::string(40, static_cast<char>('a' + i));
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    ASSERT_GT(deep.size(), 500u);
    kxCurrentFolder folder(kxString(deep.c_str()));
    ASSERT_TRUE(folder.HasChanged());
    EXPECT_EQ(kxEnvironment::GetCurrentFolder().Str(), deep);
    // Leaves the deep folder before the TempFolder destructor deletes it.
    EXPECT_TRUE(folder.Restore());
}

}  // namespace
