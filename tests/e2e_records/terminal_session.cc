/*
 * Runs programs for the tests in two ways: under a tmux server of their own, or as a child on a
 * pair of pipes. TerminalSession issues each action as a separate short tmux command through Run,
 * and the socket name ties these to one server. The program's exit code comes back through a file
 * that the session's shell writes and Wait polls. HelperProcess talks to its child directly and
 * keeps output read past a wanted line for the next WaitForLine.
 */
#include "tests/e2e_records/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e_records {
namespace {

constexpr int kPollMs = 20;

// The steady clock keeps a change of the system time from stretching or cutting short a time-out.
uint64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
// opens them again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs argv, its standard output into *out; the exit status.
int Run(const std::vector<std::string>& argv, std::string* out) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // Without a reader the output goes nowhere: a server the command
    // leaves behind must not hold the pipe open.
    int devNull = open("/dev/null", O_RDWR);
    dup2(out ? pipeFds[1] : devNull, 1);
    dup2(devNull, 0);
    dup2(devNull, 2);
    close(devNull);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and unflushed output that fork copied from the test.
    _exit(127);
  }
  // While the parent held this end, the read loop would never see end of file.
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t n;
  // Reading comes before waitpid, since a command blocked on a full pipe would never exit.
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    if (out) out->append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool TerminalSession::Available() { return Run({"tmux", "-V"}, nullptr) == 0; }

TerminalSession::TerminalSession() {
  socket_ = "lanthorn-records-" + std::to_string(getpid()) + "-" + std::to_string(NowMs());
  exitFile_ = "/tmp/" + socket_ + ".exit";
}

TerminalSession::~TerminalSession() {
  if (started_) Tmux({"kill-server"});
  std::remove(exitFile_.c_str());
}

int TerminalSession::Tmux(const std::vector<std::string>& args, std::string* out) {
  // An empty configuration keeps the user's own tmux settings out of the tests.
  std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, out);
}

bool TerminalSession::Start(const std::string& cwd, const std::map<std::string, std::string>& env,
                            const std::string& program) {
  std::string command = "cd " + Quote(cwd) + " && env";
  for (const auto& [k, v] : env) command += " " + Quote(k + "=" + v);
  // The echo records the code of cd if that failed, else the program's. The sleep keeps the
  // session open so that the last screen can still be read after the program ends.
  command += " " + Quote(program) + "; echo $? > " + Quote(exitFile_) + "; sleep 600";
  started_ = Tmux({"new-session", "-d", "-x", "80", "-y", "25", "sh", "-c", command}) == 0;
  return started_;
}

std::vector<std::string> TerminalSession::Screen() {
  std::string text;
  Tmux({"capture-pane", "-p"}, &text);
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// Rows are searched one by one, so text that wraps onto the next row is not found. The screen is
// read at least once, even with a time-out of 0.
bool TerminalSession::WaitForScreen(const std::string& needle, int timeoutMs) {
  uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  do {
    for (const std::string& row : Screen())
      if (row.find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  } while (NowMs() < end);
  return false;
}

// With -l the keys are taken literally: "Enter" types five letters.
void TerminalSession::Type(const std::string& keys) { Tmux({"send-keys", "-l", keys}); }

int TerminalSession::Wait(int timeoutMs) {
  uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  do {
    std::ifstream in(exitFile_);
    int code = -1;
    // The shell creates the file before echo fills it; an empty file fails to parse and is tried
    // again.
    if (in >> code) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  } while (NowMs() < end);
  return -1;
}

HelperProcess::~HelperProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

bool HelperProcess::Start(const std::vector<std::string>& argv) {
  // Close-on-exec: no other program the test starts (a tmux server lives
  // on) may keep the helper's input open.
  int inPipe[2], outPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(outPipe, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    // The copies made by dup2 lack the close-on-exec flag, so they survive execv while the
    // originals close.
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    close(inPipe[1]);
    close(outPipe[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  // True means that the fork worked. A program that cannot be run exits with 127 and shows up as
  // end of output in WaitForLine.
  return pid_ > 0;
}

bool HelperProcess::WaitForLine(const std::string& line, int timeoutMs) {
  uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  while (true) {
    for (size_t at; (at = buffered_.find('\n')) != std::string::npos;) {
      std::string got = buffered_.substr(0, at);
      // Lines that do not match are dropped and the rest stays: with "a\nheld\nre" buffered,
      // waiting for "held" leaves "re".
      buffered_.erase(0, at + 1);
      if (got == line) return true;
    }
    uint64_t now = NowMs();
    if (now >= end) return false;
    pollfd p = {out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(end - now)) <= 0) return false;
    char buffer[256];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    buffered_.append(buffer, static_cast<size_t>(n));
  }
}

void HelperProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

int HelperProcess::Wait(int timeoutMs) {
  uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  while (pid_ > 0) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Forgetting the reaped pid keeps the destructor from killing a process that has since been
      // given the same number; a second Wait returns -1.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (NowMs() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return -1;
}

}  // namespace e2e_records
