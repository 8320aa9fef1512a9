// Helpers for the tests with real clients: finding a tool, running a
// command, a tmux server of the test's own, and bounded waits.
#pragma once
#include <functional>
#include <string>

namespace clients {

// Generous limits for a real client to answer; never timing assertions.
constexpr int kClientTimeoutMs = 20000;

// True when `tool` is an executable on PATH.
bool HaveTool(const std::string& tool);
// `text` quoted for the shell.
std::string Quote(const std::string& text);
// Runs `command` through the shell; its standard output (and error, when
// `withErrors`), and its exit status in *status.
std::string RunCommand(const std::string& command, int* status = nullptr, bool withErrors = false);
// Polls `ready` every few milliseconds until it holds (true) or the time is up.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs = kClientTimeoutMs);

// A tmux server on a socket of its own, 80 x 25 windows; killed at the end.
class Tmux {
 public:
  Tmux();
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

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

 private:
  std::string Command(const std::string& arguments) const;
  std::string socket_;
  bool started_ = false;
};

}  // namespace clients
