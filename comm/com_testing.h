// The serial driver's and the multitasker services' state on a test
// machine: reset when added and again when the machine goes.
#pragma once
#include "comm/com_port.h"
#include "comm/multitasker.h"
#include "platform/testing/test_machine.h"

namespace comm {

inline void AddComDriverResets(platform::TestMachine& machine) {
  machine.AddReset(ResetComDriverForTest);
  machine.AddReset(ResetMultitaskerForTest);
}

}  // namespace comm
