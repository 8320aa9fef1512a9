/*
 * Tests SharedFile and the open-mode table against a DOS object that can be told to fail chosen
 * calls. Each test arms failures, runs one operation, and then compares the number of DOS calls
 * with the program-wide attempt counter, which together show whether the retry rule was followed.
 * The fixture binds a file of five 4-byte records and resets the shared state on both sides of a
 * test, because a counter left over would shorten the next run of retries.
 */
#include "host/shared_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/dos/fake_dos.h"
#include "platform/dos/test_dir.h"

namespace host {
namespace {

using platform::DosOp;

// FaultyDos that also notes the mode byte of every open.
struct RecordingDos : platform::FaultyDos {
  std::vector<uint8_t> modes;
  platform::DosError Open(const std::string& name, uint8_t mode, platform::DosHandle* h) override {
    // Noted before the call is passed on, so failed attempts are recorded too.
    modes.push_back(mode);
    return FaultyDos::Open(name, mode, h);
  }
};

class SharedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The DOS object goes in first because InitSharedFiles asks it for the version and for file
    // sharing.
    platform::SetDos(&dos_);
    ResetSharedFilesForTest();
    InitSharedFiles();
    dir_.WriteFile("RECORDS.DAT", Records(5));
    file_.Init("RECORDS.DAT", 4);
  }
  void TearDown() override {
    // Closed while dos_ is still installed, since the handle came from it.
    file_.Close();
    platform::SetDos(nullptr);
    ResetSharedFilesForTest();
  }
  static std::string Records(int n) {
    std::string s;
    // Record 0 is "aaaa", record 4 is "eeee"; the letter identifies the record read.
    for (int i = 0; i < n; ++i) s += std::string(4, static_cast<char>('a' + i));
    return s;
  }
  // A count of -1 makes the failure permanent from the first call on.
  void Lasting(DosOp op, platform::DosError error) { dos_.FailNth(op, 1, error, -1); }

  platform::TempDir dir_;
  RecordingDos dos_;
  SharedFile file_;
};

TEST_F(SharedFileTest, LastingSharingViolationGivesUpAfterMaxRetries) {
  Lasting(DosOp::kOpen, platform::kDosSharingViolation);
  EXPECT_FALSE(file_.Open(kModeReadOnlyDenyNone));
  EXPECT_EQ(dos_.Calls(DosOp::kOpen), kMaxRetries);
  EXPECT_EQ(SharedFiles().OpenAttempts, 0);
  EXPECT_EQ(file_.LastError(), platform::kDosSharingViolation);
  EXPECT_EQ(file_.RetryAction(), platform::kActionDelayRetry);
  EXPECT_FALSE(file_.IsOpen());
}

TEST_F(SharedFileTest, PassingConflictSucceedsAndLeavesTheCounterForTheNextFile) {
  dos_.FailNth(DosOp::kOpen, 1, platform::kDosSharingViolation, 3);
  EXPECT_TRUE(file_.Open(kModeReadOnlyDenyNone));
  EXPECT_EQ(dos_.Calls(DosOp::kOpen), 4);
  // Success leaves the counter as it is, so the three failures stay on it after the fourth attempt
  // opens the file.
  EXPECT_EQ(SharedFiles().OpenAttempts, 3);

  // The counter is shared: another file now has 97 attempts.
  SharedFile other;
  other.Init("RECORDS.DAT", 4);
  dos_.ResetCounts();
  Lasting(DosOp::kOpen, platform::kDosLockViolation);
  EXPECT_FALSE(other.Open(kModeReadOnlyDenyNone));
  // Starting from 3, the counter reaches 100 after 97 more failures; giving up then sets it back
  // to zero.
  EXPECT_EQ(dos_.Calls(DosOp::kOpen), kMaxRetries - 3);
  EXPECT_EQ(SharedFiles().OpenAttempts, 0);
}

TEST_F(SharedFileTest, ErrorsDosAdvisesAgainstRetryingFailAtOnce) {
  // A value other than zero, so that the check below proves the reset and not merely an untouched
  // counter.
  SharedFiles().OpenAttempts = 7;
  SharedFile missing;
  missing.Init("NOSUCH.DAT", 4);
  EXPECT_FALSE(missing.Open(kModeReadOnlyDenyNone));
  EXPECT_EQ(dos_.Calls(DosOp::kOpen), 1);
  EXPECT_EQ(missing.LastError(), platform::kDosFileNotFound);
  EXPECT_EQ(missing.RetryAction(), platform::kActionUser);
  EXPECT_EQ(SharedFiles().OpenAttempts, 0);
}

TEST_F(SharedFileTest, ReadsRecordsAndRefusesOnesPastTheEnd) {
  ASSERT_TRUE(file_.Open(kModeReadOnlyDenyNone));
  uint8_t buffer[4] = {};
  ASSERT_TRUE(file_.ReadRecord(buffer, 2));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "cccc");

  dos_.ResetCounts();
  EXPECT_FALSE(file_.ReadRecord(buffer, 10));
  // Five records of 4 bytes end at offset 20, which is where record 5 would begin; it is the first
  // one refused.
  EXPECT_FALSE(file_.ReadRecord(buffer, 5));
  EXPECT_FALSE(file_.ReadRecord(buffer, -1));
  EXPECT_EQ(file_.LastError(), kReadPastEnd);
  EXPECT_EQ(dos_.Calls(DosOp::kRead), 2) << "no retry: DOS has nothing to advise";
  EXPECT_EQ(SharedFiles().ReadAttempts, 0);

  // A lock violation on the record is retried.
  dos_.FailNth(DosOp::kRead, 1, platform::kDosLockViolation, 2);
  // The last record in the file: two attempts meet the lock, the third reads it, and the counter
  // keeps the 2.
  EXPECT_TRUE(file_.ReadRecord(buffer, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "eeee");
  EXPECT_EQ(SharedFiles().ReadAttempts, 2);
}

TEST_F(SharedFileTest, CloseRetriesAndReadWithoutOpenFails) {
  uint8_t buffer[4];
  // Init has only bound the name, so there is no handle to read from yet.
  EXPECT_FALSE(file_.ReadRecord(buffer, 0));
  ASSERT_TRUE(file_.Open(kModeReadOnly));
  dos_.FailNth(DosOp::kClose, 1, platform::kDosSharingViolation, 2);
  file_.Close();
  EXPECT_TRUE(file_.LastOk());
  // Two refused closes and the one that succeeds.
  EXPECT_EQ(dos_.Calls(DosOp::kClose), 3);
  EXPECT_FALSE(file_.IsOpen());
}

TEST_F(SharedFileTest, ModeTableWithAndWithoutFileSharing) {
  struct Case {
    bool share;
    int index;
    uint8_t mode;
  };
  const Case cases[] = {
      {true, 0, 0x00}, {true, 1, 0x02}, {true, 2, 0x01},  {true, 3, 0x40},
      {true, 4, 0x42}, {true, 5, 0x41}, {false, 3, 0x00}, {false, 4, 0x02},
      {false, 5, 0x01}, {false, 1, 0x02},
  };
  for (const Case& c : cases) {
    SharedFiles().ShareInstalled = c.share;
    // Puts a known mode in force, so the next SetFileMode must return 0x00 whatever the previous
    // case left behind.
    SetFileMode(kModeReadOnly);
    EXPECT_EQ(SetFileMode(c.index), 0x00);
    EXPECT_EQ(TypedFileMode(), c.mode) << c.share << " " << c.index;

    dos_.modes.clear();
    // Open takes its mode from the index and the sharing flag, so without sharing index 4 opens
    // with 0x02 instead of 0x42.
    ASSERT_TRUE(file_.Open(c.index));
    EXPECT_EQ(file_.OpenMode(), c.mode);
    ASSERT_EQ(dos_.modes.size(), 1u);
    EXPECT_EQ(dos_.modes[0], c.mode);
    EXPECT_EQ(TypedFileMode(), c.mode) << "the mode in force is restored after the open";
  }
  SharedFiles().ShareInstalled = true;
  SetFileMode(kModeReadWrite);
  // The return value is still the mode in force, 0x02 from the line before.
  EXPECT_EQ(SetFileMode(6), 0x02) << "an index outside the table changes nothing";
  EXPECT_EQ(TypedFileMode(), 0x02);
}

TEST_F(SharedFileTest, DosBeforeThreeHasNoSharingAndRetriesNothing) {
  dos_.SetVersion({2, 11});
  // DOS 2 must ignore this: sharing is looked for only from major version 3 on.
  dos_.SetShareInstalled(true);
  InitSharedFiles();
  EXPECT_EQ(SharedFiles().DosMajorVersion, 2);
  EXPECT_FALSE(SharedFiles().ShareInstalled);
  Lasting(DosOp::kOpen, platform::kDosSharingViolation);
  EXPECT_FALSE(file_.Open(kModeReadOnlyDenyNone));
  // The same sharing violation that is retried 100 times under the fixture's DOS ends after one
  // attempt here.
  EXPECT_EQ(dos_.Calls(DosOp::kOpen), 1);
  EXPECT_EQ(dos_.modes.back(), 0x00);

  // From version 3 on, each InitSharedFiles call takes over what DOS currently reports about
  // sharing.
  dos_.SetVersion({3, 30});
  dos_.SetShareInstalled(false);
  InitSharedFiles();
  EXPECT_FALSE(SharedFiles().ShareInstalled);
  dos_.SetShareInstalled(true);
  InitSharedFiles();
  EXPECT_TRUE(SharedFiles().ShareInstalled);
}

}  // namespace
}  // namespace host
