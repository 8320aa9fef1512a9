// Standard error as the sysop's last channel, for what the program could not
// put where it belongs (an activity-log line that could not be appended).
// Nothing is written there while a serial port is wired to stdio: standard
// output and error are then the caller's stream (a BBS may have joined
// them). While the local screen is drawn on the terminal that standard error
// shows, reports wait until the terminal is restored.
#pragma once
#include <string>

#include "platform/process/journal.h"

namespace platform {

// True when one of LANTHORN_COM1 .. LANTHORN_COM4 is `stdio`.
bool SerialLineOnStandardStreams();

// Writes `line` and a line end to standard error now, later (held), or not
// at all (the standard streams carry the caller's line); into the journal
// with its priority.
void ReportOnStandardError(const std::string& line, Priority priority);

// The local terminal: reports wait from Hold until Release writes them.
void HoldStandardErrorReports();
void ReleaseStandardErrorReports();
// Writes what waits, at once; async-signal-safe (a fatal signal's handler
// calls it once the terminal is given back, so nothing held is lost).
void WriteHeldReportsNow();

// Tests: forgets held reports and the hold.
void ResetStandardErrorForTest();

}  // namespace platform
