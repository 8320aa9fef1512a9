// The tests' one driver of real terminals: shell commands, tmux servers of
// their own and programs run in a tmux session as on the sysop's screen.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace testterm {

// `word` quoted for /bin/sh.
std::string ShellQuote(const std::string& word);
// Runs `command` through /bin/sh; its standard output (with its standard
// error when `withErrors`, else that goes nowhere) and its exit status in
// *status (-1 when it did not exit).
std::string RunShell(const std::string& command, int* status = nullptr, bool withErrors = false);
// True when `tool` is an executable on PATH.
bool HaveTool(const std::string& tool);
// The emulator these tests and the programs they start run under: the
// value of LANTHORN_QEMU_USER (tools/cross_test.sh sets it to qemu-aarch64
// or qemu-arm), "" on a native run.
std::string QemuUser();
// Installs the npm `package` into `dir` (its node_modules) once for every
// test process: the install runs under a lock on the folder, and a marker
// written after npm succeeds tells later callers that it is complete (a
// package.json alone may belong to an install still running). "" when the
// package is ready, else why not.
std::string NpmInstallOnce(const std::string& dir, const std::string& package,
                           int timeoutSeconds = 240);
// Polls `ready` every `stepMs` until it holds (true) or the time is up.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs, int stepMs = 20);

// A PTY pair for a line or a terminal of a program under test: the test
// keeps the master (non-blocking) and a slave descriptor, both closed on
// exec so that no program started holds them; the program opens the slave
// by its path.
struct Pty {
  Pty() = default;
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // With `raw`, the slave is set raw (nothing echoed or cooked).
  bool Open(bool raw = false);
  void CloseMaster();
  void CloseSlave();

  int master = -1;
  int slave = -1;
  std::string slavePath;
};

// A tmux server on a socket of its own (no configuration file read); its
// sessions are named. The server is killed at the end.
class TmuxServer {
 public:
  // `utf8`: panes are UTF-8 whatever the locale (tmux -u).
  explicit TmuxServer(bool utf8 = false);
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // A detached session `name` of columns x rows running `command`, a shell
  // command line.
  bool NewSession(const std::string& name, int columns, int rows, const std::string& command);
  // tmux with `arguments` (shell words, quoted by the caller); its output.
  std::string Run(const std::string& arguments) const;
  // The pane's text; `flags` adds capture-pane options ("-e" for the cells'
  // colours and attributes, "-J" to join wrapped lines).
  std::string Capture(const std::string& name, const std::string& flags = "") const;
  bool WaitForScreen(const std::string& name, const std::string& text, int timeoutMs,
                     const std::string& flags = "") const;
  // Keys in tmux send-keys form ("b", "Enter", "C-c"), several separated
  // by spaces.
  void SendKeys(const std::string& name, const std::string& keys) const;
  // `text` typed as it is (send-keys -l).
  void Type(const std::string& name, const std::string& text) const;
  // A tmux format ("#{pane_tty}") expanded for the session, without its
  // line end.
  std::string Display(const std::string& name, const std::string& format) const;
  // Ends the server and its sessions (a new session starts it again).
  void Kill();

 private:
  std::string socket_;
  bool utf8_;
  bool started_ = false;
};

// A program run in a tmux session of its own, as on the sysop's terminal;
// its exit code is kept for Wait.
class TerminalProgram {
 public:
  static bool Available();  // tmux is installed

  explicit TerminalProgram(int columns = 80, int rows = 25);
  ~TerminalProgram();
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  // Runs argv in `cwd` under env(1) with `envArgs` ("NAME=value", or "-u",
  // "NAME" to remove one).
  bool Start(const std::string& cwd, const std::vector<std::string>& envArgs,
             const std::vector<std::string>& argv);
  // The screen's text as tmux shows it, row by row.
  std::string Screen() const;
  // The screen's rows (trailing blanks dropped).
  std::vector<std::string> Rows() const;
  bool WaitForScreen(const std::string& text, int timeoutMs) const;
  void SendKeys(const std::string& keys) const;  // tmux send-keys form
  void Type(const std::string& text) const;      // literally
  // The exit code once the program has ended, or -1 at the time-out.
  int Wait(int timeoutMs) const;

 private:
  TmuxServer server_;
  int columns_;
  int rows_;
  std::string exitFile_;
};

}  // namespace testterm
