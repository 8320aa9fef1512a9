// The stages of StartUp that live in their own files, and what the menu loop
// takes from them.
#pragma once
#include <cstdint>

namespace menu {

// Stage 3: the watchdog routines into the console's routine slots.
void InstallWatchdogs();

// Stage 4, once the status line exists: its time-left refresh in front of
// the idle routines, keeping the one that was there.
void InstallStatusRefresh();

// Stage 4: database set-up, the caller's UserRecord and this node's
// NodeRecord, the status line drawn, the caller's input preferences set.
void ReadCallerRecords();

// The caller's screen length (UserRecord byte 199), read by stage 4.
uint8_t CallerScreenLength();

}  // namespace menu
