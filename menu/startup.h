// The start-up spine: the subsystems initialised in their fixed order, then
// StartUp's four stages (host files, call set-up, watchdogs, caller records).
// Every failure is one activity-log line and FatalExit.
#pragma once
#include <functional>

namespace menu {

constexpr const char* kConfigReadError = "Lanthorn ERROR: Could not read \"Configwc.bbs\"";
constexpr const char* kCallerInfoReadError = "Lanthorn ERROR: Could not read \"Callinfo.bbs\"";

// Registers a routine that every end of the program runs, the most recently
// registered first.
void ShutdownAction(std::function<void()> action);

// The termination signals caught (SIGHUP, SIGTERM, SIGINT: an event line in
// the log, then exit code 0); then date and time utilities, database engine,
// screen kit, ANSI interpreter, multitasker, serial driver, door console,
// shared record files, start-up directory.
void InitialiseSubsystems();

// Stage 1: ConfigRecord, then CallerInfo.
void LoadHostFiles();

// The four stages; returns only when all succeeded.
void StartUp();

}  // namespace menu
