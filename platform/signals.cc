// Termination signals: SIGHUP, SIGTERM and SIGINT only note that the program
// is to end (async-signal-safe: a flag and one byte into a self-pipe); the
// main line ends it in order through CheckTerminationSignal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/exit.h"

namespace platform {

namespace {

// Termination state. Owned by this file. `pending` and the pipe's write end
// are touched by the signal handler; the rest by the main line only.
struct TerminationState {
  std::atomic<int> pending{0};
  std::atomic<int> writeFd{-1};
  int readFd = -1;
  void (*handler)() = nullptr;
  bool handling = false;
};

TerminationState g_termination;

static_assert(std::atomic<int>::is_always_lock_free, "signal handler needs a lock-free flag");

void OnTerminationSignal(int) {
  int savedErrno = errno;
  g_termination.pending.store(1);
  int fd = g_termination.writeFd.load();
  if (fd >= 0) {
    char byte = 1;
    ssize_t ignored = write(fd, &byte, 1);  // a full pipe is readable already
    (void)ignored;
  }
  errno = savedErrno;
}

void EnsurePipe() {
  if (g_termination.readFd >= 0) return;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  g_termination.readFd = fds[0];
  g_termination.writeFd.store(fds[1]);
}

}  // namespace

void InstallTerminationSignals() {
  EnsurePipe();
  struct sigaction sa = {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void SetTerminationHandler(void (*handler)()) { g_termination.handler = handler; }

bool TerminationPending() { return g_termination.pending.load() != 0; }

void CheckTerminationSignal() {
  if (!TerminationPending() || g_termination.handling) return;
  g_termination.handling = true;
  if (g_termination.handler != nullptr) g_termination.handler();
  Halt(0);  // the handler should not have returned
}

int TerminationWakeFd() {
  EnsurePipe();
  return g_termination.readFd;
}

void ResetTerminationForTest() {
  g_termination.pending.store(0);
  g_termination.handler = nullptr;
  g_termination.handling = false;
  if (g_termination.readFd >= 0) {
    char drain[64];
    while (read(g_termination.readFd, drain, sizeof drain) > 0) {
    }
  }
}

}  // namespace platform
