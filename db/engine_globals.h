// The record engine's process-wide state, in one place. Owner: the engine
// (engine start and NetLogOn reset it through ResetEngineGlobals). Used on
// the main line only; the critical-error handler only sets
// CriticalErrorFlag.
#pragma once
#include "db/db_status.h"
#include "db/page_cache.h"
#include "db/table.h"

namespace db {

struct EngineGlobals {
  DbStatusPair Status;
  bool CriticalErrorFlag = false;
  bool SingleUser = false;              // set by NetLogOn
  RegistryEntry* OpenTables = nullptr;  // the open-table registry, in order
  PageRing Ring;                        // the page cache
};

EngineGlobals& Engine();

// Engine start, step 1: no table registered, page cache emptied (its
// buffers go back to the heap), CriticalErrorFlag and SingleUser false.
// Tables still open are forgotten, not closed: close them first.
void ResetEngineGlobals();

}  // namespace db
