// SIGWINCH into a self-pipe that the wait watches.
#include "platform/window_size.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/events.h"
#include "platform/text_screen.h"

namespace platform {
namespace {

// Resize state. The handler touches only the pipe's write end.
struct ResizeState {
  // Atomic because the handler can run between two instructions of the main code; while it is -1
  // the handler writes nothing.
  std::atomic<int> writeFd{-1};
  int readFd = -1;
  void (*onResize)() = nullptr;
};

ResizeState g_resize;

void OnWindowChange(int) {
  // write may change errno, and the interrupted code may be about to read it.
  int savedErrno = errno;
  int fd = g_resize.writeFd.load();
  if (fd >= 0) {
    char byte = 1;
    ssize_t ignored = write(fd, &byte, 1);  // a full pipe is readable already
    (void)ignored;
  }
  errno = savedErrno;
}

class ResizeSource : public WakeSource {
 public:
  int WakeFd() override { return g_resize.readFd; }
  short WakeEvents() override { return g_resize.readFd >= 0 ? POLLIN : 0; }
  void OnWake(short) override {
    char drain[64];
    // Empties the nonblocking pipe, so several queued bytes lead to one onResize call and old
    // bytes do not wake the wait again.
    while (read(g_resize.readFd, drain, sizeof drain) > 0) {
    }
    if (g_resize.onResize != nullptr) g_resize.onResize();
  }
};

ResizeSource& Source() {
  static ResizeSource source;
  return source;
}

}  // namespace

void WatchWindowSize(void (*onResize)()) {
  // Stored before the early return, so a repeat call swaps the callback while pipe, handler and
  // source are set up once.
  g_resize.onResize = onResize;
  if (g_resize.readFd >= 0) return;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  g_resize.readFd = fds[0];
  // Both ends are in place before sigaction, so the first signal already finds its pipe.
  g_resize.writeFd.store(fds[1]);
  struct sigaction sa = {};
  sa.sa_handler = OnWindowChange;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  RegisterWakeSource(&Source());
}

void TerminalWindowSize(int fd, int* rows, int* columns) {
  struct winsize ws {};
  // A terminal can report 0 x 0; that, like a failed ioctl, gives the fixed screen size.
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row;
    *columns = ws.ws_col;
  } else {
    *rows = kScreenRows;
    *columns = kScreenColumns;
  }
}

}  // namespace platform
