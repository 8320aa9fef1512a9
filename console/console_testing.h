// The console's state on a test machine (with the serial driver and the
// screen kit under it): reset when added and again when the machine goes.
#pragma once
#include "comm/com_testing.h"
#include "console/console.h"
#include "platform/testing/test_machine.h"
#include "toolkit/crt.h"

namespace console {

inline void AddConsoleResets(platform::TestMachine& machine) {
  comm::AddComDriverResets(machine);
  machine.AddReset(toolkit::ResetCrtForTest);
  machine.AddReset(ResetConsoleForTest);
}

}  // namespace console
