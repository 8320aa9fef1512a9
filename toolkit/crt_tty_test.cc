// The screen on a real terminal: runs crt_tty_demo inside a detached tmux
// session of its own and reads the pane back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/clock.h"
#include "tests/terminal/terminal_driver.h"

namespace {

constexpr uint32_t kPollMs = 50;
constexpr int kPollLimit = 200;  // ten seconds for the demo to react

using testterm::RunShell;
using testterm::ShellQuote;

constexpr const char* kPane = "demo";
constexpr int kColumns = 100;
constexpr int kRows = 30;

// What qemu-user gets wrong that some cases rely on (the programs are right
// on a kernel of their own architecture): its TIOCGSID succeeds without
// writing the session id, so a program cannot tell its controlling terminal;
// it moves the guest's real-time signals two up on the host (it keeps two for
// itself), so a process ends by another number, and SIGRTMAX has none.
constexpr const char* kQemuSessionId =
    "TIOCGSID gives no session id: the controlling terminal is not recognised";
constexpr const char* kQemuRealTimeSignals =
    "real-time signals are renumbered on the host and SIGRTMAX cannot be sent";

// Notes a case left out under qemu-user, with the reason.
void SkippedUnderQemu(const std::string& what, const char* reason) {
  std::printf("Left out under %s: %s (%s)\n", testterm::QemuUser().c_str(), what.c_str(), reason);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TmuxSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testterm::HaveTool("tmux")) GTEST_SKIP() << "tmux is not installed";
    char dir[] = "/tmp/lanthorn-tty-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    tmux_.Kill();
    if (!dir_.empty()) RunShell("rm -rf " + ShellQuote(dir_));
  }

  // Starts the demo in a 100 x 30 pane; the shell notes the terminal modes
  // before and after it and its exit code.
  void Start(const std::string& environment, bool background) {
    std::string demo = ShellQuote(LANTHORN_CRT_DEMO);
    std::string run = background ? environment + " " + demo + " & echo $! > pid; wait $!"
                                 : environment + " " + demo;
    std::string script = "cd " + ShellQuote(dir_) + "; stty -a > before; " + run +
                         "; echo $? > rc; stty -a > after; sleep 60";
    tmux_.NewSession(kPane, kColumns, kRows, script);
  }

  // Starts a bash script (the demo is $DEMO) in a 100 x 30 pane.
  void StartScript(const std::string& body) {
    std::ofstream(dir_ + "/run.sh") << "cd " << ShellQuote(dir_) << "\nDEMO="
                                    << ShellQuote(LANTHORN_CRT_DEMO) << "\n" << body;
    tmux_.NewSession(kPane, kColumns, kRows, "bash " + ShellQuote(dir_ + "/run.sh"));
  }

  void SendKeys(const std::string& keys) const { tmux_.SendKeys(kPane, keys); }

  // The demo's process id once it handles signals (`sub`: its directory).
  pid_t DemoPid(const std::string& sub = "") const {
    std::string ready = dir_ + sub + "/ready";
    if (!WaitFor([&] { return ReadFile(ready).find('\n') != std::string::npos; })) return -1;
    return static_cast<pid_t>(std::stol(ReadFile(ready)));
  }

  // The pane's terminal modes, read from outside.
  std::string PaneModes() const {
    return RunShell("stty -a -F " + ShellQuote(tmux_.Display(kPane, "#{pane_tty}")));
  }

  std::string Pane(bool escapes = false) const { return tmux_.Capture(kPane, escapes ? "-e" : ""); }

  bool WaitFor(const std::function<bool()>& done) const {
    for (int i = 0; i < kPollLimit; ++i) {
      if (done()) return true;
      platform::SystemClock().SleepMs(kPollMs);
    }
    return done();
  }
  bool PaneShows(const std::string& text) const {
    return WaitFor([&] { return Pane().find(text) != std::string::npos; });
  }
  std::string ExitCode() const {
    WaitFor([&] { return !ReadFile(dir_ + "/after").empty(); });
    return ReadFile(dir_ + "/rc");
  }
  void ExpectModesRestored(const std::string& sub = "") const {
    std::string before = ReadFile(dir_ + sub + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(ReadFile(dir_ + sub + "/after"), before);
    EXPECT_NE(before.find(" echo "), std::string::npos);
  }

  std::string dir_;
  testterm::TmuxServer tmux_;
};

TEST_F(TmuxSession, ShowsTextColoursAndGlyphsThenRestoresTheTerminal) {
  Start("", false);
  ASSERT_TRUE(PaneShows("Hello Lanthorn")) << Pane();
  std::string coloured = Pane(true);
  EXPECT_NE(coloured.find("\x1b[93m\x1b[44mHello Lanthorn"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("\x1b[97m\x1b[41mstatus line"), std::string::npos) << coloured;
  // CP437 glyphs; the ESC of the text is drawn, never obeyed.
  EXPECT_NE(Pane().find("glyphs \u263a\u2593\u2500 esc \u2190[2J end"), std::string::npos);

  SendKeys("Up x");
  ASSERT_TRUE(PaneShows("key 120")) << Pane();
  EXPECT_NE(Pane().find("key 0\nkey 72\nkey 120"), std::string::npos) << Pane();

  SendKeys("C-c");  // Ctrl-Break
  EXPECT_EQ(ExitCode(), "255\n");
  EXPECT_NE(Pane().find("key 120\n^C"), std::string::npos) << Pane();
  ExpectModesRestored();
  EXPECT_EQ(tmux_.Display(kPane, "#{cursor_flag}"), "1");
}

TEST_F(TmuxSession, TerminationSignalRestoresTheTerminal) {
  struct Case {
    const char* environment;
    bool shown;
  };
  // A serial line wired to stdio on this same terminal keeps the screen off
  // it as well.
  for (const Case& c : {Case{"", true}, Case{"LANTHORN_SCREEN=none", false},
                        Case{"LANTHORN_COM1=stdio", false}}) {
    SCOPED_TRACE(c.environment);
    if (std::string(c.environment) == "LANTHORN_COM1=stdio" && !testterm::QemuUser().empty()) {
      SkippedUnderQemu(c.environment, kQemuSessionId);
      continue;
    }
    tmux_.Kill();
    RunShell("rm -f " + ShellQuote(dir_) + "/*");
    Start(c.environment, true);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ + "/pid").empty(); }));
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ + "/ready").empty(); }));
    if (c.shown) {
      ASSERT_TRUE(PaneShows("Hello Lanthorn")) << Pane();
    }
    pid_t pid = static_cast<pid_t>(std::stol(ReadFile(dir_ + "/pid")));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(ExitCode(), "0\n");
    EXPECT_EQ(Pane().find("Hello Lanthorn") != std::string::npos, c.shown) << Pane();
    ExpectModesRestored();
  }
}

// Signals whose default action ends the process, and an abort: the
// terminal's modes come back before the process ends by that signal.
TEST_F(TmuxSession, EveryCatchableFatalSignalRestoresTheTerminal) {
  struct Case {
    int signal;
    const char* key;  // typed instead of sending the signal
  };
  const Case all[] = {{SIGQUIT, nullptr},  {SIGUSR1, nullptr},   {SIGUSR2, nullptr},
                        {SIGALRM, nullptr},  {SIGVTALRM, nullptr}, {SIGPROF, nullptr},
                        {SIGXCPU, nullptr},  {SIGXFSZ, nullptr},   {SIGABRT, nullptr},
                        {SIGSEGV, nullptr},  {SIGBUS, nullptr},    {SIGFPE, nullptr},
                        {SIGILL, nullptr},   {SIGTRAP, nullptr},   {SIGSYS, nullptr},
                        {SIGIO, nullptr},    {SIGPWR, nullptr},    {SIGSTKFLT, nullptr},
                        {SIGRTMIN, nullptr}, {SIGRTMAX, nullptr},  {SIGABRT, "a"}};
  std::vector<Case> cases;
  for (const Case& c : all) {
    if (c.signal >= SIGRTMIN && !testterm::QemuUser().empty())
      SkippedUnderQemu(strsignal(c.signal), kQemuRealTimeSignals);
    else
      cases.push_back(c);
  }
  // One run of the demo per case, each in a directory of its own.
  std::string runs;
  for (size_t i = 0; i < std::size(cases); ++i) runs += " " + std::to_string(i);
  // Under AddressSanitizer its own handler would take the crash signals
  // after the terminal is given back and end with its code: not here.
  StartScript("ulimit -c 0\nexport ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:"
              "handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0\"\nfor run in" + runs +
              "; do mkdir $run; cd $run; stty -a > before; \"$DEMO\"; echo $? > rc; "
              "stty -a > after; cd ..; done\nsleep 60\n");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string sub = "/" + std::to_string(i);
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.key != nullptr ? " (abort)" : ""));
    pid_t pid = DemoPid(sub);
    ASSERT_GT(pid, 0) << Pane();
    if (c.key != nullptr)
      SendKeys(c.key);
    else
      ASSERT_EQ(kill(pid, c.signal), 0);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ + sub + "/after").empty(); })) << Pane();
    EXPECT_EQ(ReadFile(dir_ + sub + "/rc"), std::to_string(128 + c.signal) + "\n");
    ExpectModesRestored(sub);
  }
}

// A report held for standard error while the screen is up is written once
// the terminal is given back, on the orderly way out and when a fatal
// signal ends the program.
TEST_F(TmuxSession, HeldReportsAreWrittenAfterTheTerminalComesBack) {
  if (!testterm::QemuUser().empty())
    GTEST_SKIP() << "under " << testterm::QemuUser() << ": " << kQemuSessionId;
  struct Case {
    int signal;  // 0: ends in order ('q', code 7)
    const char* code;
  };
  const Case cases[] = {{0, "7\n"}, {SIGQUIT, "131\n"}, {SIGSEGV, "139\n"}};
  std::string runs;
  for (size_t i = 0; i < std::size(cases); ++i) runs += " " + std::to_string(i);
  // Each run waits for the file "next" before the following one clears the
  // screen.
  StartScript("ulimit -c 0\nexport ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0\"\n"
              "for run in" + runs + "; do mkdir $run; cd $run; \"$DEMO\"; echo $? > rc; "
              "while [ ! -e next ]; do sleep 0.05; done; cd ..; done\nsleep 60\n");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string sub = "/" + std::to_string(i);
    SCOPED_TRACE(c.signal == 0 ? "in order" : strsignal(c.signal));
    pid_t pid = DemoPid(sub);
    ASSERT_GT(pid, 0) << Pane();
    SendKeys("r");
    ASSERT_TRUE(PaneShows("key 114")) << Pane();
    if (c.signal == 0)
      SendKeys("q");
    else
      ASSERT_EQ(kill(pid, c.signal), 0);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ + sub + "/rc").empty(); })) << Pane();
    EXPECT_EQ(ReadFile(dir_ + sub + "/rc"), c.code);
    EXPECT_NE(Pane().find("lanthorn: a report held for standard error"), std::string::npos)
        << Pane();
    std::ofstream(dir_ + sub + "/next");
  }
}

// Stopped by SIGTSTP, the demo gives the terminal back; brought back with
// fg, it takes the terminal again (keys arrive at once, not echoed) and
// draws its screen anew.
TEST_F(TmuxSession, StopGivesTheTerminalBackAndFgTakesItAgain) {
  StartScript(
      "set -m\nstty -a > before\n\"$DEMO\"\necho $? > stoprc\nstty -a > stopped\n"
      "printf '\\033[H\\033[2J'\nuntil [ -e go ]; do sleep 0.05; done\nfg\necho $? > rc\n"
      "stty -a > after\nsleep 60\n");
  pid_t pid = DemoPid();
  ASSERT_GT(pid, 0) << Pane();
  ASSERT_TRUE(PaneShows("Hello Lanthorn")) << Pane();
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ + "/stopped").empty(); })) << Pane();
  EXPECT_EQ(ReadFile(dir_ + "/stoprc"), std::to_string(128 + SIGTSTP) + "\n");
  EXPECT_EQ(ReadFile(dir_ + "/stopped"), ReadFile(dir_ + "/before"));
  ASSERT_TRUE(WaitFor([&] { return Pane().find("Hello Lanthorn") == std::string::npos; }));

  std::ofstream(dir_ + "/go") << "go\n";
  ASSERT_TRUE(PaneShows("Hello Lanthorn")) << Pane();
  std::istringstream modes(PaneModes());
  std::set<std::string> words{std::istream_iterator<std::string>(modes), {}};
  for (const char* mode : {"-icanon", "-echo", "-isig"}) EXPECT_EQ(words.count(mode), 1u) << mode;
  SendKeys("x");
  ASSERT_TRUE(PaneShows("key 120")) << Pane();
  SendKeys("q");
  EXPECT_EQ(ExitCode(), "7\n");
  ExpectModesRestored();
}

}  // namespace
