/*
 * Captures standard error to check that a report comes out at once, waits during a hold, comes out
 * in order after release, and is dropped while a port is wired to stdio.
 */
#include "platform/process/standard_error.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace platform {
namespace {

class StandardErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port set to stdio in the runner's own environment would silence the reports expected
    // below.
    for (const char* name : {"LANTHORN_COM1", "LANTHORN_COM2", "LANTHORN_COM3", "LANTHORN_COM4"})
      unsetenv(name);
    // Hold and buffer are process-wide and would outlast a test.
    ResetStandardErrorForTest();
  }
  void TearDown() override {
    unsetenv("LANTHORN_COM3");
    ResetStandardErrorForTest();
  }
};

TEST_F(StandardErrorTest, ReportsWaitWhileHeldAndNeverGoToTheCallersStreams) {
  ::testing::internal::CaptureStderr();
  ReportOnStandardError("first", Priority::kError);
  HoldStandardErrorReports();
  ReportOnStandardError("second", Priority::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first\n") << "held while the screen is drawn";
  ::testing::internal::CaptureStderr();
  ReleaseStandardErrorReports();
  ReportOnStandardError("third", Priority::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "second\nthird\n");

  setenv("LANTHORN_COM3", "stdio", 1);
  ::testing::internal::CaptureStderr();
  ReportOnStandardError("for the sysop", Priority::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Only the exact value stdio counts; a port on a device leaves standard error usable.
  setenv("LANTHORN_COM3", "/dev/ttyS2", 1);
  EXPECT_FALSE(SerialLineOnStandardStreams());
}

}  // namespace
}  // namespace platform
