#include "console/console_state.h"

#include "console/ansi_interpreter.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"

namespace console {
namespace {

// Longest block of a wait pass with the default routine: a key, a byte from
// the line, room in the transmit ring or a signal ends it sooner.
constexpr int kDefaultWaitTickMs = 100;

ConsoleState g_console;

}  // namespace

void DoNothing() {}

ConsoleState& State() { return g_console; }

void RunWaitRoutine(ConsoleRoutine routine) {
  routine();
  if (routine == DoNothing) platform::WaitForEvents(kDefaultWaitTickMs);
  platform::CheckTerminationSignal();
}

ConsoleSettings& Settings() { return g_console.settings; }
bool ConsoleReady() { return g_console.ConsoleReady; }
bool PortOpen() { return g_console.PortOpen; }
uint8_t RemoteAttr() { return g_console.RemoteAttr; }
Palette& ColourPalette() { return g_console.ColourPalette; }
void SetHotKeys(bool on) { g_console.HotKeys = on; }
void SetErasePrompt(bool on) { g_console.ErasePrompt = on; }

namespace {

// Puts `routine` (DoNothing for none) in `slot`; returns what was there.
ConsoleRoutine Exchange(ConsoleRoutine& slot, ConsoleRoutine routine) {
  ConsoleRoutine previous = slot;
  slot = routine ? routine : DoNothing;
  return previous;
}

}  // namespace

ConsoleRoutine SetCarrierLostRoutine(ConsoleRoutine routine) {
  return Exchange(g_console.CarrierLostRoutine, routine);
}
ConsoleRoutine SetWarningRoutine(ConsoleRoutine routine) {
  return Exchange(g_console.WarningRoutine, routine);
}
ConsoleRoutine SetTimeoutRoutine(ConsoleRoutine routine) {
  return Exchange(g_console.TimeoutRoutine, routine);
}
ConsoleRoutine SetIdleRoutine(ConsoleRoutine routine) {
  return Exchange(g_console.IdleRoutine, routine);
}

void ResetConsoleForTest() {
  g_console = ConsoleState{};
  ResetInterpreterForTest();
}

}  // namespace console
