// Console input: keys from the local keyboard and the caller's line, the
// waits that drive the watchdog routines, and the prompts.
#include <string>

#include "comm/com_driver.h"
#include "console/console.h"
#include "console/console_state.h"
#include "toolkit/crt.h"
#include "toolkit/dates.h"

namespace console {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kBs = 8;
constexpr uint8_t kSevenBitMask = 0x7F;
constexpr std::string_view kEraseOne = "\b \b";

constexpr std::string_view kPressEnterPrompt = "Press [\x01" "ENTER\x01] to continue...";
constexpr std::string_view kMorePromptText =
    "\x03- More - \x03[\x01" "C\x01]ontinue, [\x01S\x01]top, [\x01N\x01]onStop: ";

uint8_t UpperLetter(uint8_t k) { return (k >= 'a' && k <= 'z') ? static_cast<uint8_t>(k - 'a' + 'A') : k; }

// Seconds since the current key read began (the days part is ignored).
int32_t SecondsWaited(const ConsoleState& s) {
  const toolkit::Elapsed e =
      toolkit::ElapsedBetween(toolkit::TodayNumber(), toolkit::SecondsNow(), s.WaitStartDay, s.WaitStartSecs);
  return e.seconds;
}

// The inactivity check of one pass: true once the limit has passed; gives
// the warning once per key read before that.
bool InactivityLimitPassed(ConsoleState& s) {
  const int32_t waited = SecondsWaited(s);
  if (waited > kInactivityLimit) return true;
  if (waited > kInactivityLimit - s.WarningLead && !s.Warned) {
    s.WarningRoutine();
    s.Warned = true;
  }
  return false;
}

}  // namespace

bool KeyWaiting() {
  const ConsoleState& s = State();
  if (!s.ConsoleReady) return false;
  if (toolkit::LocalKeyWaiting()) return true;
  if (s.settings.LocalMode) return false;
  return comm::ComRxCount(s.settings.PortNumber) > 0;
}

bool CarrierLost() {
  const ConsoleState& s = State();
  if (!s.ConsoleReady || !s.PortOpen || s.settings.LocalMode) return false;
  return (comm::ComModemStatus(s.settings.PortNumber) & comm::kMsrCarrier) == 0;
}

void CheckCarrier() {
  if (CarrierLost()) State().CarrierLostRoutine();
}

uint8_t ReadConsoleKey() {
  ConsoleState& s = State();
  if (!s.ConsoleReady) return 0;
  s.WaitStartDay = toolkit::TodayNumber();
  s.WaitStartSecs = toolkit::SecondsNow();
  s.Warned = false;
  CheckCarrier();
  while (!KeyWaiting()) {
    if (CarrierLost()) {
      RunWaitRoutine(s.CarrierLostRoutine);
    } else if (InactivityLimitPassed(s)) {
      RunWaitRoutine(s.TimeoutRoutine);
    } else {
      RunWaitRoutine(s.IdleRoutine);
    }
  }
  if (toolkit::LocalKeyWaiting()) return toolkit::ReadLocalKey();
  uint8_t key = 0;
  comm::ComGetChar(s.settings.PortNumber, &key);
  if (s.SevenBit) key &= kSevenBitMask;
  return key;
}

bool OutputDrained() {
  const ConsoleState& s = State();
  if (s.settings.LocalMode || !s.PortOpen) return true;
  // A port the driver no longer has open holds nothing to wait for.
  return comm::ComTxCount(s.settings.PortNumber) <= 0;
}

void WaitOutputDrained() {
  ConsoleState& s = State();
  for (;;) {
    CheckCarrier();
    if (!OutputDrained()) RunWaitRoutine(s.IdleRoutine);
    if (s.settings.LocalMode || OutputDrained()) return;
    if (toolkit::LocalKeyWaiting()) return;
  }
}

uint8_t AskKey(std::string_view prompt, const KeySet& allowed, Palette& palette, bool flushFirst) {
  ConsoleState& s = State();
  // Without a ready console no key can ever come; the question is not asked.
  if (!s.ConsoleReady) return 0;
  if (flushFirst) {
    while (KeyWaiting()) ReadConsoleKey();
  }
  WriteCoded(prompt, palette);
  const int n = toolkit::VisibleLength(prompt);

  uint8_t k = 0;
  for (bool accepted = false; !accepted;) {
    do {
      k = UpperLetter(ReadConsoleKey());
    } while (!allowed[k]);
    if (k != kCr && k != kLf) WriteText(std::string(1, static_cast<char>(k)));
    if (s.HotKeys || (allowed[kCr] && k == kCr)) break;
    for (;;) {
      const uint8_t c = ReadConsoleKey();
      if (c == kCr) {
        accepted = true;
        break;
      }
      if (c == kBs) {
        WriteText(kEraseOne);
        break;
      }
    }
  }

  if (s.ErasePrompt) {
    std::string erase;
    for (int i = 0; i <= n; ++i) erase.append(kEraseOne);
    WriteText(erase);
  } else {
    WriteLine("");
  }
  return k;
}

void PressEnter() {
  while (KeyWaiting()) ReadConsoleKey();
  WriteLine(" ");
  KeySet enter;
  enter.set(kCr);
  AskKey(kPressEnterPrompt, enter, ColourPalette(), true);
}

uint8_t MorePrompt() {
  KeySet keys;
  for (uint8_t k : {kCr, uint8_t{'C'}, uint8_t{'N'}, uint8_t{'S'}}) keys.set(k);
  const uint8_t answer = AskKey(kMorePromptText, keys, ColourPalette(), true);
  return answer == kCr ? 'C' : answer;
}

}  // namespace console
