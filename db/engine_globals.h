// The record engine's process-wide state, in one place. Owner: the engine
// (engine start and NetLogOn reset it through ResetEngineGlobals). Used on
// the main line only; the critical-error handler only sets
// CriticalErrorFlag.
#pragma once
#include <cstdint>

#include "db/db_status.h"
#include "db/page_cache.h"
#include "db/table.h"
#include "platform/dos/dos.h"

namespace db {

struct LockMethodEntry;

constexpr int16_t kStationBeforeLogOn = -1;

// The network layer's state: engine start sets StationNumber to -1 and
// selects the method; the menu driver sets LockMethod and StationNumber (the
// configured node number) before NetLogOn; NetLogOn settles the rest.
struct NetState {
  uint8_t LockMethod = 0;        // 0 to 255
  int16_t StationNumber = kStationBeforeLogOn;
  int16_t MaxStations = 0;       // at most 250; 0 when single-user
  bool NetworkActive = false;    // NetLogOn ran networked
  bool SingleUser = false;       // NetLogOn ran not networked; reset with the engine
  bool HandlerWanted = false;    // the method asks for the critical-error handler
  bool HandlerInstalled = false;
  platform::CriticalErrorHandler SavedHandler;  // what was there before ours
  const LockMethodEntry* Method = nullptr;      // bound by SelectLockMethod
};

struct EngineGlobals {
  DbStatusPair Status;
  bool CriticalErrorFlag = false;
  RegistryEntry* OpenTables = nullptr;  // the open-table registry, in order
  PageRing Ring;                        // the page cache
  NetState Net;
};

EngineGlobals& Engine();

// Engine start, step 1: no table registered, page cache emptied (its
// buffers go back to the heap), CriticalErrorFlag and SingleUser false; the
// rest of the network state stays.
// Tables still open are forgotten, not closed: close them first.
void ResetEngineGlobals();

}  // namespace db
