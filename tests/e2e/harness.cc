/*
 * Runs the real door program on throwaway node directories and plays the caller, or the person at
 * the local screen, for the end-to-end tests. A NodeDir is a temporary directory that the door
 * sees as a DOS drive; it is filled before the start and must outlive the run, since its
 * destructor deletes it. Door::Start forks the program with an environment built for that run, and
 * the waiting methods then gather what the caller receives while they watch for the process to
 * end. Once the process is reaped, ended_ and exitCode_ stand in for it, because its pid may no
 * longer be signalled or waited for. TerminalDoor runs the door in a terminal program instead,
 * whose screen can be read.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/dos/cp437.h"
#include "tools/samplebbs/sample_bbs.h"

extern char** environ;

namespace e2e {
namespace {

constexpr int kCallInfoLines = 36;
// The wait loops sleep at most this long between two looks at the process and the clock, so a
// timeout can be overrun by about one slice.
constexpr int kPollSliceMs = 50;

// chmod follows a symbolic link: a test's link to /dev/zero must not
// change the device.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type != FTW_SL && type != FTW_SLN) chmod(path, 0700);
  // remove deletes files and empty directories alike. A result other than 0 ends the nftw walk,
  // leaving the rest of the tree in place.
  return remove(path);
}

uint64_t NowMs() {
  using namespace std::chrono;
  // The steady clock keeps deadlines right when the system time is changed during a test.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string DoorExecutable() { return LANTHORN_DOOR_EXECUTABLE; }

NodeDir::NodeDir(char drive) : drive_(drive) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/lanthorn-e2e-XXXXXX";
  // mkdtemp writes the chosen name over the six X's in the string's own buffer, so `pattern` holds
  // the real path afterwards. An empty TMPDIR counts as unset.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// FTW_DEPTH visits a directory after its contents, so it is empty when its turn comes; FTW_PHYS
// keeps the walk from following links out of the tree.
NodeDir::~NodeDir() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// With drive L, "DATA/USERFILE.DAT" becomes "L:\DATA\USERFILE.DAT", and an empty name gives the
// root, "L:\". Backslashes already in the name pass through.
std::string NodeDir::DosName(const std::string& relative) const {
  std::string name = std::string(1, drive_) + ":\\";
  for (char c : relative) name += c == '/' ? '\\' : c;
  return name;
}

void NodeDir::Write(const std::string& relative, const std::string& bytes) const {
  std::string p = path_ + "/" + relative;
  // A link (a test's link to /dev/zero) is replaced, never written or
  // chmodded through.
  struct stat st;
  if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(p.c_str());
  // Lets a test rewrite a file it had made read-only. For a file that does not exist yet the call
  // fails, which does no harm.
  chmod(p.c_str(), 0600);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file; Exists tells the
// two apart.
std::string NodeDir::Read(const std::string& relative) const {
  std::ifstream in(path_ + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool NodeDir::Exists(const std::string& relative) const {
  struct stat st;
  return stat((path_ + "/" + relative).c_str(), &st) == 0;
}

void NodeDir::Remove(const std::string& relative) const {
  unlink((path_ + "/" + relative).c_str());
}

void NodeDir::MakeDir(const std::string& relative) const {
  mkdir((path_ + "/" + relative).c_str(), 0700);
}

void NodeDir::SetReadOnly(const std::string& relative) const {
  chmod((path_ + "/" + relative).c_str(), 0444);
}

host::ConfigRecord NodeDir::Config() const {
  host::ConfigRecord c;
  c.SetMenuDir(DosName("MENUS\\"));
  c.SetHelpDir(DosName("HELP\\"));
  c.SetUserFileDir(DosName("DATA\\"));
  c.SetNodeInfoDir(DosName());
  c.SetPageBufferK(10);
  c.SetComPortNumber(1);
  c.SetNodeNumber(1);
  c.SetTextColour(7);
  return c;
}

void NodeDir::WriteConfig(const host::ConfigRecord& config) const {
  Write("CONFIGWC.BBS", config.Encode());
}

// Lines absent from the map are written empty, so each line given keeps its number: the five of
// LocalCallLines come out among 31 empty ones. Keys outside 1 to 36 are ignored.
void NodeDir::WriteCallInfo(const std::map<int, std::string>& lines) const {
  std::string text;
  for (int n = 1; n <= kCallInfoLines; ++n) {
    auto it = lines.find(n);
    text += (it == lines.end() ? "" : it->second) + "\r\n";
  }
  Write("CALLINFO.BBS", text);
}

bool NodeDir::WriteSampleNode(bool local, bool colour, const std::string& commands,
                              uint8_t screenLength) const {
  samplebbs::SampleBbsOptions o;
  o.drive = drive_;
  o.local = local;
  o.colour = colour;
  o.commands = commands;
  o.comPort = 1;
  // The caller: a user of its own, so the screen length can be chosen.
  samplebbs::SampleUser caller;
  caller.name = kSampleCaller;
  caller.nameLine = "Testing the door";
  caller.phone = "555-0199";
  caller.screenLength = screenLength;
  o.extraUsers = {caller};
  o.callerName = kSampleCaller;
  std::string error;
  if (!samplebbs::WriteSampleBbs(path_, o, &error)) {
    std::fprintf(stderr, "sample node: %s\n", error.c_str());
    return false;
  }
  return true;
}

std::map<int, std::string> LocalCallLines(const std::string& name) {
  return {{1, name}, {6, "MONO"}, {27, "8N1"}, {28, "LOCAL"}, {31, "19200"}};
}

std::map<int, std::string> RemoteCallLines(bool colour, const std::string& name) {
  return {{1, name}, {6, colour ? "COLOR" : "MONO"}, {27, "8N1"}, {28, "19200"}, {31, "19200"}};
}

Door::~Door() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!outputPath_.empty()) unlink(outputPath_.c_str());
}

bool Door::Start(const NodeDir& dir, const RunOptions& options) {
  // The line is opened before the fork because the door learns the name of its slave end from the
  // environment built below.
  if (options.wireLine && !line_.Open(/*raw=*/true)) return false;
  outputPath_ = dir.Path() + ".out";

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string v = *e;
    if (v.rfind("LANTHORN_", 0) == 0) continue;  // only what this run sets
    env.push_back(v);
  }
  env.push_back(std::string("LANTHORN_DRIVE_") + dir.Drive() + "=" + dir.Path());
  env.push_back("LANTHORN_SCREEN=none");
  if (options.wireLine)
    env.push_back("LANTHORN_COM" + std::to_string(options.port) + "=" + line_.slavePath);
  for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);
  // Each test's node consoles apart from every other's.
  if (options.env.count("LANTHORN_CONSOLE_DIR") == 0)
    env.push_back("LANTHORN_CONSOLE_DIR=" + dir.Path() + "/console");

  // The strings in `args` and `env` must stay untouched until execve, since the child passes
  // pointers into them.
  std::vector<std::string> args = {DoorExecutable()};
  args.insert(args.end(), options.args.begin(), options.args.end());

  // A true result means only that the fork worked. If the child cannot enter the directory or run
  // the program, that shows later as exit code 127 from Wait.
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // A session of its own detaches the door from the tester's terminal, so a Ctrl-C typed there
    // does not reach it.
    setsid();
    int out = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      // Both streams share one open file and so one write position, which keeps messages in the
      // order they were written.
      dup2(out, 1);
      dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    // _exit, not exit: the child is a copy of the test process and must not run its exit handlers
    // or flush its buffered output a second time.
    _exit(127);
  }
  return true;
}

void Door::Drain(int timeoutMs) {
  if (line_.master < 0) {
    // Without a line there is nothing to read, but the pause is kept, or the wait loops would
    // spin.
    if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
    return;
  }
  struct pollfd p = {line_.master, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  // Reads until nothing is left, so the master end must be non-blocking; otherwise the last read
  // would hang.
  for (;;) {
    ssize_t n = read(line_.master, buffer, sizeof buffer);
    if (n <= 0) break;
    received_.append(buffer, static_cast<size_t>(n));
  }
}

bool Door::WaitFor(const std::string& needle, int timeoutMs) {
  return WaitForCount(needle, 1, timeoutMs);
}

// Counts in everything received since the start, not since the last call: to wait for a prompt's
// second showing, ask for a count of 2. The needle must not be empty, because the search moves on
// by its length.
bool Door::WaitForCount(const std::string& needle, int count, int timeoutMs) {
  auto seen = [&] {
    int n = 0;
    for (size_t at = received_.find(needle); at != std::string::npos;
         at = received_.find(needle, at + needle.size()))
      ++n;
    return n >= count;
  };
  uint64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    if (seen()) return true;
    if (ended_ || NowMs() >= deadline) return false;
    Drain(kPollSliceMs);
    if (!ended_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The door may have written its last bytes just before it ended, so they are collected
        // before the final count.
        Drain(0);
        return seen();
      }
    }
  }
}

void Door::Send(const std::string& keys) {
  if (line_.master < 0) return;
  // A line that takes nothing for this long is given up on (the door is
  // not reading and the PTY is full).
  uint64_t deadline = NowMs() + kAnswerTimeoutMs;
  size_t done = 0;
  while (done < keys.size() && NowMs() < deadline) {
    ssize_t n = write(line_.master, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      // When the line is full, the door may itself be stuck writing to the caller. Taking its
      // output here lets it go on and read the keys.
      Drain(kPollSliceMs);
    }
  }
}

void Door::HangUp() {
  line_.CloseSlave();
  line_.CloseMaster();
}

void Door::Signal(int signal) {
  if (pid_ > 0 && !ended_) kill(pid_, signal);
}

bool Door::WaitForOpenFile(const std::string& suffix, int timeoutMs) {
  // Linux shows each open descriptor as a link to its file. Only numbers 0 to 255 are looked at,
  // and matching the end of the path spares the caller from knowing the directory.
  const std::string fds = "/proc/" + std::to_string(pid_) + "/fd/";
  uint64_t deadline = NowMs() + timeoutMs;
  while (!ended_ && NowMs() < deadline) {
    for (int fd = 0; fd < 256; ++fd) {
      char target[4096];
      ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      std::string path(target, static_cast<size_t>(n));
      if (path.size() >= suffix.size() &&
          path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    }
    Drain(kPollSliceMs);
  }
  return false;
}

// Returns the exit code, 128 plus the signal number for a door ended by a signal (SIGTERM, 15,
// gives 143), or kTimedOut after killing a door that overran. Later calls return the same value at
// once.
int Door::Wait(int timeoutMs) {
  uint64_t deadline = NowMs() + timeoutMs;
  while (!ended_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (NowMs() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      exitCode_ = kTimedOut;
      break;
    }
    // Reading goes on during the wait, since a door blocked on a full line would never get to its
    // end.
    Drain(kPollSliceMs);
  }
  Drain(0);
  return exitCode_;
}

std::string Door::Output() const {
  std::ifstream in(outputPath_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TerminalDoor::Available() { return testterm::TerminalProgram::Available(); }

bool TerminalDoor::Start(const NodeDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {DoorExecutable()};
  argv.insert(argv.end(), args.begin(), args.end());
  // The screen setting is taken out, so that the door uses the terminal. Unlike in Door::Start,
  // other LANTHORN_ variables of the test process are not filtered here; the character set test
  // counts on that when it calls setenv first.
  return program_.Start(dir.Path(),
                        {"-u", "LANTHORN_SCREEN",
                         "LANTHORN_DRIVE_" + std::string(1, dir.Drive()) + "=" + dir.Path(),
                         "LANTHORN_CONSOLE_DIR=" + dir.Path() + "/console"},
                        argv);
}

std::string TerminalDoor::Screen() const { return program_.Screen(); }

bool TerminalDoor::WaitForScreen(const std::string& text, int timeoutMs) const {
  return program_.WaitForScreen(text, timeoutMs);
}

void TerminalDoor::SendKeys(const std::string& keys) const {
  program_.SendKeys(testterm::ShellQuote(keys));
}

int TerminalDoor::Wait(int timeoutMs) const {
  const int code = program_.Wait(timeoutMs);
  return code < 0 ? kTimedOut : code;
}

// Builds the expected bytes for a UTF-8 caller. Bytes below 0x80, escape sequences among them,
// stay as they are; C9, a box corner, becomes the three bytes E2 95 94.
std::string ForUtf8Terminal(const std::string& cp437) {
  std::string out;
  for (size_t i = 0; i < cp437.size(); ++i) {
    auto b = static_cast<uint8_t>(cp437[i]);
    out += b < 0x80 ? std::string(1, cp437[i]) : platform::Cp437Utf8(b);
    // Looks back from the byte just copied, so the cursor-home sequence goes in right behind the J
    // that completes a clear-screen. The test on i keeps the first three bytes from reaching
    // before the start.
    if (i >= 3 && cp437.compare(i - 3, 4, "\x1b[2J") == 0) out += "\x1b[H";
  }
  return out;
}

}  // namespace e2e
