// Terminals whose modes the program has changed (the sysop's terminal, a
// tty carrying the line). Each is held with the modes to give back; they are
// given back on every exit the process can catch, and while it is stopped:
//   - a signal whose default ends the process (SIGQUIT, SIGABRT, SIGSEGV,
//     SIGUSR1 ...) gives every held terminal back, then ends the process by
//     that same signal, so the exit status still shows it;
//   - SIGTSTP gives back the terminals held `whileStopped`, then stops;
//   - on SIGCONT the main line, at its next wait, puts the program's own
//     modes back where the terminal is its to set (a foreground job, or a
//     tty that is not the controlling terminal) and calls the continue
//     handler (the local screen is drawn anew there).
// Signals ignored when the program started stay ignored.
#pragma once
#include <termios.h>

#include <cstddef>

namespace platform {

// Holds `fd` with the modes to give back; `leave` (static, may be null) is
// written to it just before. Returns a hold number, or -1 when every slot is
// taken (the terminal is then only restored on the orderly way out).
int HoldTtyModes(int fd, const termios& saved, bool whileStopped, const char* leave = nullptr,
                 size_t leaveSize = 0);
// The owner has given the modes back itself (or the descriptor is closing).
void ReleaseTtyModes(int hold);
// True while a stop has given the terminal on `fd` back and the program's
// own modes are not in force again: it is not to be drawn on, read or set.
bool TtyModesGivenBack(int fd);

// Called in the main line after the process was continued, once the modes
// are back (one handler; the local screen's).
void SetContinueHandler(void (*handler)());

}  // namespace platform
