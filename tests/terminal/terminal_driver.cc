/*
 * Drives programs on terminals for tests, either through a raw pseudo-terminal pair or inside a
 * detached tmux server. The tmux path is built from shell command lines: words are quoted, run
 * through popen, and the captured text is returned. A terminal program gets its own server and
 * session; starting it wraps the command so that its exit code lands in a temporary file, which
 * waiting then polls for. Input goes in as tmux keys and the screen is read back as text, with
 * waits repeating a check until a deadline. Destructors close descriptors, kill the server and
 * remove the exit files.
 */
#include "tests/terminal/terminal_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testterm {
namespace {

// One fixed name is enough, because each TmuxServer listens on a socket of its own.
constexpr const char* kSession = "main";
constexpr int kPollMs = 20;

// A name no other server of this process or another one uses.
std::string UniqueName(const std::string& purpose) {
  // The process id separates processes and the counter separates names within one: process 812
  // gets lanthorn-tmux-812-0, then lanthorn-exit-812-1.
  static std::atomic<int> count{0};
  return "lanthorn-" + purpose + "-" + std::to_string(getpid()) + "-" + std::to_string(count++);
}

}  // namespace

// Inside single quotes the shell leaves everything alone except the quote itself, so that one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty word
// becomes '' and still counts as an argument.
std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The redirection is appended to the text, so in a list such as a && b it covers only b. Status is
// -1 when the pipe could not be opened or the shell did not exit normally.
std::string RunShell(const std::string& command, int* status, bool withErrors) {
  std::string full = command + (withErrors ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return "";
  }
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string NpmInstallOnce(const std::string& dir, const std::string& package,
                           int timeoutSeconds) {
  // A slash would point into a subdirectory, so @scope/tool is marked as .installed-_scope_tool.
  std::string marker = package;
  for (char& ch : marker)
    if (ch == '/' || ch == '@') ch = '_';
  const std::string done = dir + "/.installed-" + marker;
  struct stat st;
  if (stat(done.c_str(), &st) == 0) return "";
  int status = -1;
  // The marker is tested again under the lock, since another process may have finished the install
  // while this one waited. It is touched only after npm succeeds, so a failed or timed-out install
  // is tried again next time.
  const std::string install = "test -f " + ShellQuote(done) + " || { timeout " +
                              std::to_string(timeoutSeconds) +
                              " npm install --no-audit --no-fund --prefix " + ShellQuote(dir) +
                              " " + ShellQuote(package) + " && touch " + ShellQuote(done) + "; }";
  // The install text is quoted as a whole, on top of its quoted words, because two shells parse
  // it: the one popen starts and the sh that flock runs.
  std::string out = RunShell("mkdir -p " + ShellQuote(dir) + " && flock " +
                                 ShellQuote(dir + "/.install.lock") + " sh -c " +
                                 ShellQuote(install),
                             &status, true);
  return status == 0 ? "" : "npm could not install " + package + ": " + out.substr(0, 300);
}

std::string QemuUser() {
  const char* emulator = std::getenv("LANTHORN_QEMU_USER");
  return emulator != nullptr ? emulator : "";
}

bool HaveTool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With /usr/bin:/bin (13 characters) start goes 0, 9, 14, and 14 ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + tool;
    struct stat st;
    // Directories usually carry execute permission too, so access alone would accept one named
    // like the tool.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// The condition is tried before the clock is looked at, so it runs at least once even with a
// timeout of 0, and once more after the last sleep.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs, int stepMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    poll(nullptr, 0, stepMs);
  }
}

// Pty --------------------------------------------------------------------------

Pty::~Pty() {
  CloseMaster();
  CloseSlave();
}

// On failure, descriptors already opened stay in the members for the destructor to close. O_NOCTTY
// keeps the test process from acquiring the terminal as its controlling one.
bool Pty::Open(bool raw) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  slavePath = ptsname(master);
  slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return false;
  if (raw) {
    struct termios t;
    if (tcgetattr(slave, &t) != 0) return false;
    cfmakeraw(&t);
    if (tcsetattr(slave, TCSANOW, &t) != 0) return false;
  }
  // Only the master is non-blocking, so a test can read until nothing is left; the slave is a
  // separate open file and keeps blocking reads.
  return fcntl(master, F_SETFL, O_NONBLOCK) == 0;
}

// Resetting to -1 makes a second call, or the destructor after it, do nothing rather than close a
// reused descriptor number.
void Pty::CloseMaster() {
  if (master >= 0) close(master);
  master = -1;
}

void Pty::CloseSlave() {
  if (slave >= 0) close(slave);
  slave = -1;
}

// TmuxServer -------------------------------------------------------------------

TmuxServer::TmuxServer(bool utf8) : socket_(UniqueName("tmux")), utf8_(utf8) {}

TmuxServer::~TmuxServer() { Kill(); }

// The arguments reach the shell as they are, so callers quote their own words. The empty
// configuration keeps a user's tmux settings out. Failure shows only as missing output, because
// the status is dropped.
std::string TmuxServer::Run(const std::string& arguments) const {
  return RunShell(std::string("tmux ") + (utf8_ ? "-u " : "") + "-L " + ShellQuote(socket_) +
                  " -f /dev/null " + arguments);
}

// Spells out the command instead of using Run because it needs the exit status. Success means tmux
// created the session, not that the command in it worked.
bool TmuxServer::NewSession(const std::string& name, int columns, int rows,
                            const std::string& command) {
  int status = -1;
  RunShell(std::string("tmux ") + (utf8_ ? "-u " : "") + "-L " + ShellQuote(socket_) +
               " -f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
               std::to_string(rows) + " -s " + ShellQuote(name) + " " + ShellQuote(command),
           &status);
  if (status == 0) started_ = true;
  return status == 0;
}

std::string TmuxServer::Capture(const std::string& name, const std::string& flags) const {
  return Run("capture-pane -p " + (flags.empty() ? "" : flags + " ") + "-t " + ShellQuote(name));
}

bool TmuxServer::WaitForScreen(const std::string& name, const std::string& text, int timeoutMs,
                               const std::string& flags) const {
  return WaitUntil([&] { return Capture(name, flags).find(text) != std::string::npos; },
                   timeoutMs);
}

// Keys are left unquoted so that several names split into separate arguments: C-c Enter sends two
// keys.
void TmuxServer::SendKeys(const std::string& name, const std::string& keys) const {
  Run("send-keys -t " + ShellQuote(name) + " " + keys);
}

// With -l tmux takes the text literally, so Enter is typed as five letters.
void TmuxServer::Type(const std::string& name, const std::string& text) const {
  Run("send-keys -t " + ShellQuote(name) + " -l " + ShellQuote(text));
}

std::string TmuxServer::Display(const std::string& name, const std::string& format) const {
  std::string out = Run("display -p -t " + ShellQuote(name) + " " + ShellQuote(format));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void TmuxServer::Kill() {
  if (started_) Run("kill-server");
  started_ = false;
}

// TerminalProgram --------------------------------------------------------------

bool TerminalProgram::Available() { return HaveTool("tmux"); }

TerminalProgram::TerminalProgram(int columns, int rows)
    : columns_(columns), rows_(rows), exitFile_("/tmp/" + UniqueName("exit")) {}

TerminalProgram::~TerminalProgram() {
  // The server goes first, so that the pane's shell is not left running to write the exit file
  // after its removal.
  server_.Kill();
  std::remove(exitFile_.c_str());
  std::remove((exitFile_ + ".tmp").c_str());
}

bool TerminalProgram::Start(const std::string& cwd, const std::vector<std::string>& envArgs,
                            const std::vector<std::string>& argv) {
  std::string command = "cd " + ShellQuote(cwd) + " && env";
  for (const std::string& a : envArgs) command += " " + ShellQuote(a);
  for (const std::string& a : argv) command += " " + ShellQuote(a);
  // The code appears at once, whole; the pane stays for the screen to be read.
  const std::string exitFile = ShellQuote(exitFile_);
  // $? is the program's code, or that of cd if the directory could not be entered. The rename
  // means Wait sees either no file or a complete one, and the sleep keeps the session alive for
  // ten minutes after the program ends.
  command += "; echo $? > " + exitFile + ".tmp && mv " + exitFile + ".tmp " + exitFile +
             "; sleep 600";
  return server_.NewSession(kSession, columns_, rows_, command);
}

std::string TerminalProgram::Screen() const { return server_.Capture(kSession); }

std::vector<std::string> TerminalProgram::Rows() const {
  std::vector<std::string> rows;
  std::istringstream in(Screen());
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

bool TerminalProgram::WaitForScreen(const std::string& text, int timeoutMs) const {
  return server_.WaitForScreen(kSession, text, timeoutMs);
}

void TerminalProgram::SendKeys(const std::string& keys) const { server_.SendKeys(kSession, keys); }

void TerminalProgram::Type(const std::string& text) const { server_.Type(kSession, text); }

// Returns -1 if no code appeared in time. The file is left in place, so a later call gives the
// same code again.
int TerminalProgram::Wait(int timeoutMs) const {
  int code = -1;
  WaitUntil(
      [&] {
        std::ifstream in(exitFile_);
        int read = 0;
        if (!(in >> read)) return false;
        code = read;
        return true;
      },
      timeoutMs, kPollMs);
  return code;
}

}  // namespace testterm
