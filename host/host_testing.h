// The host files' state on a test machine (configuration, caller
// information, shared files): reset when added and again when it goes.
#pragma once
#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/shared_file.h"
#include "platform/testing/test_machine.h"

namespace host {

inline void AddHostFileResets(platform::TestMachine& machine) {
  machine.AddReset(ResetConfigForTest);
  machine.AddReset(ResetCallerInfoForTest);
  machine.AddReset(ResetSharedFilesForTest);
}

}  // namespace host
