// The launcher's own lines on the sysop's screen after a call that ended
// in the middle of the door's screen (the caller hung up at the menu, the
// sysop pressed Ctrl-C, or the launcher was stopped): on a fresh line, each
// with the time, in the terminal's own colours, the door's status line
// gone, what happened meanwhile (a caller turned away as busy, the stop)
// reported then, not over the door's screen, and only a log line that this
// call wrote.
#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/clients/client_tools.h"
#include "tests/e2e/harness.h"

namespace clients {
namespace {

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until `needle` has come (true), the peer closed or the time is up.
bool ReadUntil(int fd, const std::string& needle, std::string* got) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs);
  char buffer[512];
  while (got->find(needle) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

constexpr const char* kEarlierCall = "      * Lanthorn : an earlier call\r\n";
constexpr size_t kTimeLength = 9;  // "14:02:37 "

// The text of a launcher line after its time; "" when it has none.
std::string AfterTheTime(const std::string& line) {
  if (line.size() < kTimeLength || line[2] != ':' || line[5] != ':' || line[8] != ' ') return "";
  return line.substr(kTimeLength);
}

// The screen's line holding `text`, or "".
std::string LineWith(const std::string& screen, const std::string& text) {
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) return line;
  return "";
}

// The escape sequences of a captured line other than the default colours.
std::string ColourSequences(const std::string& line) {
  std::string found;
  for (size_t at = line.find('\x1b'); at != std::string::npos; at = line.find('\x1b', at + 1)) {
    size_t end = line.find('m', at);
    std::string sequence = line.substr(at, end == std::string::npos ? end : end + 1 - at);
    if (sequence != "\x1b[0m" && sequence != "\x1b[39m" && sequence != "\x1b[49m" &&
        sequence != "\x1b[39m\x1b[49m")
      found += sequence.substr(1) + " ";
  }
  return found;
}

// The launcher in tmux with a caller at the door's menu prompt, its
// screen on the sysop's terminal.
class LauncherScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("tmux")) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    if (!dir_.WriteSampleNode(/*local=*/false, /*colour=*/true)) GTEST_SKIP() << "no sample writer";
    dir_.Write("ACTIVITY.LOG", kEarlierCall);
    port_ = StartRawLauncher(tmux_, "sysop", LANTHORN_LAUNCHER, e2e::DoorExecutable(),
                             dir_.Path());
    ASSERT_NE(port_, 0) << tmux_.Screen("sysop");
    caller_ = Connect(port_);
    ASSERT_GE(caller_, 0);
    std::string received;
    ASSERT_TRUE(ReadUntil(caller_, "Your choice:", &received)) << received;
    ASSERT_TRUE(tmux_.WaitForScreen("sysop", "Time Left:")) << tmux_.Screen("sysop");
  }
  void TearDown() override {
    if (caller_ >= 0) close(caller_);
  }
  void HangUp() {
    close(caller_);
    caller_ = -1;
  }

  e2e::NodeDir dir_;
  Tmux tmux_;
  int port_ = 0;
  int caller_ = -1;
};

TEST_F(LauncherScreenTest, LinesAfterAHangUpStartCleanAndReportTheBusyCaller) {
  int second = Connect(port_);
  ASSERT_GE(second, 0);
  std::string busy;
  ReadUntil(second, "later.", &busy);
  close(second);
  EXPECT_NE(busy.find("busy"), std::string::npos) << busy;

  HangUp();  // at the menu prompt
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", "turned away 1 caller(s) as busy"))
      << tmux_.Screen("sysop");
  const std::string screen = tmux_.Screen("sysop");
  const std::string ended = "lanthorn-launcher: call 1 from 127.0.0.1:";
  EXPECT_EQ(AfterTheTime(LineWith(screen, ended)).rfind(ended, 0), 0u) << screen;
  EXPECT_NE(LineWith(screen, "last ACTIVITY.LOG line:").find("droped carrier"), std::string::npos)
      << screen;
  EXPECT_EQ(LineWith(screen, "Your choice:").find("lanthorn-launcher"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Time Left:"), std::string::npos) << screen;
  const std::string coloured = tmux_.Screen("sysop", /*attributes=*/true);
  for (const char* text : {ended.c_str(), "last ACTIVITY.LOG line", "turned away"})
    EXPECT_EQ(ColourSequences(LineWith(coloured, text)), "") << text << "\n" << coloured;
}

TEST_F(LauncherScreenTest, StoppedDuringACallItSaysSoAfterTheDoorsScreen) {
  const pid_t launcher = tmux_.Program("sysop");
  ASSERT_GT(launcher, 0);
  ASSERT_EQ(kill(launcher, SIGTERM), 0);
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", "lanthorn-launcher: stopped")) << tmux_.Screen("sysop");
  const std::string screen = tmux_.Screen("sysop");
  const std::string stopping = "lanthorn-launcher: stopping: asking the door to end";
  EXPECT_EQ(AfterTheTime(LineWith(screen, stopping)), stopping) << screen;
  EXPECT_LT(screen.find(stopping), screen.find("lanthorn-launcher: call 1 from")) << screen;
  EXPECT_EQ(screen.find("Time Left:"), std::string::npos) << screen;
}

// Ctrl-C on the sysop's keyboard ends the call with 255 and logs nothing:
// the earlier call's line is not shown as this one's.
TEST_F(LauncherScreenTest, SysopsBreakLogsNothingAndSaysSo) {
  tmux_.SendKeys("sysop", "C-c");
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", "ended: exit code 255")) << tmux_.Screen("sysop");
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", "ACTIVITY.LOG: nothing logged by this call"))
      << tmux_.Screen("sysop");
  EXPECT_EQ(tmux_.Screen("sysop").find("an earlier call"), std::string::npos)
      << tmux_.Screen("sysop");
}

}  // namespace
}  // namespace clients
