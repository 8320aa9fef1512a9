// The watchdogs in a local call, driven through the console's key wait with
// a fake clock that moves one second per time slice given up.
#include "menu/watchdogs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "comm/multitasker.h"
#include "console/console.h"
#include "console/console_testing.h"
#include "host/node_record.h"
#include "host/status_line.h"
#include "menu/activity_log.h"
#include "menu/stages.h"
#include "platform/process/clock.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/process/heap.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"
#include "platform/screen/text_screen.h"
#include "toolkit/crt.h"
#include "toolkit/dates.h"

namespace menu {
namespace {

// Counted from noon, the ends of time used below, from 5 seconds before to an hour after (second
// 43195 to 46800 of the day), stay inside one day.
constexpr platform::DosDateTime kNoon = {2026, 12, 22, 12, 0, 0, 0};
constexpr const char* kTimeWarningText =
    "CAUTION!!! Your time limit is about to expire!  Please log off.";
constexpr const char* kIdleWarningText =
    "CAUTION!!! You will be logged off if you do not continue within 60 seconds!";

platform::FakeClock* g_clock = nullptr;
uint64_t g_startMs = 0;
// What each time slice saw: (seconds since the wait began, time left, warned).
struct Slice {
  // Whole seconds since StartCall returned; the first slice of a wait has 0.
  uint64_t elapsed;
  int32_t timeLeft;
  bool warned;
  bool idleWarningShown;
};
std::vector<Slice> g_slices;
// Names in call order, so a test can compare the sequence of a pass as well as its parts.
std::vector<std::string> g_events;

// Rows are joined with a line break, so a message is found only when it stands whole in one row.
std::string ScreenText() {
  std::string all;
  for (int row = 1; row <= platform::kScreenRows; ++row) all += platform::LocalScreen().RowText(row) + "\n";
  return all;
}

// The search goes on one character after a hit, not after its end, so overlapping hits count too:
// "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs in place of a real wait. The slice is recorded before the clock moves, so it shows the
// state that the check of the same pass left behind. Moving the clock here is what lets a key wait
// without keys reach a time limit at all.
bool OneSecondPerWait(int) {
  g_events.push_back("slice");
  g_slices.push_back({(g_clock->MonotonicMs() - g_startMs) / 1000, host::TimeLeft(),
                      Watchdogs().TimeWarned, ScreenText().find(kIdleWarningText) != std::string::npos});
  g_clock->AdvanceMs(1000);
  return false;
}

// The markers stand for routines that were in the slots before the watchdogs. Two write an event,
// since the last test checks that they are called; the other two only lend their address for
// comparison.
void SavedIdleMarker() { g_events.push_back("saved idle"); }
void SavedWarningMarker() { g_events.push_back("saved warning"); }
void SavedTimeoutMarker() {}
void SavedCarrierMarker() {}

class WatchdogTest : public ::testing::Test {
 protected:
  WatchdogTest() : clock_(kNoon) {
    // The wait hook is a plain function and reaches the clock through this pointer, so it is set
    // before the hook goes in.
    g_clock = &clock_;
    g_slices.clear();
    g_events.clear();
    machine_.Replace<platform::Clock*>(platform::SetClock, &clock_);
    machine_.Replace(platform::SetWaitHookForTest, OneSecondPerWait);
    machine_.Replace(platform::SetProgramHeap, &heap_);
    machine_.AddReset(ResetStartDirForTest);
    console::AddConsoleResets(machine_);
    machine_.AddReset(host::ResetStatusLineForTest);
    machine_.AddReset(ResetWatchdogsForTest);
    platform::LocalScreen().Reset();
    console::StartConsole();
    EXPECT_TRUE(console::InitConsole());
    comm::InitMultitasker();
    // The log starts empty, so a test can compare the whole file with the one line the run wrote.
    dir_.WriteFile("ACTIVITY.LOG", "");
    StartDirs().StartDir = dir_.DosName("");
  }

  // Stage 3, then the status line of stage 4 with the end of time
  // `secondsLeft` from now.
  void StartCall(int64_t secondsLeft) {
    // The routines found in the slots are kept at this point, so a test that wants its own markers
    // kept must set them before StartCall.
    InstallWatchdogs();
    host::NodeRecord node;
    int64_t total = toolkit::SecondsNow() + secondsLeft;
    // Division rounding down, which keeps the seconds in 0 to 86399 for a negative total too: -5
    // gives day -1 and second 86395, while 86400 gives day 1 and second 0. Plain division would
    // give day 0 for -5 and leave a negative number for the unsigned field.
    int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    node.EndOfTimeDate = static_cast<int32_t>(toolkit::TodayNumber() + days);
    node.EndOfTimeSeconds = static_cast<uint32_t>(total - days * 86400);
    uint8_t bytes[host::kNodeRecordSize] = {};
    host::EncodeNodeRecord(node, bytes);
    host::StatusCaller caller;
    caller.UserName = "John Smith";
    host::StatusLine* line = host::StatusLineCreate(bytes, caller, {true, false});
    // A failed ASSERT leaves only StartCall; the calling test goes on.
    ASSERT_NE(line, nullptr);
    InstallStatusRefresh();
    host::StatusLineDraw(*line);
    g_startMs = clock_.MonotonicMs();
  }

  // Waits for a key until a watchdog ends the program; its exit code.
  int WaitUntilExit() {
    // Under test the program's end arrives as an exception, which carries the exit code out of the
    // key wait. A wait that returns normally gives -1, which no test here accepts.
    try {
      console::ReadConsoleKey();
    } catch (const platform::HaltedForTest& halted) {
      return halted.code;
    }
    return -1;
  }

  std::string Log() const { return dir_.ReadFile("ACTIVITY.LOG"); }

  platform::TempDir dir_;
  platform::FakeClock clock_;
  platform::Heap heap_{128 * 1024};
  platform::TestMachine machine_;  // last: undone before the clock and heap go
};

TEST_F(WatchdogTest, TimeWarningAtTwoMinutesOnceThenTimeLimit) {
  // One second above kTimeWarningSeconds, so both sides of the limit get slices: 121 is not warned
  // yet, 120 and below are.
  StartCall(121);
  EXPECT_EQ(WaitUntilExit(), 0);
  ASSERT_FALSE(g_slices.empty());
  bool sawBefore = false, sawAfter = false;
  for (const Slice& s : g_slices) {
    // Each slice follows a check made at the same clock reading.
    EXPECT_EQ(s.warned, s.timeLeft <= kTimeWarningSeconds) << "time left " << s.timeLeft;
    sawBefore |= s.timeLeft > kTimeWarningSeconds;
    sawAfter |= s.timeLeft <= kTimeWarningSeconds;
  }
  EXPECT_TRUE(sawBefore && sawAfter);
  // Some 120 more passes run below the limit, yet the text stands once, because TimeWarned stays
  // set.
  EXPECT_EQ(Count(ScreenText(), kTimeWarningText), 1);
  EXPECT_EQ(Log(), "      * Lanthorn : User time limit exceeded. Returning to BBS.\r\n");
  EXPECT_LE(host::TimeLeft(), 0);
  EXPECT_GE(host::TimeLeft(), -2);
}

TEST_F(WatchdogTest, NoTimeLeftWarnsThenEndsAtTheFirstPass) {
  // The end lies in the past, so the warning and the end both come in one check, which runs before
  // the pass gives up its time slice.
  StartCall(-5);
  EXPECT_EQ(WaitUntilExit(), 0);
  EXPECT_TRUE(g_slices.empty()) << "ended before giving up a time slice";
  std::string screen = ScreenText();
  EXPECT_EQ(Count(screen, kTimeWarningText), 1);
  EXPECT_EQ(Log(), "      * Lanthorn : User time limit exceeded. Returning to BBS.\r\n");
}

TEST_F(WatchdogTest, InactivityWarningAfter240AndTimeOutAfter300Seconds) {
  // An hour left keeps the time limit and its warning out of a run that ends after about 300
  // seconds.
  StartCall(60 * 60);
  EXPECT_EQ(WaitUntilExit(), 0);
  // Stays 0 when no slice saw the warning, and then fails the lower bound below.
  uint64_t firstShown = 0;
  for (const Slice& s : g_slices)
    if (s.idleWarningShown) {
      firstShown = s.elapsed;
      break;
    }
  EXPECT_GE(firstShown, 241u);
  EXPECT_LE(firstShown, 242u);
  EXPECT_EQ(Count(ScreenText(), kIdleWarningText), 1);
  // Read from the clock, not from the last slice, because the clock moves once more after that
  // slice is recorded.
  uint64_t ended = (clock_.MonotonicMs() - g_startMs) / 1000;
  EXPECT_GE(ended, 301u);
  EXPECT_LE(ended, 302u);
  EXPECT_EQ(Log(), "      * Lanthorn : User inactivity time out. Returning to BBS.\r\n");
}

TEST_F(WatchdogTest, InstalledRoutinesKeepAndCallThePreviousOnes) {
  console::SetIdleRoutine(SavedIdleMarker);
  console::SetWarningRoutine(SavedWarningMarker);
  console::SetTimeoutRoutine(SavedTimeoutMarker);
  console::SetCarrierLostRoutine(SavedCarrierMarker);
  StartCall(60 * 60);
  EXPECT_EQ(Watchdogs().SavedIdle, &SavedIdleMarker);
  EXPECT_EQ(Watchdogs().SavedWarning, &SavedWarningMarker);
  EXPECT_EQ(Watchdogs().SavedTimeout, &SavedTimeoutMarker);
  EXPECT_EQ(Watchdogs().SavedCarrier, &SavedCarrierMarker);
  // Setting a routine returns the one it replaces, so each of these lines reads the slot and puts
  // the marker back in one step.
  EXPECT_EQ(console::SetCarrierLostRoutine(SavedCarrierMarker), &CarrierDropped);
  EXPECT_EQ(console::SetTimeoutRoutine(SavedTimeoutMarker), &InactivityTimeOut);

  // The idle chain: the status line's refresh, the time limit check, the
  // time slice, then the routine that was there first.
  console::ConsoleRoutine idle = console::SetIdleRoutine(SavedIdleMarker);
  EXPECT_EQ(idle, &StatusLineIdle);
  EXPECT_EQ(Watchdogs().SavedStatusIdle, &TimeLimitCheck);
  // Five of the 60 minutes go by, so the refresh must draw 55 in columns 75 to 78 of the bottom
  // row.
  clock_.AdvanceSeconds(5 * 60);
  // Called directly, outside a key wait, so exactly one pass runs and leaves one slice and one
  // marker event.
  idle();
  EXPECT_EQ(platform::LocalScreen().RowText(25).substr(74, 4), "55  ");
  EXPECT_EQ((std::vector<std::string>{"slice", "saved idle"}), g_events);

  g_events.clear();
  console::ConsoleRoutine warning = console::SetWarningRoutine(SavedWarningMarker);
  warning();
  EXPECT_EQ((std::vector<std::string>{"saved warning"}), g_events);
  EXPECT_EQ(Count(ScreenText(), kIdleWarningText), 1);
}

}  // namespace
}  // namespace menu
