// Network log-on: the lock method, this node's station number and the
// number of stations the dialog files provide for.
//
// Process-wide state of the network layer, owned by the engine: engine
// start sets StationNumber to -1 and selects the method; the menu driver
// sets LockMethod and StationNumber (the configured node number) before
// NetLogOn; NetLogOn settles the rest. SingleUser lives with the engine's
// globals (it is reset with them).
#pragma once
#include <cstdint>

#include "platform/dos.h"

namespace db {

struct LockMethodEntry;

constexpr int16_t kStationBeforeLogOn = -1;
constexpr int16_t kMaxStationNumber = 250;

struct NetState {
  uint8_t LockMethod = 0;        // 0 to 255
  int16_t StationNumber = kStationBeforeLogOn;
  int16_t MaxStations = 0;       // at most 250; 0 when single-user
  bool NetworkActive = false;    // NetLogOn ran networked
  bool HandlerWanted = false;    // the method asks for the critical-error handler
  bool HandlerInstalled = false;
  platform::CriticalErrorHandler SavedHandler;  // what was there before ours
  const LockMethodEntry* Method = nullptr;      // bound by SelectLockMethod
};

NetState& NetGlobals();
// Tests: everything back to its state at program start.
void ResetNetGlobals();

inline uint8_t& LockMethod() { return NetGlobals().LockMethod; }
inline int16_t& StationNumber() { return NetGlobals().StationNumber; }
inline int16_t MaxStations() { return NetGlobals().MaxStations; }
inline bool NetworkActive() { return NetGlobals().NetworkActive; }
bool SingleUser();

// Resets the engine's globals, selects the method from LockMethod and, when
// networked, takes the station number and the station count from the
// method's sources and installs the critical-error handler where the method
// wants it. A station number of 0 or above 250: 10310.
bool NetLogOn(bool networked);
// Puts back the critical-error handler that was there before the engine's.
void NetLogOff();

}  // namespace db
