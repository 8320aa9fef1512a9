// The engine's DOS critical-error handler (INT 24h), for the lock methods
// that want it. A critical error whose extended error class has bit 1 clear
// sets CriticalErrorFlag and makes the failing call fail (the primitive
// that made it then reports 10140); any other goes on to the handler that
// was installed before.
#pragma once
#include "platform/dos/dos.h"

namespace db {

// Extended error classes with bit 1 set (2, 3, 6, 7, 10, 11, 14, 15) are
// passed on.
constexpr uint8_t kPassOnClassBit = 0x02;

// The handler itself: true when it took the error ("fail").
bool EngineCriticalErrorHandler(const platform::ExtendedError& error);
// Saves `previous` (the handler in place before the engine's; none on this
// platform unless a caller says otherwise) and installs the engine's.
// Installing twice keeps the first saved handler.
void InstallCriticalErrorHandler(platform::CriticalErrorHandler previous = nullptr);
// Puts the saved handler back, when the engine's is installed.
void RemoveCriticalErrorHandler();

}  // namespace db
