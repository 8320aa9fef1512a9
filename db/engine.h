// The engine's start and its exit routine.
#pragma once

namespace db {

// Engine start, once at program start: resets the engine's globals (no
// table open, no page buffers, CriticalErrorFlag and SingleUser false),
// StationNumber := -1, registers CloseAllTables as an exit procedure and
// selects the lock method for LockMethod.
void StartEngine();
// Closes every table still open, in the order of opening: a shared table
// with CloseTable, any other with CloseTableFiles. Every table is closed
// even when a close fails; the first failure's code is the result.
bool CloseAllTables();

}  // namespace db
