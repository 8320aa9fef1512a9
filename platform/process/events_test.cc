/*
 * Drives WaitForEvents with real pipes, a raised signal and a substituted hook, and checks what it
 * services and returns. A byte sent to a PipeSource makes its descriptor readable, and OnWake
 * consumes it so that the next wait finds nothing. The source list and the hook are process-wide,
 * so a test takes its own entries out again.
 */
#include "platform/process/events.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/process/exit.h"

namespace platform {
namespace {

constexpr int kLongWaitMs = 30000;  // never reached when the wait works

class PipeSource : public WakeSource {
 public:
  PipeSource() { EXPECT_EQ(pipe(fds_), 0); }
  // The source list holds raw pointers, so the source leaves it before its pipe closes; a second
  // unregistration does nothing.
  ~PipeSource() override {
    UnregisterWakeSource(this);
    close(fds_[0]);
    close(fds_[1]);
  }
  int WakeFd() override { return fds_[0]; }
  short WakeEvents() override { return POLLIN; }
  void OnWake(short revents) override {
    ++wakes;
    if (revents & POLLIN) {
      char c;
      EXPECT_EQ(read(fds_[0], &c, 1), 1);
      got += c;
    }
    // Left set, this would make each later wait poll with a zero time-out and call OnWake again.
    pending = false;
  }
  bool HasPendingWork() override { return pending; }
  void Send(char c) { EXPECT_EQ(write(fds_[1], &c, 1), 1); }

  int fds_[2];
  int wakes = 0;
  bool pending = false;
  std::string got;
};

TEST(EventsTest, ServicesReadySourcesAndDoesNotBlockWithWorkPending) {
  ResetTerminationForTest();
  PipeSource a, b;
  RegisterWakeSource(&a);
  RegisterWakeSource(&b);
  b.Send('x');
  EXPECT_TRUE(WaitForEvents(kLongWaitMs));
  EXPECT_EQ(b.got, "x");
  EXPECT_EQ(a.wakes, 0);

  a.pending = true;  // nothing readable, yet the wait returns at once
  EXPECT_TRUE(WaitForEvents(kLongWaitMs));
  EXPECT_EQ(a.wakes, 1);
  EXPECT_EQ(a.got, "");

  // The byte has been read and the pending flag cleared, so poll finds nothing.
  EXPECT_FALSE(WaitForEvents(0));
  UnregisterWakeSource(&a);
  UnregisterWakeSource(&b);
}

TEST(EventsTest, ATerminationSignalEndsTheWait) {
  InstallTerminationSignals();
  ResetTerminationForTest();
  PipeSource a;
  RegisterWakeSource(&a);
  // The handler has run when raise returns, so the flag and the pipe byte are there before the
  // wait begins.
  raise(SIGTERM);
  EXPECT_TRUE(WaitForEvents(kLongWaitMs));
  EXPECT_TRUE(TerminationPending());
  ResetTerminationForTest();
}

bool g_hookCalled = false;
bool Hook(int) { return g_hookCalled = true; }

TEST(EventsTest, TestHookReplacesTheWait) {
  WaitHook previous = SetWaitHookForTest(Hook);
  EXPECT_TRUE(WaitForEvents(kLongWaitMs));
  EXPECT_TRUE(g_hookCalled);
  SetWaitHookForTest(previous);
}

}  // namespace
}  // namespace platform
