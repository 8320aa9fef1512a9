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

// Tests: no multitasker, outside any region.
void ResetMultitaskerForTest();

}  // namespace comm
