// The door console's process-wide state: connection settings, readiness,
// the caller's attribute, the standard palette, the four routine slots and
// the input preferences and wait bookkeeping. Owned by the console; tests
// return it to its start with ResetConsoleForTest (console/console.h).
#pragma once
#include <cstdint>

#include "console/console.h"
#include "toolkit/dates.h"

namespace console {

constexpr uint8_t kNormalAttr = 0x07;
constexpr int32_t kDefaultWarningLead = 60;  // seconds before the limit
constexpr int32_t kInactivityLimit = 300;    // seconds without a key

// The standard palette: entry 0 is overwritten by every coded write with
// RemoteAttr; 1 bright white, 2 light cyan, 3 blinking bright white.
constexpr Palette kStandardPalette = {kNormalAttr, 0x0F, 0x0B, 0x8F};

// The routine every slot holds until the start-up code installs its own.
void DoNothing();

struct ConsoleState {
  ConsoleSettings settings;
  bool ConsoleReady = false;
  bool PortOpen = false;
  bool SevenBit = false;
  uint8_t RemoteAttr = kNormalAttr;
  Palette ColourPalette = kStandardPalette;

  ConsoleRoutine CarrierLostRoutine = DoNothing;
  ConsoleRoutine WarningRoutine = DoNothing;
  ConsoleRoutine TimeoutRoutine = DoNothing;
  ConsoleRoutine IdleRoutine = DoNothing;

  bool HotKeys = true;
  bool ErasePrompt = true;

  int32_t WarningLead = kDefaultWarningLead;
  toolkit::DayNumber WaitStartDay = 0;
  toolkit::DaySeconds WaitStartSecs = 0;
  bool Warned = false;
};

ConsoleState& State();

// One pass of a wait: runs `routine`; when that is the do-nothing default
// (no installed routine gives up the time slice), blocks briefly through the
// platform's event wait so that no wait spins. A pending termination signal
// ends the program here.
void RunWaitRoutine(ConsoleRoutine routine);

}  // namespace console
