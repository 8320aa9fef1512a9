// Terminal resizes: SIGWINCH wakes the one wait, and the routine given runs
// there on the main line, so a resized terminal is redrawn at once.
#pragma once

namespace platform {

// Installs the SIGWINCH handler (once) and the routine to run after it.
void WatchWindowSize(void (*onResize)());

// Rows and columns of the terminal on `fd`; 25 x 80 when it cannot tell.
void TerminalWindowSize(int fd, int* rows, int* columns);

}  // namespace platform
