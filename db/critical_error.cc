/*
 * Claims DOS critical errors for the engine by raising a flag that CheckCriticalError later
 * consumes, while NetGlobals() keeps the earlier handler for errors passed on and for removal.
 */
#include "db/critical_error.h"

#include "db/engine_globals.h"
#include "db/net_logon.h"

namespace db {

bool EngineCriticalErrorHandler(const platform::ExtendedError& error) {
  // No extended information (code 0) counts as a failed 59h call: pass on.
  if (error.code == platform::kDosOk || (error.errorClass & kPassOnClassBit) != 0) {
    const platform::CriticalErrorHandler& saved = NetGlobals().SavedHandler;
    return saved ? saved(error) : false;
  }
  Engine().CriticalErrorFlag = true;
  return true;
}

void InstallCriticalErrorHandler(platform::CriticalErrorHandler previous) {
  NetState& net = NetGlobals();
  // A second install would otherwise replace the first saved handler with its own argument, and
  // removal would then restore that one.
  if (net.HandlerInstalled) return;
  net.SavedHandler = std::move(previous);
  net.HandlerInstalled = true;
  platform::Dos().SetCriticalErrorHandler(EngineCriticalErrorHandler);
}

void RemoveCriticalErrorHandler() {
  NetState& net = NetGlobals();
  if (!net.HandlerInstalled) return;
  net.HandlerInstalled = false;
  platform::Dos().SetCriticalErrorHandler(net.SavedHandler);
  net.SavedHandler = nullptr;
}

}  // namespace db
