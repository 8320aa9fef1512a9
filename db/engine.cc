/*
 * Starts the engine's shared state and arranges for tables still open at program exit to be
 * closed.
 */
#include "db/engine.h"

#include "db/db_status.h"
#include "db/engine_globals.h"
#include "db/lock_method.h"
#include "db/net_logon.h"
#include "db/shared_table.h"
#include "db/table.h"
#include "platform/process/exit.h"

namespace db {

void StartEngine() {
  ResetEngineGlobals();
  // Set separately because ResetEngineGlobals leaves the station number as it was.
  StationNumber() = kStationBeforeLogOn;
  platform::AddExitProc([] { CloseAllTables(); });
  SelectLockMethod();
}

bool CloseAllTables() {
  ClearDbStatus();
  int16_t firstFailure = kDbOk;
  RegistryEntry* entry = FirstRegistryEntry();
  while (entry) {
    // Closing removes the entry: take the next one first.
    RegistryEntry* next = entry->next;
    Table* table = entry->table;
    if (table->Share)
      CloseTable(table);
    else
      CloseTableFiles(table);
    // Only the first failure is kept; later closes still run but cannot replace its code.
    if (firstFailure == kDbOk && DbStatus().DbErrorCode != kDbOk)
      firstFailure = DbStatus().DbErrorCode;
    entry = next;
  }
  if (firstFailure == kDbOk) {
    ClearDbStatus();
    return true;
  }
  SetDbError(firstFailure);
  return false;
}

}  // namespace db
