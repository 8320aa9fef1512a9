// Multitasker services: installation check, pause, critical regions.
#include "comm/multitasker.h"

#include <typeinfo>

#include "platform/process/exit.h"
#include "platform/pc/multitasker_api.h"

namespace comm {

namespace {

// The installation check: set date with CX:DX = "DESQ".
constexpr uint16_t kCheckAx = 0x2B01;
constexpr uint16_t kCheckCx = 0x4445;
constexpr uint16_t kCheckDx = 0x5351;

// Multitasker state. Owned by this file (the critical region's part is
// read inline by the serial driver); main line only (the serial handler
// never calls these services). Constant initialised: the driver's critical
// section reaches it without a guard.
struct MultitaskerState {
  bool MultitaskerPresent = false;
};

constinit MultitaskerState g_state;

MultitaskerState& State() { return g_state; }
CriticalRegionState& Region() { return g_criticalRegion; }

// The call on the multitasker's own stack.
void MultitaskerApiCall(uint16_t function) {
  platform::MultitaskerApi& api = platform::Multitasker();
  api.Int15(platform::kMtSwitchToOwnStack);
  api.Int15(function);
  api.Int15(platform::kMtSwitchBackStack);
}

// Linux's begin and end critical region do nothing: the serial handler, the
// only other context, is delivered on the main line. They are called for any
// other multitasker (the recording one of the tests) and skipped for Linux,
// where they would cost six virtual calls per driver critical section.
bool NeedsRegionCalls(platform::MultitaskerApi& api) {
  return typeid(api) != typeid(platform::LinuxMultitasker);
}

}  // namespace

constinit CriticalRegionState g_criticalRegion;

void InitMultitasker() {
  platform::AddExitProc(EndCriticalRegion);
  MultitaskerState& s = State();
  Region().OutsideCriticalRegion = true;
  platform::MultitaskerApi& api = platform::Multitasker();
  s.MultitaskerPresent = api.DosSetDate(kCheckAx, kCheckCx, kCheckDx) != platform::kDosInvalidDate;
  Region().RegionCalls = s.MultitaskerPresent && NeedsRegionCalls(api);
}

bool MultitaskerPresent() { return State().MultitaskerPresent; }

bool OutsideCriticalRegion() { return Region().OutsideCriticalRegion; }

void GiveUpTimeSlice() {
  MultitaskerState& s = State();
  if (s.MultitaskerPresent && Region().OutsideCriticalRegion)
    MultitaskerApiCall(platform::kMtPause);
}

void BeginCriticalRegion() {
  CriticalRegionState& r = Region();
  if (r.RegionCalls && r.OutsideCriticalRegion) MultitaskerApiCall(platform::kMtBeginCritical);
  r.OutsideCriticalRegion = false;
}

void EndCriticalRegion() {
  CriticalRegionState& r = Region();
  if (r.RegionCalls && !r.OutsideCriticalRegion) MultitaskerApiCall(platform::kMtEndCritical);
  r.OutsideCriticalRegion = true;
}

void ResetMultitaskerForTest() {
  State() = MultitaskerState();
  Region() = CriticalRegionState();
}

}  // namespace comm
