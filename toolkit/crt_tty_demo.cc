// A small program for the terminal test: draws coloured text and CP437
// glyphs, echoes the codes of the keys it reads, and ends on 'q' (code 7) or
// through Ctrl-Break (code 255); 'a' aborts; 'r' makes a report for
// standard error (held while the screen is up). Writes its process id to the
// file "ready" in the current directory once it handles signals.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/process/exit.h"
#include "platform/process/standard_error.h"
#include "toolkit/crt.h"
#include "toolkit/text.h"

int main() {
  platform::InstallTerminationSignals();
  toolkit::InitCrt();
  toolkit::SetCurrentAttr(0x1E);
  toolkit::ScreenOut("Hello Lanthorn\r\n");
  toolkit::SetCurrentAttr(0x07);
  toolkit::ScreenOut("glyphs \x01\xb2\xc4 esc \x1b[2J end\r\n");
  toolkit::PutText("status line", 24, 1, 0x4F);
  toolkit::SetWindow(1, 1, 80, 23);
  toolkit::MoveCursor(1, 3);
  // Tells the test that signals are handled from here on.
  std::ofstream("ready") << getpid() << "\n";
  for (;;) {
    uint8_t key = toolkit::ReadLocalKey();
    if (key == 'q') platform::Halt(7);
    if (key == 'a') std::abort();
    if (key == 'r') platform::ReportOnStandardError("lanthorn: a report held for standard error",
                                                    platform::Priority::kInfo);
    toolkit::ScreenOut("key " + toolkit::NumText(key) + "\r\n");
  }
}
