// Network log-on: the lock method, this node's station number and the
// number of stations the dialog files provide for.
//
// The network state (NetState) lives with the engine's globals
// (engine_globals.h).
#pragma once
#include <cstdint>

#include "db/engine_globals.h"

namespace db {

constexpr int16_t kMaxStationNumber = 250;

// The engine's network state (Engine().Net).
NetState& NetGlobals();
// Tests: the network state back to its state at program start.
void ResetNetGlobals();

inline uint8_t& LockMethod() { return NetGlobals().LockMethod; }
inline int16_t& StationNumber() { return NetGlobals().StationNumber; }
inline int16_t MaxStations() { return NetGlobals().MaxStations; }
inline bool NetworkActive() { return NetGlobals().NetworkActive; }
inline bool SingleUser() { return NetGlobals().SingleUser; }

// Resets the engine's globals, selects the method from LockMethod and, when
// networked, takes the station number and the station count from the
// method's sources and installs the critical-error handler where the method
// wants it. A station number of 0 or above 250: 10310.
bool NetLogOn(bool networked);
// Puts back the critical-error handler that was there before the engine's.
void NetLogOff();

}  // namespace db
