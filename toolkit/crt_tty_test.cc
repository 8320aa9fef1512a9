// The screen on a real terminal: runs crt_tty_demo inside a detached tmux
// session of its own and reads the pane back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/clock.h"

namespace {

constexpr uint32_t kPollMs = 50;
constexpr int kPollLimit = 200;  // ten seconds for the demo to react

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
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
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    char dir[] = "/tmp/lanthorn-tty-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    socket_ = "lanthorn-screen-" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Shell(Tmux("kill-server") + " 2>/dev/null");
    if (!dir_.empty()) Shell("rm -rf '" + dir_ + "'");
  }

  std::string Tmux(const std::string& args) const { return "tmux -L " + socket_ + " " + args; }

  // Starts the demo in a 100 x 30 pane; the shell notes the terminal modes
  // before and after it and its exit code. The script goes to tmux in double
  // quotes, so its own $ are escaped.
  void Start(const std::string& environment, bool background) {
    std::string demo = std::string(LANTHORN_CRT_DEMO);
    std::string run = background ? environment + " '" + demo + "' & echo \\$! > pid; wait \\$!"
                                 : environment + " '" + demo + "'";
    std::string script = "cd '" + dir_ + "'; stty -a > before; " + run +
                         "; echo \\$? > rc; stty -a > after; sleep 60";
    Shell(Tmux("new-session -d -x 100 -y 30 \"" + script + "\""));
  }

  std::string Pane(bool escapes = false) const {
    return Shell(Tmux(std::string("capture-pane -p") + (escapes ? " -e" : "")));
  }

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
  void ExpectModesRestored() const {
    std::string before = ReadFile(dir_ + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(ReadFile(dir_ + "/after"), before);
    EXPECT_NE(before.find(" echo "), std::string::npos);
  }

  std::string dir_;
  std::string socket_;
};

TEST_F(TmuxSession, ShowsTextColoursAndGlyphsThenRestoresTheTerminal) {
  Start("", false);
  ASSERT_TRUE(PaneShows("Hello Lanthorn")) << Pane();
  std::string coloured = Pane(true);
  EXPECT_NE(coloured.find("\x1b[93m\x1b[44mHello Lanthorn"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("\x1b[97m\x1b[41mstatus line"), std::string::npos) << coloured;
  // CP437 glyphs; the ESC of the text is drawn, never obeyed.
  EXPECT_NE(Pane().find("glyphs \u263a\u2593\u2500 esc \u2190[2J end"), std::string::npos);

  Shell(Tmux("send-keys Up x"));
  ASSERT_TRUE(PaneShows("key 120")) << Pane();
  EXPECT_NE(Pane().find("key 0\nkey 72\nkey 120"), std::string::npos) << Pane();

  Shell(Tmux("send-keys C-c"));  // Ctrl-Break
  EXPECT_EQ(ExitCode(), "255\n");
  EXPECT_NE(Pane().find("key 120\n^C"), std::string::npos) << Pane();
  ExpectModesRestored();
  EXPECT_EQ(Shell(Tmux("display -p '#{cursor_flag}'")), "1\n");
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
    Shell(Tmux("kill-server") + " 2>/dev/null");
    Shell("rm -f '" + dir_ + "'/*");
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

}  // namespace
