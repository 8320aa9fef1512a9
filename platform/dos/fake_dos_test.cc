/*
 * Runs FaultyDos over the Linux services on real files in a temporary directory. The tests add
 * faults, make calls and compare the returned errors, the call counts and the extended error.
 * Faults and counts build up within a test, so the order of its calls decides which one fails.
 */
#include "platform/dos/fake_dos.h"

#include <gtest/gtest.h>

#include "platform/dos/test_dir.h"

namespace platform {
namespace {

class FaultyDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("USERFILE.DAT", "data");
    dir_.WriteFile("USERFILE.DIA", "d");
  }
  // Closes only after a successful open, so a failed open adds nothing to the close count.
  DosError OpenClose(const std::string& name) {
    DosHandle h;
    DosError e = dos_.Open(name, kAccessRead, &h);
    if (e == kDosOk) dos_.Close(h);
    return e;
  }
  TempDir dir_;
  FaultyDos dos_;
};

TEST_F(FaultyDosTest, FailsTheChosenCallsAndCountsEveryKind) {
  // Opens 2, 3 and 4 fail; the first and the fifth pass.
  dos_.FailNth(DosOp::kOpen, 2, kDosSharingViolation, 3);
  EXPECT_EQ(OpenClose("USERFILE.DAT"), kDosOk);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(OpenClose("USERFILE.DAT"), kDosSharingViolation);
    ExtendedError e = dos_.GetExtendedError();
    EXPECT_EQ(e.code, kDosSharingViolation);
    EXPECT_EQ(e.action, kActionDelayRetry);
  }
  EXPECT_EQ(OpenClose("USERFILE.DAT"), kDosOk);
  EXPECT_EQ(dos_.Calls(DosOp::kOpen), 5);
  EXPECT_EQ(dos_.Calls(DosOp::kClose), 2);
  // Five opens, failed ones included, and the two closes that followed the good ones.
  EXPECT_EQ(dos_.Calls(DosOp::kAny), 7);

  // A real failure underneath is reported with its own information.
  EXPECT_EQ(OpenClose("MISSING.DAT"), kDosFileNotFound);
  EXPECT_EQ(dos_.GetExtendedError().errorClass, kClassNotFound);

  dos_.ResetCounts();
  // The fault counts from here: the open is call 1, the first read is call 2 and fails, the second
  // read is call 3 and passes.
  dos_.FailNthCall(2, kDosAccessDenied);
  DosHandle h;
  ASSERT_EQ(dos_.Open("USERFILE.DAT", kAccessRead, &h), kDosOk);
  char buffer[4];
  uint16_t n = 99;
  EXPECT_EQ(dos_.Read(h, buffer, 4, &n), kDosAccessDenied);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(dos_.Read(h, buffer, 4, &n), kDosOk);
  EXPECT_EQ(dos_.Close(h), kDosOk);
}

TEST_F(FaultyDosTest, MatchesNamesAndHandlesOpenedWithThem) {
  dos_.AddFault({DosOp::kAny, "userfile.dia", 1, -1, kDosLockViolation, {}});
  EXPECT_EQ(OpenClose("USERFILE.DAT"), kDosOk);
  // The filter is matched anywhere in the name and in any case, so the drive prefix does not
  // matter.
  EXPECT_EQ(OpenClose("C:\\USERFILE.DIA"), kDosLockViolation);

  dos_.ClearFaults();
  DosHandle dia, dup;
  ASSERT_EQ(dos_.Open("USERFILE.DIA", kAccessReadWrite, &dia), kDosOk);
  ASSERT_EQ(dos_.Duplicate(dia, &dup), kDosOk);
  dos_.AddFault({DosOp::kLockRegion, "USERFILE.DIA", 1, -1, kDosLockViolation, {}});
  // The fault names the file, yet the call has only the duplicated handle: its name came from the
  // original.
  EXPECT_EQ(dos_.LockRegion(dup, 0, 1), kDosLockViolation);
  EXPECT_EQ(dos_.Close(dup), kDosOk);
  EXPECT_EQ(dos_.Close(dia), kDosOk);
}

TEST_F(FaultyDosTest, CriticalErrorsReachTheHandlerWithTheChosenClass) {
  ExtendedError seen;
  int calls = 0;
  dos_.SetCriticalErrorHandler([&](const ExtendedError& e) {
    seen = e;
    ++calls;
    return true;
  });
  DosFault fault{DosOp::kRead, "", 1, 1, kDosReadFault, {}};
  fault.extended = {kDosReadFault, kClassMedia, kActionRetryAfterUser, kLocusBlockDevice};
  dos_.AddFault(fault);
  DosHandle h;
  ASSERT_EQ(dos_.Open("USERFILE.DAT", kAccessRead, &h), kDosOk);
  char c;
  uint16_t n;
  EXPECT_EQ(dos_.Read(h, &c, 1, &n), kDosReadFault);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.errorClass, kClassMedia);
  EXPECT_EQ(dos_.GetExtendedError().errorClass, kClassMedia);
  // The first read fault is spent after one call, so this one decides the next read.
  dos_.AddFault({DosOp::kRead, "", 1, 1, kDosLockViolation, {}});
  EXPECT_EQ(dos_.Read(h, &c, 1, &n), kDosLockViolation);
  EXPECT_EQ(calls, 1);  // not a critical error
  dos_.Close(h);
  // The handler refers to locals of this test, while dos_ belongs to the fixture and outlives
  // them.
  dos_.SetCriticalErrorHandler(nullptr);

  dos_.SetShareInstalled(false);
  dos_.SetVersion({3, 30});
  EXPECT_FALSE(dos_.ShareInstalled());
  EXPECT_EQ(dos_.Version().major, 3);
}

}  // namespace
}  // namespace platform
