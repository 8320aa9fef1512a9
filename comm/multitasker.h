// Multitasker services: give up the time slice while waiting, and keep task
// switching off while the serial driver works on state its handler shares.
#pragma once

namespace comm {

void InitMultitasker();  // installation check, exit procedure
bool MultitaskerPresent();
void GiveUpTimeSlice();
void BeginCriticalRegion();
void EndCriticalRegion();
bool OutsideCriticalRegion();

// The critical region as the serial driver's critical section enters it,
// inline: on Linux nothing is called.
struct CriticalRegionState {
  bool OutsideCriticalRegion = true;
  // The critical region calls are made (decided at the installation check).
  bool RegionCalls = false;
};
extern constinit CriticalRegionState g_criticalRegion;
inline void EnterCriticalRegion() {
  if (g_criticalRegion.RegionCalls) {
    BeginCriticalRegion();
    return;
  }
  g_criticalRegion.OutsideCriticalRegion = false;
}
inline void LeaveCriticalRegion() {
  if (g_criticalRegion.RegionCalls) {
    EndCriticalRegion();
    return;
  }
  g_criticalRegion.OutsideCriticalRegion = true;
}

// Tests: no multitasker, outside any region.
void ResetMultitaskerForTest();

}  // namespace comm
