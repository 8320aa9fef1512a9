// A command run in a detached 80 x 25 tmux session, as the sysop's real
// terminal: the test reads the screen as tmux shows it and types keys on the
// local keyboard. Each session has its own tmux server socket.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace e2e_records {

class TerminalSession {
 public:
  static bool Available();  // tmux can be run

  TerminalSession();
  ~TerminalSession();  // the session and its server go
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Runs `program` in `cwd` with `env` added to the environment; its exit
  // code is kept for Wait.
  bool Start(const std::string& cwd, const std::map<std::string, std::string>& env,
             const std::string& program);
  // The screen's rows as tmux shows them (trailing blanks dropped).
  std::vector<std::string> Screen();
  // True once `needle` is on the screen; false at the time-out.
  bool WaitForScreen(const std::string& needle, int timeoutMs);
  // Keys typed on the terminal (tmux send-keys -l).
  void Type(const std::string& keys);
  // The program's exit code, or -1 at the time-out.
  int Wait(int timeoutMs);

 private:
  int Tmux(const std::vector<std::string>& args, std::string* out = nullptr);

  std::string socket_;
  std::string exitFile_;
  bool started_ = false;
};

// A helper process started with pipes on its standard input and output.
class HelperProcess {
 public:
  ~HelperProcess();
  bool Start(const std::vector<std::string>& argv);
  // Reads its output until a line equal to `line` arrives.
  bool WaitForLine(const std::string& line, int timeoutMs);
  // Closes its standard input.
  void CloseInput();
  int Wait(int timeoutMs);

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
};

}  // namespace e2e_records
