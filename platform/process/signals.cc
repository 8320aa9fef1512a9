// Termination signals: SIGHUP, SIGTERM and SIGINT only note that the program
// is to end (async-signal-safe: a flag and one byte into a self-pipe); the
// main line ends it in order through CheckTerminationSignal.
//
// Held terminals: every other signal that ends the process by default gives
// their modes back and then ends it the way it would have; SIGTSTP gives
// them back and stops; SIGCONT wakes the main line to take them again.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/process/signal_pipe.h"
#include "platform/process/standard_error.h"
#include "platform/process/tty_modes.h"

namespace platform {

namespace {

// Termination state. Owned by this file. `pending` and the pipe are poked
// by the signal handler; the rest is the main line's.
struct TerminationState {
  std::atomic<int> pending{0};
  SignalPipe pipe;
  void (*handler)() = nullptr;
  bool handling = false;
};

TerminationState g_termination;

void OnTerminationSignal(int) {
  g_termination.pending.store(1);
  g_termination.pipe.Poke();
}

// A held terminal. `fd` is published last (after `saved`); the handlers
// read the slot, the main line writes it. `doorMode` is written by the stop
// handler and read by the main line once `givenBack` shows it.
struct HeldTty {
  std::atomic<int> fd{-1};
  std::atomic<bool> givenBack{false};
  bool whileStopped = false;
  const char* leave = nullptr;
  size_t leaveSize = 0;
  termios saved{};
  termios doorMode{};
};

constexpr int kHeldTtys = 8;

// Stop and continue state. Owned by this file; the handlers touch the slots,
// `continued` and the pipe, the rest is the main line's.
struct StopState {
  HeldTty held[kHeldTtys];
  std::atomic<int> continued{0};
  SignalPipe pipe;
  bool installed = false;
  void (*onContinue)() = nullptr;
  struct sigaction previous[NSIG] = {};  // what each fatal signal did before
};

StopState g_stop;

// Signals whose default action ends the process, besides the termination
// signals (handled in order) and SIGKILL (which nothing can catch).
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
                                 SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGSTKFLT, SIGXCPU,
                                 SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Faults the kernel raises at an instruction: returning from the handler
// runs it again, and it faults again under the previous action.
bool IsFault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL; }

// Async-signal-safe. `stopping`: only the terminals held while stopped, and
// the program's own modes are kept to put back at the continue. SIGTTOU is
// blocked meanwhile, so a process that is not in the foreground is not
// stopped by its own tcsetattr.
void GiveBackHeld(bool stopping) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  for (HeldTty& h : g_stop.held) {
    int fd = h.fd.load();
    if (fd < 0 || h.givenBack.load()) continue;
    if (stopping && (!h.whileStopped || tcgetattr(fd, &h.doorMode) != 0)) continue;
    if (h.leave != nullptr) {
      ssize_t ignored = write(fd, h.leave, h.leaveSize);
      (void)ignored;
    }
    tcsetattr(fd, TCSANOW, &h.saved);
    h.givenBack.store(true);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void NoteContinued() {
  g_stop.continued.store(1);
  g_stop.pipe.Poke();
}

// Gives the terminals back, writes the reports held for standard error,
// puts the previous action back and lets the signal end the process by it:
// sent signals are raised again (delivered once this handler returns, the
// signal being blocked in it), faults happen again when the instruction
// runs again.
void OnFatalSignal(int sig, siginfo_t* info, void*) {
  GiveBackHeld(false);
  WriteHeldReportsNow();
  sigaction(sig, &g_stop.previous[sig], nullptr);
  if (!IsFault(sig) || info == nullptr || info->si_code <= 0) raise(sig);
}

void OnStopSignal(int) {
  int savedErrno = errno;
  GiveBackHeld(true);
  struct sigaction dfl = {}, ours = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT (at once in an orphaned group)
  sigaction(SIGTSTP, &ours, nullptr);
  NoteContinued();
  errno = savedErrno;
}

void OnContinueSignal(int) {
  int savedErrno = errno;
  NoteContinued();
  errno = savedErrno;
}

// True when this process may set the terminal's modes now: it is the
// foreground job of its controlling terminal, or the tty is another one.
bool OursToSet(int fd) {
  pid_t group = tcgetpgrp(fd);
  return group < 0 ? errno == ENOTTY : group == getpgrp();
}

// After a continue: the program's own modes back on the terminals that are
// ours to set (the others wait for the next continue), then the handler.
void TakeTerminalsBack() {
  for (HeldTty& h : g_stop.held) {
    int fd = h.fd.load();
    if (fd < 0 || !h.givenBack.load() || !OursToSet(fd)) continue;
    if (tcsetattr(fd, TCSANOW, &h.doorMode) == 0) h.givenBack.store(false);
  }
  if (g_stop.onContinue != nullptr) g_stop.onContinue();
}

// Wakes the wait after a continue.
class ContinueSource : public WakeSource {
 public:
  int WakeFd() override { return g_stop.pipe.ReadFd(); }
  short WakeEvents() override { return g_stop.pipe.ReadFd() >= 0 ? POLLIN : 0; }
  void OnWake(short) override {
    g_stop.pipe.Drain();
    if (g_stop.continued.exchange(0) != 0) TakeTerminalsBack();
  }
};

ContinueSource g_continueSource;

void InstallIfDefault(int sig, const struct sigaction& action, struct sigaction* previous) {
  struct sigaction old = {};
  if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  if (previous != nullptr) *previous = old;
  sigaction(sig, &action, nullptr);
}

void InstallStopAndFatalSignals() {
  if (g_stop.installed) return;
  g_stop.installed = true;
  if (g_stop.pipe.Open()) RegisterWakeSource(&g_continueSource);
  struct sigaction fatal = {};
  fatal.sa_sigaction = OnFatalSignal;
  fatal.sa_flags = SA_SIGINFO;
  sigemptyset(&fatal.sa_mask);
  for (int sig : kFatalSignals) InstallIfDefault(sig, fatal, &g_stop.previous[sig]);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    InstallIfDefault(sig, fatal, &g_stop.previous[sig]);

  struct sigaction stop = {};
  stop.sa_handler = OnStopSignal;
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  struct sigaction old = {};
  if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
    sigaction(SIGTSTP, &stop, nullptr);
  struct sigaction cont = {};
  cont.sa_handler = OnContinueSignal;
  cont.sa_flags = SA_RESTART;
  sigemptyset(&cont.sa_mask);
  sigaction(SIGCONT, &cont, nullptr);
}

}  // namespace

int HoldTtyModes(int fd, const termios& saved, bool whileStopped, const char* leave,
                 size_t leaveSize) {
  InstallStopAndFatalSignals();
  for (int i = 0; i < kHeldTtys; ++i) {
    HeldTty& h = g_stop.held[i];
    if (h.fd.load() >= 0) continue;
    h.givenBack.store(false);
    h.whileStopped = whileStopped;
    h.leave = leave;
    h.leaveSize = leave != nullptr ? leaveSize : 0;
    h.saved = saved;
    h.fd.store(fd);
    return i;
  }
  return -1;
}

void ReleaseTtyModes(int hold) {
  if (hold < 0 || hold >= kHeldTtys) return;
  g_stop.held[hold].fd.store(-1);
  g_stop.held[hold].givenBack.store(false);
}

bool TtyModesGivenBack(int fd) {
  if (fd < 0) return false;
  for (const HeldTty& h : g_stop.held)
    if (h.fd.load() == fd) return h.givenBack.load();
  return false;
}

void SetContinueHandler(void (*handler)()) { g_stop.onContinue = handler; }

void InstallTerminationSignals() {
  g_termination.pipe.Open();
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
  g_termination.pipe.Open();
  return g_termination.pipe.ReadFd();
}

void ResetTerminationForTest() {
  g_termination.pending.store(0);
  g_termination.handler = nullptr;
  g_termination.handling = false;
  g_termination.pipe.Drain();
}

}  // namespace platform
