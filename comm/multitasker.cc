// Multitasker services: installation check, pause, critical regions.
#include "comm/multitasker.h"

#include "platform/exit.h"
#include "platform/multitasker_api.h"

namespace comm {

namespace {

// The installation check: set date with CX:DX = "DESQ".
constexpr uint16_t kCheckAx = 0x2B01;
constexpr uint16_t kCheckCx = 0x4445;
constexpr uint16_t kCheckDx = 0x5351;

// Multitasker state. Owned by this file; main line only (the serial
// handler never calls these services).
struct MultitaskerState {
  bool MultitaskerPresent = false;
  bool OutsideCriticalRegion = true;
};

MultitaskerState& State() {
  static MultitaskerState state;
  return state;
}

// The call on the multitasker's own stack.
void MultitaskerApiCall(uint16_t function) {
  platform::MultitaskerApi& api = platform::Multitasker();
  api.Int15(platform::kMtSwitchToOwnStack);
  api.Int15(function);
  api.Int15(platform::kMtSwitchBackStack);
}

}  // namespace

void InitMultitasker() {
  platform::AddExitProc(EndCriticalRegion);
  MultitaskerState& s = State();
  s.OutsideCriticalRegion = true;
  s.MultitaskerPresent =
      platform::Multitasker().DosSetDate(kCheckAx, kCheckCx, kCheckDx) != platform::kDosInvalidDate;
}

bool MultitaskerPresent() { return State().MultitaskerPresent; }

bool OutsideCriticalRegion() { return State().OutsideCriticalRegion; }

void GiveUpTimeSlice() {
  MultitaskerState& s = State();
  if (s.MultitaskerPresent && s.OutsideCriticalRegion) MultitaskerApiCall(platform::kMtPause);
}

void BeginCriticalRegion() {
  MultitaskerState& s = State();
  if (s.MultitaskerPresent && s.OutsideCriticalRegion)
    MultitaskerApiCall(platform::kMtBeginCritical);
  s.OutsideCriticalRegion = false;
}

void EndCriticalRegion() {
  MultitaskerState& s = State();
  if (s.MultitaskerPresent && !s.OutsideCriticalRegion)
    MultitaskerApiCall(platform::kMtEndCritical);
  s.OutsideCriticalRegion = true;
}

void ResetMultitaskerForTest() { State() = MultitaskerState(); }

}  // namespace comm
