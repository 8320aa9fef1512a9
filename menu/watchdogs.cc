/*
 * Warns or ends a call that runs out of time, sits idle or loses its carrier. The console calls
 * these routines from its slots; installing them saves the routines found there in g_watchdogs,
 * and the idle and warning routines pass control on to the saved ones. The time-out and carrier
 * routines log a line and end the program, so what they replaced is not called.
 */
#include "menu/watchdogs.h"

#include "comm/multitasker.h"
#include "host/status_line.h"
#include "menu/activity_log.h"
#include "menu/stages.h"

namespace menu {
namespace {

constexpr const char* kTimeBells = "\x07\x07\x07";
constexpr const char* kTimeWarning =
    "\x03" "CAUTION!!!\x03 Your time limit is about to expire!  Please log off.";
constexpr const char* kInactivityWarning =
    "\x07\x07\x07" "CAUTION!!! You will be logged off if you do not continue within 60 seconds!";
constexpr const char* kTimeLimitLog = "Lanthorn : User time limit exceeded. Returning to BBS.";
constexpr const char* kInactivityLog = "Lanthorn : User inactivity time out. Returning to BBS.";
constexpr const char* kCarrierLog = "Lanthorn : User droped carrier. Returning to BBS.";

WatchdogState g_watchdogs;

void RunSaved(console::ConsoleRoutine routine) {
  if (routine != nullptr) routine();
}

}  // namespace

WatchdogState& Watchdogs() { return g_watchdogs; }
void ResetWatchdogsForTest() { g_watchdogs = WatchdogState{}; }

void StatusLineIdle() {
  host::StatusRefresh();
  RunSaved(g_watchdogs.SavedStatusIdle);
}

void TimeLimitCheck() {
  // Tested before the limit, so a call that starts with no time left gets the warning and the end
  // in the same pass.
  if (!g_watchdogs.TimeWarned && host::TimeLeft() <= kTimeWarningSeconds) {
    console::WriteLine(kTimeBells);
    console::WriteCodedLine(kTimeWarning, console::ColourPalette());
    g_watchdogs.TimeWarned = true;
  }
  if (host::TimeLeft() <= 0) {
    LogActivity(kTimeLimitLog);
    FatalExit();
  }
  if (comm::MultitaskerPresent()) comm::GiveUpTimeSlice();
  RunSaved(g_watchdogs.SavedIdle);
}

void InactivityWarning() {
  console::WriteLine("");
  console::WriteLine(kInactivityWarning);
  RunSaved(g_watchdogs.SavedWarning);
}

void InactivityTimeOut() {
  LogActivity(kInactivityLog);
  FatalExit();
}

void CarrierDropped() {
  LogActivity(kCarrierLog);
  FatalExit();
}

void InstallWatchdogs() {
  // To be run once per call: a second run would save a routine that leads back to TimeLimitCheck,
  // and the idle chain would never end.
  g_watchdogs.SavedIdle = console::SetIdleRoutine(TimeLimitCheck);
  g_watchdogs.SavedTimeout = console::SetTimeoutRoutine(InactivityTimeOut);
  g_watchdogs.SavedWarning = console::SetWarningRoutine(InactivityWarning);
  g_watchdogs.SavedCarrier = console::SetCarrierLostRoutine(CarrierDropped);
}

void InstallStatusRefresh() {
  // Has to follow InstallWatchdogs; the other way round, TimeLimitCheck would run in front of the
  // refresh.
  g_watchdogs.SavedStatusIdle = console::SetIdleRoutine(StatusLineIdle);
}

}  // namespace menu
