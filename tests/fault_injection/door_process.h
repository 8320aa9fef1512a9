// The whole door (start-up, call, menu choice) run in a forked process of
// the test, against a sample node directory, with every DOS call passing
// through fault-injecting services and a ledger of open files and locks.
// The child ends the way the door ends (Halt), so nothing it changes in
// the process's state reaches the next run.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos_errors.h"

namespace faults {

// The caller's answer at the menu and the exit code it gives.
constexpr char kChoice = 'Q';
constexpr int kChoiceExitCode = kChoice - 64;

struct DoorRun {
  bool exited = false;      // ended by exit, not by a signal
  int exitCode = -1;
  int signal = 0;
  int dosCalls = -1;        // DOS calls made, counted by the child
  int locksHeld = -1;       // byte ranges still locked when the exit chain ended
  bool faultHit = false;    // the injected fault was reached
};

// A child still running after this long is hung: it is ended by SIGALRM.
constexpr unsigned kChildLimitSeconds = 30;

// Runs the door in the current directory. `failCall` 0: no fault;
// otherwise that DOS call (counting from 1) fails with `error`, and with
// `persistent` every call after it too (a drive gone for good).
// A key the caller types once `after` has arrived (after the previous
// scripted key was typed).
struct ScriptedKey {
  const char* after;
  char key;
};

// The caller types the scripted keys, then the choice at every wait.
DoorRun RunDoor(int failCall, platform::DosError error, bool persistent = false,
                const std::vector<ScriptedKey>& keys = {});

// Every file below `dir` (Linux path), by relative name.
std::map<std::string, std::string> Snapshot(const std::string& dir);

}  // namespace faults
