/*
 * Holds the one EngineGlobals, built on first use, and resets part of it.
 */
#include "db/engine_globals.h"

namespace db {

EngineGlobals& Engine() {
  static EngineGlobals globals;
  return globals;
}

void ResetEngineGlobals() {
  EngineGlobals& g = Engine();
  ResetPageCache();
  g.OpenTables = nullptr;
  g.CriticalErrorFlag = false;
  g.Net.SingleUser = false;
}

}  // namespace db
