/*
 * Checks DOS record locks through LinuxDos handles on one small shared file, once per lock kind.
 * Conflicts come from two handles in the test process or from a forked child with its own open.
 * Ranges are probed by further lock requests and by reads and writes that cross, touch or miss a
 * locked range. A child reports by exit status or over pipes, because gtest results recorded in it
 * would not reach the parent.
 */
#include "platform/dos/dos_locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dos_linux.h"
#include "platform/dos/test_dir.h"

namespace platform {
namespace {

constexpr uint8_t kShared = kAccessReadWrite | kShareDenyNone;

// In a child process with its own open of `name`: can it lock the range?
bool ChildCanLock(const std::string& name, uint32_t offset, uint32_t length) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child needs its own open: a descriptor inherited over fork shares the parent's open
    // file, so OFD locks set through it would not conflict.
    LinuxDos dos;
    DosHandle h;
    bool ok = dos.Open(name, kShared, &h) == kDosOk && dos.LockRegion(h, offset, length) == kDosOk;
    // Exit drops the lock just taken, so the probe leaves nothing locked.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Locks with the open-file-description locks, and again with the
// process-lock fallback forced.
class RecordLockTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ForceProcessLocksForTest(GetParam());
    dir_.WriteFile("SHARED.DAT", std::string(100, 'a'));
  }
  void TearDown() override {
    dos_.Reset();
    // The setting is process-wide; left on, it would carry the fallback into later tests.
    ForceProcessLocksForTest(false);
  }
  DosHandle OpenShared() {
    DosHandle h = -1;
    EXPECT_EQ(dos_.Open("SHARED.DAT", kShared, &h), kDosOk);
    return h;
  }
  DosError ReadAt(DosHandle h, uint32_t offset, uint16_t count) {
    char buffer[64];
    uint16_t n;
    dos_.Seek(h, static_cast<int32_t>(offset), kSeekSet, nullptr);
    return dos_.Read(h, buffer, count, &n);
  }
  DosError WriteAt(DosHandle h, uint32_t offset, uint16_t count) {
    std::string data(count, 'w');
    uint16_t n;
    dos_.Seek(h, static_cast<int32_t>(offset), kSeekSet, nullptr);
    return dos_.Write(h, data.data(), count, &n);
  }
  TempDir dir_;
  LinuxDos dos_;
};

TEST_P(RecordLockTest, OpenFilesOfOneProcessExcludeEachOther) {
  DosHandle a = OpenShared();
  DosHandle b = OpenShared();
  ASSERT_EQ(dos_.LockRegion(a, 10, 10), kDosOk);
  EXPECT_EQ(dos_.LockRegion(b, 19, 1), kDosLockViolation);
  EXPECT_EQ(dos_.GetExtendedError().action, kActionDelayRetry);
  // The kernel lets an owner lock over its own range, so this refusal comes from the check of the
  // file's own ranges: 5..10 and 10..19 share byte 10.
  EXPECT_EQ(dos_.LockRegion(a, 5, 6), kDosLockViolation);  // overlaps its own lock
  EXPECT_EQ(dos_.LockRegion(b, 20, 5), kDosOk);             // touching is no overlap

  EXPECT_EQ(ReadAt(b, 8, 3), kDosLockViolation);
  EXPECT_EQ(WriteAt(b, 15, 1), kDosLockViolation);
  EXPECT_EQ(ReadAt(b, 0, 10), kDosOk);
  EXPECT_EQ(ReadAt(a, 10, 10), kDosOk);  // its own lock does not stop it
  EXPECT_EQ(WriteAt(a, 10, 10), kDosOk);

  EXPECT_EQ(dos_.UnlockRegion(a, 10, 5), kDosLockViolation);  // not the range locked
  EXPECT_EQ(dos_.UnlockRegion(b, 10, 10), kDosLockViolation);  // locked through a
  EXPECT_EQ(dos_.UnlockRegion(a, 10, 10), kDosOk);
  EXPECT_EQ(dos_.UnlockRegion(a, 10, 10), kDosLockViolation);
  EXPECT_EQ(ReadAt(b, 8, 3), kDosOk);

  ASSERT_EQ(dos_.LockRegion(a, 40, 2), kDosOk);
  // b still holds 20..24, so in the fallback a's descriptor stays open past this call and 40..41
  // has to be released by an explicit unlock.
  EXPECT_EQ(dos_.Close(a), kDosOk);  // closing drops its locks
  EXPECT_EQ(dos_.LockRegion(b, 40, 2), kDosOk);
}

TEST_P(RecordLockTest, ClosingAnotherOpenOfTheFileKeepsTheLocks) {
  DosHandle a = OpenShared();
  DosHandle b = OpenShared();
  ASSERT_EQ(dos_.LockRegion(b, 0, 10), kDosOk);
  // With process locks, really closing a's descriptor here would drop b's lock too; the close is
  // deferred until b's unlock below empties the held list.
  EXPECT_EQ(dos_.Close(a), kDosOk);
  EXPECT_FALSE(ChildCanLock("SHARED.DAT", 0, 10));
  EXPECT_EQ(dos_.UnlockRegion(b, 0, 10), kDosOk);
  EXPECT_TRUE(ChildCanLock("SHARED.DAT", 0, 10));
}

TEST_P(RecordLockTest, LocksAreSeenByOtherProcesses) {
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  // Forking before the parent opens the file keeps the two sides from sharing an open file or
  // registry entries, so each sees the other's locks through the kernel alone.
  pid_t pid = fork();
  if (pid == 0) {
    LinuxDos dos;
    DosHandle h;
    char command = 0;
    bool ok = dos.Open("SHARED.DAT", kShared, &h) == kDosOk &&
              dos.LockRegion(h, 10, 5) == kDosOk && dos.LockRegion(h, 50, 5) == kDosOk;
    ok = write(toParent[1], ok ? "L" : "E", 1) == 1 && read(toChild[0], &command, 1) == 1 &&
         dos.UnlockRegion(h, 10, 5) == kDosOk && write(toParent[1], "U", 1) == 1 &&
         read(toChild[0], &command, 1) == 1;
    _exit(ok ? 0 : 1);  // leaves with 50..54 still locked
  }
  char reply = 0;
  ASSERT_EQ(read(toParent[0], &reply, 1), 1);
  ASSERT_EQ(reply, 'L');
  DosHandle h = OpenShared();
  EXPECT_EQ(dos_.LockRegion(h, 12, 1), kDosLockViolation);
  EXPECT_EQ(ReadAt(h, 8, 4), kDosLockViolation);
  EXPECT_EQ(WriteAt(h, 14, 10), kDosLockViolation);
  EXPECT_EQ(ReadAt(h, 0, 10), kDosOk);

  ASSERT_EQ(write(toChild[1], "u", 1), 1);
  ASSERT_EQ(read(toParent[0], &reply, 1), 1);
  EXPECT_EQ(dos_.LockRegion(h, 12, 1), kDosOk);
  EXPECT_EQ(ReadAt(h, 8, 4), kDosOk);
  EXPECT_EQ(dos_.LockRegion(h, 50, 1), kDosLockViolation);
  // Bytes inside its own lock are free to it; a transfer running on into
  // the child's lock is not.
  ASSERT_EQ(dos_.LockRegion(h, 45, 5), kDosOk);
  EXPECT_EQ(ReadAt(h, 45, 5), kDosOk);
  // 46..50 ends one byte past its own lock (46 + 5 = 51 > 50), so the shortcut for owned ranges
  // does not apply and the kernel is asked.
  EXPECT_EQ(ReadAt(h, 46, 5), kDosLockViolation);
  EXPECT_EQ(WriteAt(h, 49, 2), kDosLockViolation);

  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  int status = 0;
  // Once the child is reaped its descriptors are closed, so 50..54 is free for the lock below.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dos_.LockRegion(h, 50, 1), kDosOk);
  EXPECT_FALSE(ChildCanLock("SHARED.DAT", 50, 1));
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

// False only leaves detection on: where the file system refuses OFD locks, that run uses the
// fallback as well.
INSTANTIATE_TEST_SUITE_P(LockKinds, RecordLockTest, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "ProcessLocks" : "OpenFileLocks"; });

}  // namespace
}  // namespace platform
