// Helpers for the tests with real clients: the terminal driver's shell
// helpers, a tmux server of the test's own with 80 x 25 sessions, and
// bounded waits.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

#include "tests/terminal/terminal_driver.h"

namespace clients {

// Generous limits for a real client to answer; never timing assertions.
constexpr int kClientTimeoutMs = 20000;

using testterm::HaveTool;
using testterm::RunShell;
using testterm::ShellQuote;

// Polls `ready` every few milliseconds until it holds (true) or the time is up.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs = kClientTimeoutMs);

// A UTF-8 tmux server on a socket of its own, sessions of 80 x 25 unless
// asked otherwise; killed at the end.
class Tmux {
 public:
  // A session named `name` running `command` (a shell command line), in a
  // window of `columns` x `rows`.
  bool Start(const std::string& name, const std::string& command, int columns = 80,
             int rows = 25);
  // The session's window made `columns` x `rows` (its program sees SIGWINCH).
  void Resize(const std::string& name, int columns, int rows) const;
  // The session's screen, wrapped lines joined; with `attributes`, with
  // the escape sequences of the cells' colours and attributes.
  std::string Screen(const std::string& name, bool attributes = false) const;
  bool WaitForScreen(const std::string& name, const std::string& text,
                     int timeoutMs = kClientTimeoutMs) const;
  // Keys in tmux send-keys form ("b", "C-c").
  void SendKeys(const std::string& name, const std::string& keys) const;
  // The process the session's shell started (its first child), 0 if none.
  pid_t Program(const std::string& name) const;

 private:
  testterm::TmuxServer server_{/*utf8=*/true};
};

// Starts `launcher --raw` for the node in `nodeDir` (drive L) in the tmux
// session `name`, on a free loopback port; that port once it listens, else 0.
int StartRawLauncher(Tmux& tmux, const std::string& name, const std::string& launcher,
                     const std::string& door, const std::string& nodeDir);

}  // namespace clients
