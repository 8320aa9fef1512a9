/*
 * Starts and ends the engine's session. NetLogOn clears the status, resets the globals, picks the
 * lock method and only then asks that method for station data; NetLogOff takes away just the
 * critical-error handler.
 */
#include "db/net_logon.h"

#include "db/critical_error.h"
#include "db/db_status.h"
#include "db/engine_globals.h"
#include "db/lock_method.h"
#include "platform/netshell/netshell.h"

namespace db {

namespace {
constexpr uint8_t kNetWareErrorMode = 0x00;  // DL of INT 21h AH=DDh
}  // namespace

NetState& NetGlobals() { return Engine().Net; }

void ResetNetGlobals() {
  RemoveCriticalErrorHandler();
  NetGlobals() = NetState();
}

bool NetLogOn(bool networked) {
  ClearDbStatus();
  ResetEngineGlobals();
  SelectLockMethod();
  NetState& net = NetGlobals();
  bool ok = true;
  if (!networked) {
    net.NetworkActive = false;
    net.StationNumber = 0;
    net.MaxStations = 0;
  } else {
    net.NetworkActive = true;
    net.StationNumber = net.Method->Station();
    // 250 passes and 251 fails; a bad number skips the station count, the handler and the error
    // mode.
    if (net.StationNumber == 0 || net.StationNumber > kMaxStationNumber) {
      ok = false;
    } else {
      int16_t stations = net.Method->Stations();
      // A count above the default maximum is cut down to it.
      net.MaxStations = stations > kDefaultMaxStations ? kDefaultMaxStations : stations;
      if (net.HandlerWanted) InstallCriticalErrorHandler();
      if (net.Method->NetWareErrorMode) platform::Net().SetErrorMode(kNetWareErrorMode);
    }
  }
  net.SingleUser = !networked;
  if (!ok) SetDbError(kDbBadStation);
  return ok;
}

void NetLogOff() { RemoveCriticalErrorHandler(); }

}  // namespace db
