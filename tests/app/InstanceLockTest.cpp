// The single-instance lock files: private from creation (whoever can open one can lock it), never
// through a link, never another user's, and every refusal described with the file and its owner.
#include "app/InstanceLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/SecureFile.h"
#include "tests/core/CoreTestFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUid = 65534;

class InstanceLockTest : public testing::Test {
protected:
    fs::path File() const { return m_folder.Path() / (std::string(kServiceInstanceName) + ".lock"); }
    unsigned ModeOf(const fs::path& path) const
    {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0);
        return status.st_mode & 07777;
    }

    core_test::TempFolder m_folder{"instance-lock"};
};

TEST_F(InstanceLockTest, NewLockFileIsTheOwnersAloneWhateverTheUmask)
{
    const mode_t previous = ::umask(0);
    CInstanceLock lock;
    const bool taken = lock.Acquire(m_folder.Path(), kServiceInstanceName);
    ::umask(previous);
    ASSERT_TRUE(taken) << lock.GetFinding();
    EXPECT_EQ(ModeOf(File()), 0600u);
}

TEST_F(InstanceLockTest, OwnLockFileThatOthersCouldOpenIsNarrowed)
{
    core_test::WriteFile(File(), "");
    ::chmod(File().c_str(), 0644);
    CInstanceLock lock;
    ASSERT_TRUE(lock.Acquire(m_folder.Path(), kServiceInstanceName)) << lock.GetFinding();
    EXPECT_EQ(ModeOf(File()), 0600u);
}

// In a folder everybody may enter (a sticky shared one, as /run/lock), another user who can open
// the lock file read-only can flock it and so stop the service from starting.
TEST_F(InstanceLockTest, AnotherUserCannotOpenTheLockFile)
{
    if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
    ::chmod(m_folder.Path().c_str(), 01777);
    {
        CInstanceLock lock;
        ASSERT_TRUE(lock.Acquire(m_folder.Path(), kServiceInstanceName)) << lock.GetFinding();
    }
    const std::string file = File().string();  // the child only makes system calls
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0) ::_exit(2);
        const int fd = ::open(file.c_str(), O_RDONLY);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user could lock the file";
}

// What stands in the lock file's place is named with its owner, and nothing is taken.
TEST_F(InstanceLockTest, RefusalsNameTheFileAndItsOwner)
{
    const std::string own = platform::UserText(::geteuid());
    const std::string path = "'" + File().string() + "'";
    {
        CInstanceLock holder;
        ASSERT_TRUE(holder.Acquire(m_folder.Path(), kServiceInstanceName));
        CInstanceLock second;
        EXPECT_FALSE(second.Acquire(m_folder.Path(), kServiceInstanceName));
        EXPECT_EQ(second.GetLastError(), EWOULDBLOCK);
        EXPECT_EQ(second.GetFinding(), "Lock file " + path + " (owner " + own + ") is held by another process");
        std::string finding;
        EXPECT_TRUE(CInstanceLock::IsHeldElsewhere(m_folder.Path(), kServiceInstanceName, finding));
        EXPECT_EQ(finding, second.GetFinding());
    }
    fs::remove(File());
    core_test::WriteFile(m_folder.Path() / "elsewhere", "untouched");
    fs::create_symlink(m_folder.Path() / "elsewhere", File());
    CInstanceLock linked;
    EXPECT_FALSE(linked.Acquire(m_folder.Path(), kServiceInstanceName));
    EXPECT_EQ(linked.GetFinding(), "Lock file " + path + " is a symbolic link (owner " + own + "): not used");
    EXPECT_EQ(core_test::ReadFile(m_folder.Path() / "elsewhere"), "untouched");

    fs::remove(File());
    ::mkfifo(File().c_str(), 0600);
    CInstanceLock fifo;
    EXPECT_FALSE(fifo.Acquire(m_folder.Path(), kServiceInstanceName));
    EXPECT_EQ(fifo.GetFinding(), "Lock file " + path + " is not a regular file (owner " + own + "): not used");

    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    fs::remove(File());
    core_test::WriteFile(File(), "");
    ASSERT_EQ(::chown(File().c_str(), kOtherUid, kOtherUid), 0);
    CInstanceLock planted;
    EXPECT_FALSE(planted.Acquire(m_folder.Path(), kServiceInstanceName));
    EXPECT_EQ(planted.GetLastError(), EPERM);
    EXPECT_EQ(planted.GetFinding(), "Lock file " + path + " belongs to " + platform::UserText(kOtherUid) + ": not used");
}

}  // namespace
