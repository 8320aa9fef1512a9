// Signals and hang-ups at every stage of a call, on the real executable:
// the caller's line and the sysop's terminal are PTYs that the test holds.
// Whatever ends the call (SIGHUP, SIGTERM, the caller hanging up, the
// local terminal going away), the door must exit with 0 and one event
// line, leave the sysop's terminal in the mode it found it in, leave the
// caller's line up (not hung up, speed not dropped to 0) and hold no lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/config_record.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_linux.h"
#include "tests/e2e/harness.h"
#include "tests/terminal/terminal_driver.h"

namespace faults {
namespace {

constexpr const char* kTerminated =
    "      * Lanthorn : Termination signal received. Returning to BBS.\r\n";
constexpr const char* kDropped = "      * Lanthorn : User droped carrier. Returning to BBS.\r\n";
constexpr int kPollSliceMs = 20;
constexpr int kMenuLines = 40;  // a listing longer than a page
constexpr uint8_t kDosLocking = 2;

uint64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

using testterm::Pty;

enum class Stage { kRecords, kMenuPrompt, kMorePrompt, kHelpPrompt };
enum class Ending { kSigHup, kSigTerm, kCallerHangsUp, kTerminalGone };

const char* StageName(Stage s) {
  switch (s) {
    case Stage::kRecords: return "waiting for the user file";
    case Stage::kMenuPrompt: return "menu prompt";
    case Stage::kMorePrompt: return "more prompt";
    case Stage::kHelpPrompt: return "help prompt";
  }
  return "";
}
const char* EndingName(Ending e) {
  switch (e) {
    case Ending::kSigHup: return "SIGHUP";
    case Ending::kSigTerm: return "SIGTERM";
    case Ending::kCallerHangsUp: return "caller hangs up";
    case Ending::kTerminalGone: return "terminal gone";
  }
  return "";
}

class SignalsTest : public ::testing::Test {
 protected:
  // A remote call on COM1 whose menu lists more than a page, DOS locks.
  void WriteNode() {
    ASSERT_TRUE(dir_.WriteSampleNode(false, false, "A B Q ?", 24)) << "sample writer not built";
    std::string menu = "A B Q ?\r\n";
    for (int i = 1; i <= kMenuLines; ++i) menu += "  menu line " + std::to_string(i) + "\r\n";
    menu += "Your choice: ";
    dir_.Write("MENUS/Lanthorn.BBS", menu);
    // DOS record locks, so another node's lock makes the door wait.
    std::string config = dir_.Read("CONFIGWC.BBS");
    config[host::kLockMethodOffset] = static_cast<char>(kDosLocking);
    dir_.Write("CONFIGWC.BBS", config);
    dir_.Write("ACTIVITY.LOG", "");
    // This process reaches the node directory by the door's drive letter.
    setenv((std::string("LANTHORN_DRIVE_") + dir_.Drive()).c_str(), dir_.Path().c_str(), 1);
  }

  // The environment without any LANTHORN_ setting, plus this node's drive
  // and `extra`.
  std::vector<std::string> DoorEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind("LANTHORN_", 0) != 0) env.push_back(*e);
    env.push_back(std::string("LANTHORN_DRIVE_") + dir_.Drive() + "=" + dir_.Path());
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // Forks the door in a session of its own in the node directory. Its
  // standard input is `in` (or, with `controllingTty`, that path opened
  // first, which makes it the controlling terminal); its standard error is
  // the file `errPath`, and so is its standard output when `out` is -1.
  pid_t Spawn(std::vector<std::string> env, int in, const std::string& controllingTty, int out,
              const std::string& errPath) {
    const std::string program = e2e::DoorExecutable();
    pid_t pid = fork();
    if (pid != 0) return pid;
    setsid();
    if (!controllingTty.empty()) in = open(controllingTty.c_str(), O_RDWR);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) out = err;
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir_.Path().c_str()) != 0) _exit(127);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  }

  // Starts the door with the line on `line` and `screen` as its
  // controlling terminal and local screen.
  bool Start(Pty& line, Pty& screen) {
    struct termios cooked;
    tcgetattr(screen.slave, &cooked);
    struct termios raw = cooked;
    cfmakeraw(&raw);
    tcsetattr(line.slave, TCSANOW, &raw);
    pid_ = Spawn(DoorEnvironment({"LANTHORN_SCREEN=tty", "LANTHORN_COM1=" + line.slavePath,
                                  "TERM=xterm"}),
                 -1, screen.slavePath, -1, dir_.Path() + ".out");
    if (pid_ < 0) return false;
    ended_ = false;
    return true;
  }

  // Reads both masters (the door must never block on its output) until
  // the caller has seen `needle`, the door ended or the time ran out.
  bool Pump(Pty& line, Pty& screen, const std::string& needle, int timeoutMs) {
    uint64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      if (!needle.empty() && received_.find(needle) != std::string::npos) return true;
      if (Reap() || NowMs() >= deadline) return false;
      struct pollfd p[2] = {{line.master, POLLIN, 0}, {screen.master, POLLIN, 0}};
      poll(p, 2, kPollSliceMs);
      char buffer[4096];
      ssize_t n;
      if (line.master >= 0)
        while ((n = read(line.master, buffer, sizeof buffer)) > 0) received_.append(buffer, n);
      if (screen.master >= 0)
        while ((n = read(screen.master, buffer, sizeof buffer)) > 0) {
        }
    }
  }

  bool Reap() {
    if (ended_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    ended_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  int WaitForEnd(Pty& line, Pty& screen) {
    Pump(line, screen, "", e2e::kExitTimeoutMs);
    if (!ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      return e2e::kTimedOut;
    }
    return exitCode_;
  }

  void TearDown() override {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  e2e::NodeDir dir_;
  pid_t pid_ = -1;
  bool ended_ = true;
  int exitCode_ = -1;
  std::string received_;
};

// Another node holding the dialog file's lock byte: the door waits in its
// retries at the caller records stage.
class OtherNode {
 public:
  explicit OtherNode(const std::string& dialog) {
    if (dos_.Open(dialog, platform::kAccessReadWrite | platform::kShareDenyNone, &h_) == 0)
      locked_ = dos_.LockRegion(h_, 0, 1) == 0;
  }
  ~OtherNode() { Release(); }
  bool locked() const { return locked_; }
  void Release() {
    if (h_ >= 0) dos_.Close(h_);
    h_ = -1;
  }

 private:
  platform::LinuxDos dos_;
  platform::DosHandle h_ = -1;
  bool locked_ = false;
};

TEST_F(SignalsTest, EveryEndingAtEveryStageIsOrderly) {
  const Stage stages[] = {Stage::kRecords, Stage::kMenuPrompt, Stage::kMorePrompt,
                          Stage::kHelpPrompt};
  const Ending endings[] = {Ending::kSigHup, Ending::kSigTerm, Ending::kCallerHangsUp,
                            Ending::kTerminalGone};
  WriteNode();
  const std::string dialog = dir_.DosName("DATA\\USERFILE.DIA");
  int runs = 0;
  for (Stage stage : stages) {
    for (Ending ending : endings) {
      SCOPED_TRACE(std::string(StageName(stage)) + ", " + EndingName(ending));
      ++runs;
      dir_.Write("ACTIVITY.LOG", "");
      received_.clear();
      Pty line, screen;
      ASSERT_TRUE(line.Open() && screen.Open());
      struct termios before;
      ASSERT_EQ(tcgetattr(screen.slave, &before), 0);

      std::unique_ptr<OtherNode> other;
      if (stage == Stage::kRecords) {
        other = std::make_unique<OtherNode>(dialog);
        ASSERT_TRUE(other->locked());
      }
      ASSERT_TRUE(Start(line, screen));
      switch (stage) {
        case Stage::kRecords:
          ASSERT_TRUE(Pump(line, screen, "Please stand by...", e2e::kAnswerTimeoutMs));
          break;
        case Stage::kMenuPrompt:
          ASSERT_TRUE(Pump(line, screen, "]ontinue", e2e::kAnswerTimeoutMs));
          write(line.master, "N", 1);
          ASSERT_TRUE(Pump(line, screen, "Your choice: ", e2e::kAnswerTimeoutMs));
          break;
        case Stage::kMorePrompt:
          ASSERT_TRUE(Pump(line, screen, "]ontinue", e2e::kAnswerTimeoutMs));
          break;
        case Stage::kHelpPrompt:
          ASSERT_TRUE(Pump(line, screen, "]ontinue", e2e::kAnswerTimeoutMs));
          write(line.master, "N", 1);
          ASSERT_TRUE(Pump(line, screen, "Your choice: ", e2e::kAnswerTimeoutMs));
          write(line.master, "?", 1);
          ASSERT_TRUE(Pump(line, screen, "to continue...", e2e::kAnswerTimeoutMs));
          break;
      }
      switch (ending) {
        case Ending::kSigHup: kill(pid_, SIGHUP); break;
        case Ending::kSigTerm: kill(pid_, SIGTERM); break;
        case Ending::kCallerHangsUp:
          line.CloseMaster();
          close(line.slave);
          line.slave = -1;
          break;
        case Ending::kTerminalGone: screen.CloseMaster(); break;
      }
      // The other node lets go: the door could go on now, and must notice
      // what happened at the next wait.
      if (other) other->Release();
      const int code = WaitForEnd(line, screen);
      EXPECT_EQ(code, 0);
      const std::string log = dir_.Read("ACTIVITY.LOG");
      if (ending == Ending::kCallerHangsUp)
        EXPECT_TRUE(log == kDropped || log == kTerminated) << log;
      else
        EXPECT_EQ(log, kTerminated);

      // The sysop's terminal as the door found it.
      if (ending != Ending::kTerminalGone) {
        struct termios after;
        ASSERT_EQ(tcgetattr(screen.slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
      }
      // The caller's line still up: its speed not dropped, bytes still pass.
      if (ending != Ending::kCallerHangsUp) {
        struct termios t;
        ASSERT_EQ(tcgetattr(line.slave, &t), 0);
        EXPECT_NE(cfgetospeed(&t), B0);
        ASSERT_EQ(write(line.master, "x", 1), 1);
        struct pollfd p = {line.slave, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, e2e::kAnswerTimeoutMs), 1);
        EXPECT_EQ(p.revents & POLLHUP, 0);
      }
      // No lock left: another node takes the whole dialog file.
      platform::LinuxDos dos;
      platform::DosHandle h = -1;
      ASSERT_EQ(dos.Open(dialog, platform::kAccessReadWrite | platform::kShareDenyNone, &h), 0);
      EXPECT_EQ(dos.LockRegion(h, 0, 0x10000), 0);
      dos.Close(h);
    }
  }
  std::printf("[ figures  ] %d endings at %zu stages, all orderly unless reported above\n", runs,
              std::size(stages));
}

// With the line on stdio, standard input and output are open files shared
// with the BBS that started the door: the door never changes their flags,
// so even a SIGKILL (no chance to give anything back) leaves them as they
// were, and the line still works without O_NONBLOCK on them.
TEST_F(SignalsTest, StdioDescriptorsKeepTheirFlagsEvenThroughSigkill) {
  enum class Stdio { kPipes, kPty };
  WriteNode();
  for (Stdio kind : {Stdio::kPipes, Stdio::kPty}) {
    SCOPED_TRACE(kind == Stdio::kPipes ? "pipes" : "pty");
    received_.clear();
    // doorIn/doorOut: the door's standard input and output, whose open files
    // this process shares; toDoor/fromDoor: this process's own ends.
    int doorIn = -1, doorOut = -1, toDoor = -1, fromDoor = -1;
    Pty pty;
    int toPipe[2] = {-1, -1}, fromPipe[2] = {-1, -1};
    if (kind == Stdio::kPipes) {
      ASSERT_EQ(pipe2(toPipe, O_CLOEXEC), 0);
      ASSERT_EQ(pipe2(fromPipe, O_CLOEXEC), 0);
      doorIn = toPipe[0];
      doorOut = fromPipe[1];
      toDoor = toPipe[1];
      fromDoor = fromPipe[0];
      fcntl(fromDoor, F_SETFL, O_NONBLOCK);  // this end is ours alone
    } else {
      ASSERT_TRUE(pty.Open());
      struct termios raw;
      ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
      cfmakeraw(&raw);
      tcsetattr(pty.slave, TCSANOW, &raw);
      doorIn = doorOut = pty.slave;
      toDoor = fromDoor = pty.master;
    }
    const int inFlags = fcntl(doorIn, F_GETFL);
    const int outFlags = fcntl(doorOut, F_GETFL);
    ASSERT_EQ(inFlags & O_NONBLOCK, 0);
    ASSERT_EQ(outFlags & O_NONBLOCK, 0);

    const std::string err = dir_.Path() + ".err";
    pid_ = Spawn(DoorEnvironment({"LANTHORN_SCREEN=none", "LANTHORN_COM1=stdio"}), doorIn, "",
                 doorOut, err);
    ASSERT_GE(pid_, 0);
    ended_ = false;
    // The caller's side: what the door writes arrives on fromDoor.
    Pty line;
    line.master = fromDoor;
    Pty none;
    ASSERT_TRUE(Pump(line, none, "]ontinue", e2e::kAnswerTimeoutMs)) << received_;
    ASSERT_EQ(write(toDoor, "N", 1), 1);
    ASSERT_TRUE(Pump(line, none, "Your choice: ", e2e::kAnswerTimeoutMs)) << received_;
    line.master = -1;
    EXPECT_EQ(fcntl(doorIn, F_GETFL), inFlags);
    EXPECT_EQ(fcntl(doorOut, F_GETFL), outFlags);

    ASSERT_EQ(kill(pid_, SIGKILL), 0);
    ASSERT_EQ(waitpid(pid_, nullptr, 0), pid_);
    ended_ = true;
    EXPECT_EQ(fcntl(doorIn, F_GETFL), inFlags);
    EXPECT_EQ(fcntl(doorOut, F_GETFL), outFlags);
    for (int fd : {toPipe[0], toPipe[1], fromPipe[0], fromPipe[1]})
      if (fd >= 0) close(fd);
  }
}

}  // namespace
}  // namespace faults
