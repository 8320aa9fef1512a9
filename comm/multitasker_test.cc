// Multitasker services against the recording fake.
#include "comm/multitasker.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/pc/multitasker_api.h"
#include "platform/testing/test_machine.h"

namespace comm {
namespace {

using Calls = std::vector<uint16_t>;

// One API call as it reaches INT 15h: stack switch, function, switch back.
Calls Api(std::initializer_list<uint16_t> functions) {
  Calls out;
  // Api({0x101B, 0x101C}) gives 0x101A, 0x101B, 0x1025, 0x101A, 0x101C, 0x1025.
  for (uint16_t f : functions) out.insert(out.end(), {0x101A, f, 0x1025});
  return out;
}

// Leaves initialisation to each test, which picks through Init whether a multitasker answers. The
// wait hook only counts and notes the timeout, so no test really sleeps.
class MultitaskerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TestMachine& m = machine_.emplace();
    m.AddReset(ResetMultitaskerForTest);
    m.Replace<platform::MultitaskerApi*>(platform::SetMultitaskerForTest, &fake);
    m.Replace(platform::SetWaitHookForTest, &CountWait);
    waits = 0;
  }
  void TearDown() override { machine_.reset(); }
  void Init(bool present) {
    // Must be set before InitMultitasker, which checks for presence once and keeps the answer.
    fake.present = present;
    InitMultitasker();
  }
  static bool CountWait(int timeoutMs) {
    ++waits;
    lastTimeout = timeoutMs;
    return false;
  }

  platform::RecordingMultitasker fake;
  static inline int waits = 0;
  static inline int lastTimeout = 0;

 private:
  std::optional<platform::TestMachine> machine_;
};

TEST_F(MultitaskerTest, WithoutAMultitaskerNoCallIsMadeButTheFlagFollows) {
  Init(false);
  EXPECT_FALSE(MultitaskerPresent());
  EXPECT_EQ(fake.installationChecks, 1);
  BeginCriticalRegion();
  // The flag is kept even when RegionCalls is off, since GiveUpTimeSlice and callers of
  // OutsideCriticalRegion read it.
  EXPECT_FALSE(OutsideCriticalRegion());
  EndCriticalRegion();
  EXPECT_TRUE(OutsideCriticalRegion());
  GiveUpTimeSlice();
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(waits, 0);
}

// The region is a flag, not a depth count: the second begin makes no call, and the first end
// already leaves the region.
TEST_F(MultitaskerTest, RegionsDoNotNest) {
  Init(true);
  EXPECT_TRUE(MultitaskerPresent());
  EndCriticalRegion();  // end without begin: no call
  BeginCriticalRegion();
  BeginCriticalRegion();
  GiveUpTimeSlice();  // inside a region: no pause
  EndCriticalRegion();
  EndCriticalRegion();
  EXPECT_EQ(fake.calls, Api({0x101B, 0x101C}));
  EXPECT_EQ(waits, 0);
}

TEST_F(MultitaskerTest, PauseWaitsAtMostASecond) {
  Init(true);
  GiveUpTimeSlice();
  EXPECT_EQ(fake.calls, Api({0x1000}));
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(lastTimeout, 1000);
}

TEST_F(MultitaskerTest, ExitEndsAnOpenRegion) {
  Init(true);
  BeginCriticalRegion();
  // InitMultitasker registered EndCriticalRegion as an exit procedure, so Halt closes the region
  // before the exception arrives here.
  EXPECT_THROW(platform::Halt(0), platform::HaltedForTest);
  EXPECT_EQ(fake.calls, Api({0x101B, 0x101C}));
  EXPECT_TRUE(OutsideCriticalRegion());
}

TEST(LinuxMultitaskerTest, AnswersPresentAndPausesInTheWait) {
  platform::LinuxMultitasker linuxApi;
  EXPECT_NE(linuxApi.DosSetDate(0x2B01, 0x4445, 0x5351), platform::kDosInvalidDate);
  // Static so that the lambda can set it without a capture; a capturing lambda would not convert
  // to a plain function pointer.
  static int timeout = 0;
  platform::WaitHook previous = platform::SetWaitHookForTest([](int ms) {
    timeout = ms;
    return false;
  });
  linuxApi.Int15(0x1000);
  // This test has no fixture to restore the hook, so it puts the previous one back itself.
  platform::SetWaitHookForTest(previous);
  EXPECT_EQ(timeout, 1000);
}

}  // namespace
}  // namespace comm
