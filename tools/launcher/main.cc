// lanthorn-launcher: a BBS in miniature for trying the door as a caller.
// Listens on a loopback port; for each connection runs the door in the node
// directory with the socket as its line (`telnet localhost PORT` makes you
// the caller) while this terminal is the sysop's screen. One call at a
// time: a connection while a call is on is told the node is busy, and the
// sysop is told after the call.
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/shown_text.h"
#include "platform/process/journal.h"

#include "tools/launcher/door_call.h"
#include "tools/launcher/launcher_options.h"
#include "tools/launcher/node_call.h"
#include "tools/cli/standard_options.h"

#ifndef LANTHORN_BUILD_DOOR
#define LANTHORN_BUILD_DOOR ""
#endif
#ifndef LANTHORN_VERSION
#define LANTHORN_VERSION "unknown"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 4;
// After Ctrl-C with a call on: the door is asked to end (SIGTERM), then
// killed if it has not ended after this long.
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr const char* kBusyText = "\r\nThis node is busy with a call. Please call again later.\r\n";
// After a call, on a terminal: the door's colours off, a fresh line, and
// the rest of its screen (its status line) cleared.
constexpr const char* kAfterDoor = "\x1b[0m\r\n\x1b[J";

constexpr const char* kConsoleName = "lanthorn-console";
constexpr int kUsageError = 2;

using platform::Priority;

// "14:02:37", the local time.
std::string TimeNow() {
  char text[16] = "";
  std::time_t now = std::time(nullptr);
  std::tm local;
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// CR LF: the door may still have the terminal in raw mode. Names in the
// line (a directory, a log line) never reach it raw. Into the journal
// with the line's priority and no time stamp (the journal keeps its own).
void Say(Priority priority, const std::string& text) {
  const bool journal = platform::StreamIsJournal(STDOUT_FILENO);
  std::string line =
      platform::JournalLine(priority, journal ? "" : TimeNow(),
                            "lanthorn-launcher: " + platform::ShownLinuxText(text), journal) +
      (journal ? "\n" : "\r\n");
  fwrite(line.data(), 1, line.size(), stdout);
  fflush(stdout);
}

// A line on standard error, where the command line's mistakes go.
void Complain(const std::string& text) {
  fputs((platform::StandardErrorLine(Priority::kError,
                                     "lanthorn-launcher: " + platform::ShownLinuxText(text)) +
         "\n")
            .c_str(),
        stderr);
}

std::string SelfPath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

int Listen(const launcher::LauncherOptions& o, std::string* where) {
  sockaddr_storage addr;
  socklen_t length;
  if (!launcher::LoopbackAddress(o.address, o.port, &addr, &length)) return -1;
  int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
      listen(fd, kListenBacklog) != 0) {
    close(fd);
    return -1;
  }
  length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  *where = launcher::DescribeAddress(addr);
  return fd;
}

// How to reach the node's console: the client beside the launcher, or the
// installed one.
std::string ConsoleCommand(const std::string& self, int node) {
  std::string client = kConsoleName;
  size_t slash = self.rfind('/');
  if (slash != std::string::npos) {
    std::string beside = self.substr(0, slash + 1) + kConsoleName;
    if (access(beside.c_str(), X_OK) == 0) client = beside;
  }
  return node >= 0 ? client + " " + std::to_string(node) : client;
}

class Launcher {
 public:
  Launcher(const launcher::LauncherOptions& o, std::string door, int node)
      : o_(o), door_(std::move(door)), node_(node) {}

  int Run() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&handled, s);
    if (sigprocmask(SIG_BLOCK, &handled, &childMask_) != 0) return Fail("sigprocmask");
    sigfd_ = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd_ < 0) return Fail("signalfd");
    signal(SIGPIPE, SIG_IGN);  // a caller gone before the busy text
    haveTerminal_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminal_) == 0;

    std::string where;
    listener_ = Listen(o_, &where);
    if (listener_ < 0) return Fail("cannot listen on " + o_.address + " port " + std::to_string(o_.port));
    Say(Priority::kInfo, "listening on " + where + "; the door is " + door_ + ", the node directory " + o_.nodeDir);
    Say(Priority::kInfo, "call with: telnet " + where.substr(0, where.rfind(':')) + " " +
        where.substr(where.rfind(':') + 1) + "   (Ctrl-C here stops the launcher)");
    if (o_.headless)
      Say(Priority::kInfo, "the door has no screen here (--headless): see it and type on it with " +
          ConsoleCommand(SelfPath(), node_) + " from another terminal during a call");

    while (child_ > 0 || !(stopping_ || (o_.calls > 0 && served_ >= o_.calls))) {
      pollfd fds[2] = {{sigfd_, POLLIN, 0}, {listener_, POLLIN, 0}};
      int count = stopping_ ? 1 : 2;
      if (poll(fds, count, StopTimeoutMs()) < 0 && errno != EINTR) return Fail("poll");
      if (fds[0].revents & POLLIN) TakeSignals();
      if (count > 1 && (fds[1].revents & POLLIN)) Accept();
      if (stopping_ && child_ > 0 && Clock::now() >= killAt_) {
        SayAfterTheDoor(Priority::kWarning, "the door has not ended; killing it");
        kill(child_, SIGKILL);
        killAt_ = Clock::time_point::max();
      }
    }
    close(listener_);
    Say(Priority::kInfo, stopping_ ? "stopped" : "done: " + std::to_string(served_) + " call(s)");
    return 0;
  }

 private:
  int Fail(const std::string& what) {
    Say(Priority::kError, what + ": " + std::strerror(errno));
    return 1;
  }

  // While the door draws its screen on this terminal a line of ours would
  // land in the middle of it: it waits until the door has ended.
  void SayAfterTheDoor(Priority priority, const std::string& line) {
    if (child_ > 0 && !o_.headless && isatty(STDOUT_FILENO))
      heldLines_.push_back({priority, line});
    else
      Say(priority, line);
  }

  int StopTimeoutMs() const {
    if (!stopping_ || child_ <= 0 || killAt_ == Clock::time_point::max()) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killAt_ - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
  }

  void TakeSignals() {
    signalfd_siginfo info;
    while (read(sigfd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGCHLD) {
        Reap();
      } else if (!stopping_) {
        stopping_ = true;
        if (child_ > 0) {
          SayAfterTheDoor(Priority::kInfo, "stopping: asking the door to end");
          kill(child_, SIGTERM);
          killAt_ = Clock::now() + kStopGrace;
        }
      }
    }
  }

  void Reap() {
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      if (pid != child_) continue;
      child_ = -1;
      if (haveTerminal_) tcsetattr(STDIN_FILENO, TCSANOW, &terminal_);
      if (isatty(STDOUT_FILENO)) {
        fputs(kAfterDoor, stdout);
        fflush(stdout);
      }
      for (const auto& [priority, line] : heldLines_) Say(priority, line);
      heldLines_.clear();
      ++served_;
      Say(Priority::kInfo, "call " + std::to_string(served_) + " from " + peer_ + " ended: " +
          launcher::DescribeExit(status));
      std::string log = logtail::LineLoggedSince(o_.nodeDir, logMark_);
      if (log.empty())
        Say(Priority::kInfo, std::string(launcher::kActivityLog) + ": nothing logged by this call");
      else
        Say(Priority::kInfo, "last " + std::string(launcher::kActivityLog) + " line: " + log);
      if (turnedAway_ > 0)
        Say(Priority::kWarning, "turned away " + std::to_string(turnedAway_) + " caller(s) as busy during the call"
            " (the last from " + lastTurnedAway_ + ")");
      turnedAway_ = 0;
    }
  }

  void Accept() {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&addr), &length, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!launcher::IsLoopbackPeer(addr)) {
      close(fd);
      return;
    }
    if (child_ > 0) {
      // Told after the call: the door's screen is on the terminal meanwhile.
      send(fd, kBusyText, std::strlen(kBusyText), MSG_DONTWAIT | MSG_NOSIGNAL);
      close(fd);
      ++turnedAway_;
      lastTurnedAway_ = launcher::DescribeAddress(addr);
      return;
    }
    peer_ = launcher::DescribeAddress(addr);
    Say(Priority::kInfo, "call " + std::to_string(served_ + 1) + " from " + peer_ + ": starting the door");
    logMark_ = logtail::MarkLog(o_.nodeDir);
    std::string error;
    child_ = launcher::StartDoor(door_, o_, fd, childMask_, &error);
    close(fd);  // the door holds the line now
    if (child_ < 0) {
      Say(Priority::kError, error);
      stopping_ = true;  // the next call would fail the same way
    }
  }

  launcher::LauncherOptions o_;
  std::string door_;
  int node_;  // from CONFIGWC.BBS; -1 unknown
  logtail::LogMark logMark_;  // ACTIVITY.LOG as the call started
  sigset_t childMask_;
  int sigfd_ = -1;
  int listener_ = -1;
  bool haveTerminal_ = false;
  termios terminal_{};
  pid_t child_ = -1;
  std::string peer_;
  std::vector<std::pair<Priority, std::string>> heldLines_;  // said once the door has ended
  int served_ = 0;
  long turnedAway_ = 0;  // busy connections during the current call
  std::string lastTurnedAway_;
  bool stopping_ = false;
  Clock::time_point killAt_ = Clock::time_point::max();
};

}  // namespace

int main(int argc, char** argv) {
  launcher::LauncherOptions options;
  std::string error;
  if (tools::AnswerStandardOption(argc, argv, "lanthorn-launcher", launcher::Usage().c_str()))
    return 0;
  if (!launcher::ParseLauncherArgs(argc, argv, &options, &error)) {
    Complain(error);
    fputs(launcher::Usage().c_str(), stderr);
    return kUsageError;
  }
  char resolved[PATH_MAX];
  if (realpath(options.nodeDir.c_str(), resolved) == nullptr) {
    Complain("node directory " + options.nodeDir + ": " + std::strerror(errno));
    return kUsageError;
  }
  options.nodeDir = resolved;
  const launcher::NodeCall call = launcher::ReadNodeCall(options.nodeDir);
  const std::string problem = launcher::LocalCallProblem(call, options.nodeDir);
  if (!problem.empty()) {
    Complain(problem);
    return kUsageError;
  }
  std::string door = launcher::FindDoor(options.door, SelfPath(), LANTHORN_BUILD_DOOR);
  // Each call runs in the node directory, so a relative door path is made
  // absolute here.
  if (!door.empty() && realpath(door.c_str(), resolved) != nullptr) door = resolved;
  if (door.empty()) {
    Complain("no door executable" + (options.door.empty() ? std::string() : " at " + options.door) +
             "; give one with --door PATH");
    return kUsageError;
  }
  return Launcher(options, door, call.haveConfig ? call.node : -1).Run();
}
