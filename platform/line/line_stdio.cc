// stdio wiring: the caller's bytes come on standard input and go to standard
// output (a BBS that runs doors on the caller's stream). Nothing else may be
// written to either, nor to standard error.
#include <termios.h>
#include <unistd.h>

#include "platform/line/line_fd.h"
#include "platform/process/tty_modes.h"

namespace platform {

namespace {

constexpr int kStdin = STDIN_FILENO;
constexpr int kStdout = STDOUT_FILENO;

class StdioLine : public FdLine {
 public:
  StdioLine() : FdLine(kStdin, kStdout, false) {
    // A terminal on standard input is taken raw, and given back at exit,
    // on a fatal signal and while the door is stopped.
    if (tcgetattr(kStdin, &original_) == 0) {
      termios raw = original_;
      cfmakeraw(&raw);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      hold_ = HoldTtyModes(kStdin, original_, true);
      tcsetattr(kStdin, TCSANOW, &raw);
      restoreTerminal_ = true;
    }
    PrepareInherited();
  }
  ~StdioLine() override { Finish(); }

 protected:
  void Restore() override {
    if (restoreTerminal_ && !TtyModesGivenBack(kStdin)) tcsetattr(kStdin, TCSADRAIN, &original_);
    restoreTerminal_ = false;
    ReleaseTtyModes(hold_);
    hold_ = -1;
  }

 private:
  termios original_{};
  bool restoreTerminal_ = false;
  int hold_ = -1;
};

}  // namespace

std::unique_ptr<LineBackend> OpenStdioLine(std::string* error) {
  (void)error;
  return std::make_unique<StdioLine>();
}

}  // namespace platform
