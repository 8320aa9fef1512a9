// The sysop's terminal: shows the local text screen with code page 437
// glyphs in UTF-8 and the 16 PC colours, and gives the local keyboard its
// bytes. Only the renderer writes to the terminal; what the cells hold is
// always drawn as glyphs, so no byte of a file or of the caller reaches the
// terminal raw.
//
// LANTHORN_SCREEN=tty (the default when the process has a controlling
// terminal in the foreground) uses /dev/tty; LANTHORN_SCREEN=none, no
// terminal, or a serial port wired to stdio on that same terminal keeps the
// screen in memory only.
#pragma once
#include <array>
#include <string>

#include "platform/screen/text_screen.h"

namespace platform {

// Turns the difference between what the terminal shows and the screen into
// terminal bytes, fitted to the terminal as platform/screen_fit.h says.
class ScreenRenderer {
 public:
  // Bytes that bring the terminal (`rows` x `columns`) from the last frame
  // to `screen`: changed cells only, the cursor at the screen's cursor (or
  // hidden when it is off the screen), a BEL for pending beeps when `bell`.
  // The first frame, and the first after a size change, clear and redraw.
  std::string Render(TextScreen& screen, int rows, int columns, bool bell);
  void Invalidate() { drawn_ = false; }

 private:
  std::array<Cell, kScreenColumns * kScreenRows> shown_{};
  bool drawn_ = false;
  int rows_ = 0;
  int columns_ = 0;
  int cursorColumn_ = 0;  // where the terminal's cursor was left shown
  int cursorRow_ = 0;
  bool cursorShown_ = false;
};

// SGR sequence for a PC attribute (ESC[0;fg;bg m, bright foreground as
// 90-97, blink as ESC[0;5;fg;bg m: the terminal blinks the character over
// the eight-colour background, as a PC does).
std::string AttrSgr(uint8_t attr);

// Opens the sysop's terminal as LANTHORN_SCREEN says: raw mode (no echo, no
// signals from keys, so Ctrl-C arrives as a byte), the local keyboard
// attached, the screen drawn before every wait. True when a terminal is in
// use. Calling it again does nothing.
bool OpenLocalTerminal();
bool LocalTerminalAttached();
// Draws what changed now (one write).
void RenderLocalTerminal();
// Last frame, then the terminal as it was: termios, attributes reset, cursor
// shown at the screen's cursor. Safe to call more than once.
void RestoreLocalTerminal();

}  // namespace platform
