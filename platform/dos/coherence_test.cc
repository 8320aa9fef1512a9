/*
 * Checks when a network file is revalidated and when it is synced, using real temporary files and
 * a hand-set network flag, so no network mount is needed. The lock count behind revalidation
 * belongs to the process, while what a file has seen and whether it was written live in its own
 * CoherentFile.
 */
#include "platform/dos/coherence.h"

#include "platform/dos/file_requests.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace platform {
namespace {

TEST(CoherenceTest, ANetworkFileIsRevalidatedOnceForEachLockTakenSinceItsLast) {
  std::string path = ::testing::TempDir() + "coherence_test.dat";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "12345", 5), 5);
  CoherentFile network{true};
  CoherentFile local{false};
  off_t size = -1;
  // Holds only while the process's lock count is still 0, the value a new CoherentFile starts
  // with.
  EXPECT_FALSE(RevalidateAfterLock(fd, network));  // no lock taken since it was opened
  NoteLockTaken();
  EXPECT_TRUE(RevalidateAfterLock(fd, network, &size));
  EXPECT_EQ(size, 5);
  EXPECT_FALSE(RevalidateAfterLock(fd, network));  // the same lock
  EXPECT_FALSE(RevalidateAfterLock(fd, local));
  NoteLockTaken();
  NoteLockTaken();
  // Two locks move the count from 1 to 3; one revalidation records 3, so the next call finds
  // nothing new.
  EXPECT_TRUE(RevalidateAfterLock(fd, network));
  EXPECT_FALSE(RevalidateAfterLock(fd, network));
  close(fd);
  std::remove(path.c_str());
}

TEST(CoherenceTest, ANetworkFileWrittenIsSyncedOnceBeforeItsLockGoes) {
  std::string path = ::testing::TempDir() + "coherence_sync_test.dat";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  CoherentFile network{true};
  CoherentFile local{false};
  // Compared as a difference, so requests counted earlier do not matter.
  const uint64_t before = FileRequestCount(FileRequest::kChange);
  EXPECT_TRUE(SyncWrites(fd, network));  // nothing written: no request
  NoteWritten(local);
  EXPECT_TRUE(SyncWrites(fd, local));  // a local disk's readers share its cache
  EXPECT_EQ(FileRequestCount(FileRequest::kChange), before);
  NoteWritten(network);
  NoteWritten(network);
  // Both writes set the same flag, so one sync covers them.
  EXPECT_TRUE(SyncWrites(fd, network));
  EXPECT_EQ(FileRequestCount(FileRequest::kChange), before + 1);
  EXPECT_TRUE(SyncWrites(fd, network));
  EXPECT_EQ(FileRequestCount(FileRequest::kChange), before + 1);
  NoteWritten(network);
  close(fd);
  // With the descriptor closed, fdatasync fails with EBADF; only EINVAL is let pass as success.
  EXPECT_FALSE(SyncWrites(fd, network));  // a failed sync is told
  std::remove(path.c_str());
}

}  // namespace
}  // namespace platform
