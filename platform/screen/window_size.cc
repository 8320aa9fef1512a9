// SIGWINCH into a self-pipe that the wait watches.
#include "platform/screen/window_size.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/process/events.h"
#include "platform/process/signal_pipe.h"
#include "platform/screen/text_screen.h"

namespace platform {
namespace {

// Resize state. The handler only pokes the pipe.
struct ResizeState {
  SignalPipe pipe;
  void (*onResize)() = nullptr;
};

ResizeState g_resize;

void OnWindowChange(int) { g_resize.pipe.Poke(); }

class ResizeSource : public WakeSource {
 public:
  int WakeFd() override { return g_resize.pipe.ReadFd(); }
  // Asks for no events until the pipe is open.
  short WakeEvents() override { return g_resize.pipe.ReadFd() >= 0 ? POLLIN : 0; }
  void OnWake(short) override {
    // Drained before the routine runs, so a resize that arrives during the redraw leaves its own
    // wake-up behind instead of being swallowed.
    g_resize.pipe.Drain();
    if (g_resize.onResize != nullptr) g_resize.onResize();
  }
};

ResizeSource& Source() {
  static ResizeSource source;
  return source;
}

}  // namespace

void WatchWindowSize(void (*onResize)()) {
  g_resize.onResize = onResize;
  // The open pipe doubles as the mark that the handler is installed: a later call only swaps the
  // routine. If opening fails, nothing is installed and the next call tries again.
  if (g_resize.pipe.ReadFd() >= 0 || !g_resize.pipe.Open()) return;
  struct sigaction sa = {};
  sa.sa_handler = OnWindowChange;
  sigemptyset(&sa.sa_mask);
  // Lets restartable system calls resume after a resize instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  RegisterWakeSource(&Source());
}

void TerminalWindowSize(int fd, int* rows, int* columns) {
  struct winsize ws {};
  // The call can succeed and still report a size of zero, which counts as unknown too.
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row;
    *columns = ws.ws_col;
  } else {
    *rows = kScreenRows;
    *columns = kScreenColumns;
  }
}

}  // namespace platform
