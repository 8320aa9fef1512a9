// End-to-end harness: a temporary node directory and the real `lanthorn`
// executable run in it, with a PTY as the caller's serial line. The test
// sees every byte the caller receives, types the caller's keys, and reads
// the exit code and ACTIVITY.LOG.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "host/config_record.h"
#include "tests/terminal/terminal_driver.h"

namespace e2e {

// Generous limits for a process to answer; never timing assertions.
constexpr int kAnswerTimeoutMs = 20000;
constexpr int kExitTimeoutMs = 30000;
constexpr int kTimedOut = -1;

constexpr const char* kSampleCaller = "Eddie Tester";

// The executable under test (set by the build).
std::string DoorExecutable();

// A temporary directory that stands for the root of DOS drive `drive`
// (LANTHORN_DRIVE_<drive> in the door's environment); removed at the end.
class NodeDir {
 public:
  explicit NodeDir(char drive = 'L');
  ~NodeDir();
  NodeDir(const NodeDir&) = delete;
  NodeDir& operator=(const NodeDir&) = delete;

  const std::string& Path() const { return path_; }
  char Drive() const { return drive_; }
  // "L:\" + the relative name with backslashes.
  std::string DosName(const std::string& relative = "") const;

  void Write(const std::string& relative, const std::string& bytes) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void Remove(const std::string& relative) const;
  void MakeDir(const std::string& relative) const;
  void SetReadOnly(const std::string& relative) const;

  // A configuration whose directories point into this directory:
  // MENUS\, HELP\, DATA\ and the root for NODEINFO.DAT.
  host::ConfigRecord Config() const;
  void WriteConfig(const host::ConfigRecord& config) const;
  // CALLINFO.BBS from 1-based line numbers; lines not given are empty.
  void WriteCallInfo(const std::map<int, std::string>& lines) const;
  // A whole node directory (users, node records, menus) written by the
  // sample writer, the call local or on the line (COM1) as asked, the
  // caller kSampleCaller. False when the sample writer is not built.
  bool WriteSampleNode(bool local, bool colour, const std::string& commands = "A B Q ?",
                       uint8_t screenLength = 24) const;

 private:
  char drive_;
  std::string path_;
};

// The lines of a local plain call for WriteCallInfo.
std::map<int, std::string> LocalCallLines(const std::string& name = "John Smith");
// The same on the line (COM1 at 19200).
std::map<int, std::string> RemoteCallLines(bool colour, const std::string& name = "John Smith");

// What a UTF-8 terminal must be sent for a PC-ANSI terminal's bytes:
// 80h-FFh as UTF-8 of their code page 437 glyphs, and ESC[H behind every
// ESC[2J (a PC-ANSI clear homes the cursor); everything else unchanged.
std::string ForUtf8Terminal(const std::string& cp437);

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  bool wireLine = true;            // LANTHORN_COM<port> = a PTY slave
  int port = 1;
  std::map<std::string, std::string> env;  // added to the environment
};

class Door {
 public:
  Door() = default;
  ~Door();  // kills a door still running
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // Starts the door in `dir` (its current directory); false if it could not.
  bool Start(const NodeDir& dir, const RunOptions& options = {});

  // Reads what the caller receives until `needle` has arrived (true), the
  // door has ended or the time-out passed (false).
  bool WaitFor(const std::string& needle, int timeoutMs = kAnswerTimeoutMs);
  // The same until `needle` has arrived `count` times in all.
  bool WaitForCount(const std::string& needle, int count, int timeoutMs = kAnswerTimeoutMs);
  // Keys typed by the caller.
  void Send(const std::string& keys);
  // The caller hangs up: the PTY master is closed.
  void HangUp();
  void Signal(int signal);
  // Waits until the door holds open a file whose Linux path ends in
  // `suffix` (true), or the door has ended or the time-out passed (false).
  bool WaitForOpenFile(const std::string& suffix, int timeoutMs = kAnswerTimeoutMs);

  // Waits for the end, reading the line meanwhile; the exit code, or
  // kTimedOut (the door is killed then).
  int Wait(int timeoutMs = kExitTimeoutMs);

  // Every byte the caller has received so far.
  const std::string& Received() const { return received_; }
  // What the door wrote to its standard output and error.
  std::string Output() const;
  // The door's process, for reading its /proc entries.
  pid_t Pid() const { return pid_; }

 private:
  void Drain(int timeoutMs);

  pid_t pid_ = -1;
  testterm::Pty line_;  // the slave held open so the line never reads as hung up early
  int exitCode_ = kTimedOut;
  bool ended_ = false;
  std::string outputPath_;
  std::string received_;
};

// The door run as a local call in a real terminal: a tmux session of
// 80 x 25 on a server of its own, the sysop's screen and keyboard.
class TerminalDoor {
 public:
  static bool Available();  // tmux is installed

  bool Start(const NodeDir& dir, const std::vector<std::string>& args = {});
  // The terminal's text as the sysop sees it, row by row.
  std::string Screen() const;
  // Waits until `text` is on the screen.
  bool WaitForScreen(const std::string& text, int timeoutMs = kAnswerTimeoutMs) const;
  // Keys in tmux send-keys form ("b", "Enter", "C-c").
  void SendKeys(const std::string& keys) const;
  // The exit code once the door has ended, or kTimedOut.
  int Wait(int timeoutMs = kExitTimeoutMs) const;

 private:
  testterm::TerminalProgram program_;
};

}  // namespace e2e
