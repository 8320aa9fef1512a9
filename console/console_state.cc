#include "console/console_state.h"

#include "console/ansi_interpreter.h"
#include "platform/events.h"
#include "platform/exit.h"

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

ConsoleRoutine SetCarrierLostRoutine(ConsoleRoutine routine) {
  ConsoleRoutine previous = g_console.CarrierLostRoutine;
  g_console.CarrierLostRoutine = routine ? routine : DoNothing;
  return previous;
}

ConsoleRoutine SetWarningRoutine(ConsoleRoutine routine) {
  ConsoleRoutine previous = g_console.WarningRoutine;
  g_console.WarningRoutine = routine ? routine : DoNothing;
  return previous;
}

ConsoleRoutine SetTimeoutRoutine(ConsoleRoutine routine) {
  ConsoleRoutine previous = g_console.TimeoutRoutine;
  g_console.TimeoutRoutine = routine ? routine : DoNothing;
  return previous;
}

ConsoleRoutine SetIdleRoutine(ConsoleRoutine routine) {
  ConsoleRoutine previous = g_console.IdleRoutine;
  g_console.IdleRoutine = routine ? routine : DoNothing;
  return previous;
}

void ResetConsoleForTest() {
  g_console = ConsoleState{};
  ResetInterpreterForTest();
}

}  // namespace console
