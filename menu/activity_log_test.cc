#include "menu/activity_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/exit.h"
#include "platform/fake_dos.h"
#include "platform/test_dir.h"

namespace menu {
namespace {

// DOS services that report a chosen current directory.
struct DirectoryDos : platform::FaultyDos {
  std::string dir;
  platform::DosError CurrentDirectory(std::string* d) override {
    *d = dir;
    return platform::kDosOk;
  }
};

TEST(StartDirTest, EndsInABackslashAndIsCutTo67) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\BBS\\NODE1", "C:\\BBS\\NODE1\\"},
      {"C:\\", "C:\\"},
      {"D:", "D:"},
      {"C:\\" + std::string(70, 'D'), ("C:\\" + std::string(70, 'D')).substr(0, 67)},
  };
  DirectoryDos dos;
  platform::SetDos(&dos);
  for (const auto& [reported, expected] : cases) {
    dos.dir = reported;
    InitStartDir();
    EXPECT_EQ(StartDir(), expected);
  }
  platform::SetDos(nullptr);
  ResetStartDirForTest();
}

class ActivityLogTest : public ::testing::Test {
 protected:
  void SetUp() override { InitStartDir(); }
  void TearDown() override {
    platform::SetDos(nullptr);
    ResetStartDirForTest();
  }
  platform::TempDir dir_;
};

TEST_F(ActivityLogTest, AppendsLinesToTheLogInTheStartDirectory) {
  ASSERT_EQ(StartDir(), "C:\\");
  dir_.WriteFile("activity.log", "host line\r\n");
  dir_.MakeDir("ELSEWHERE");
  ASSERT_EQ(chdir(dir_.Linux("ELSEWHERE").c_str()), 0);  // the start directory counts
  LogActivity("Lanthorn : first");
  LogActivity("");
  EXPECT_EQ(dir_.ReadFile("activity.log"),
            "host line\r\n      * Lanthorn : first\r\n      * \r\n");
}

TEST_F(ActivityLogTest, NeverCreatesTheLog) {
  LogActivity("Lanthorn ERROR: nobody reads this");
  EXPECT_FALSE(dir_.Exists("ACTIVITY.LOG"));
  EXPECT_FALSE(dir_.Exists("activity.log"));
}

TEST_F(ActivityLogTest, ReplacesAnEndOfFileMarkAndCutsLongText) {
  dir_.WriteFile("ACTIVITY.LOG", "old\r\n\x1A\x1A junk after the mark");
  LogActivity(std::string(250, 'x'));
  EXPECT_EQ(dir_.ReadFile("ACTIVITY.LOG"), "old\r\n      * " + std::string(247, 'x') + "\r\n");
}

TEST_F(ActivityLogTest, FailuresDropTheLineAndLeaveNothingBehind) {
  dir_.WriteFile("ACTIVITY.LOG", "");
  ASSERT_EQ(platform::Dos().SetAttributes("ACTIVITY.LOG", platform::kAttrReadOnly), 0);
  LogActivity("refused");
  ASSERT_EQ(platform::Dos().SetAttributes("ACTIVITY.LOG", 0), 0);

  platform::FaultyDos faulty;
  platform::SetDos(&faulty);
  faulty.FailNth(platform::DosOp::kWrite, 1, platform::kDosDiskFull, -1);
  LogActivity("disk full");
  faulty.ClearFaults();
  LogActivity("written");
  platform::SetDos(nullptr);
  EXPECT_EQ(dir_.ReadFile("ACTIVITY.LOG"), "      * written\r\n");
}

TEST_F(ActivityLogTest, FatalExitEndsWithCodeZeroAfterTheShutdownActions) {
  platform::ResetExitChainForTest();
  platform::SetHaltThrowsForTest(true);
  std::string order;
  platform::AddExitProc([&] { order += "first "; });
  platform::AddExitProc([&] { order += "second "; });
  try {
    FatalExit();
  } catch (const platform::HaltedForTest& h) {
    EXPECT_EQ(h.code, 0);
  }
  EXPECT_EQ(order, "second first ");
  platform::SetHaltThrowsForTest(false);
  platform::ResetExitChainForTest();
}

}  // namespace
}  // namespace menu
