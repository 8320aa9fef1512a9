// The call watchdogs: the routines the menu driver puts into the door
// console's four slots (stage 3 of StartUp, InstallWatchdogs in stages.h).
// An idle pass runs StatusRefresh -> TimeLimitCheck -> the time slice given
// up -> the routine that was in the idle slot before; the status line's
// refresh goes in front once stage 4 has created the line
// (InstallStatusRefresh in stages.h).
#pragma once
#include "console/console.h"

namespace menu {

constexpr int32_t kTimeWarningSeconds = 120;

// Process-wide state of the watchdogs, owned by this unit.
struct WatchdogState {
  bool TimeWarned = false;  // set when the time-limit warning was shown; never cleared
  console::ConsoleRoutine SavedIdle = nullptr;
  console::ConsoleRoutine SavedTimeout = nullptr;
  console::ConsoleRoutine SavedWarning = nullptr;
  console::ConsoleRoutine SavedCarrier = nullptr;
  console::ConsoleRoutine SavedStatusIdle = nullptr;  // kept by StatusLineIdle
};
WatchdogState& Watchdogs();
void ResetWatchdogsForTest();

// The status line's time left redrawn, then the idle routine it kept.
void StatusLineIdle();
void TimeLimitCheck();
void InactivityWarning();
[[noreturn]] void InactivityTimeOut();
[[noreturn]] void CarrierDropped();

}  // namespace menu
