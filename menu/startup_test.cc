/*
 * Checks stage 1 of the start-up on a directory that gains the host files one at a time, and the
 * order in which shutdown actions run. A fatal end shows as exit code 0 from Run, a normal return
 * as -1.
 */
#include "menu/startup.h"

#include <gtest/gtest.h>

#include <optional>

#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/host_testing.h"
#include "host/shared_file.h"
#include "menu/activity_log.h"
#include "platform/process/exit.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"

namespace menu {
namespace {

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TestMachine& m = machine_.emplace();
    host::AddHostFileResets(m);
    m.AddReset(ResetStartDirForTest);
    host::InitSharedFiles();
    host::SetFileMode(host::kModeReadWriteDenyNone);
    InitStartDir();
    dir_.WriteFile("ACTIVITY.LOG", "");
  }
  // machine_ is declared before dir_ and would be destroyed after it; clearing it here undoes its
  // changes while the directory still exists.
  void TearDown() override { machine_.reset(); }
  // The exit code of LoadHostFiles, -1 when it returned.
  int Run() {
    try {
      LoadHostFiles();
    } catch (const platform::HaltedForTest& h) {
      return h.code;
    }
    return -1;
  }
  std::optional<platform::TestMachine> machine_;
  platform::TempDir dir_;
};

TEST_F(HostFilesTest, EachMissingFileHasItsMessage) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dir_.ReadFile("ACTIVITY.LOG"),
            "      * Lanthorn ERROR: Could not read \"Configwc.bbs\"\r\n");

  dir_.WriteFile("ACTIVITY.LOG", "");
  // An encoded default record is enough to get past the first read, so the failure moves on to the
  // caller's file.
  dir_.WriteFile("CONFIGWC.BBS", host::ConfigRecord().Encode());
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dir_.ReadFile("ACTIVITY.LOG"),
            "      * Lanthorn ERROR: Could not read \"Callinfo.bbs\"\r\n");

  dir_.WriteFile("ACTIVITY.LOG", "");
  dir_.WriteFile("CALLINFO.BBS", "John Smith\r\n");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(host::Callers().Line(1), "John Smith");
  EXPECT_EQ(dir_.ReadFile("ACTIVITY.LOG"), "");
}

TEST_F(HostFilesTest, ShutdownActionsRunNewestFirstOnAFatalExit) {
  std::string order;
  ShutdownAction([&] { order += "serial "; });
  ShutdownAction([&] { order += "logoff "; });
  // No host file was written, so the first read fails and the fatal exit runs both actions while
  // order is still in scope.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(order, "logoff serial ");
}

}  // namespace
}  // namespace menu
