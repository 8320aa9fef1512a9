// The Debian telnet client calling the door through lanthorn-launcher, both
// in tmux: the launcher's window is the sysop's screen, the client's the
// caller's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/clients/client_tools.h"
#include "tests/e2e/harness.h"

namespace clients {
namespace {

// What a second caller reads while a call is on: everything up to the
// launcher closing the connection.
std::string CallBusyNode(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    pollfd p{fd, POLLIN, 0};
    char buffer[512];
    ssize_t n = 1;
    while (n > 0 && poll(&p, 1, kClientTimeoutMs) > 0 && (n = read(fd, buffer, sizeof buffer)) > 0)
      got.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return got;
}

// Starts lanthorn-launcher in the tmux session "sysop" on a free port of
// its choosing, for the node in `dir`; the port, or 0.
int StartLauncher(Tmux& tmux, const e2e::NodeDir& dir, const std::string& options = "") {
  if (!tmux.Start("sysop", "env -u LANTHORN_SCREEN -u LANTHORN_COM1 " +
                               ShellQuote(LANTHORN_LAUNCHER) + " --door " +
                               ShellQuote(e2e::DoorExecutable()) + " --node " +
                               ShellQuote(dir.Path()) + " --drive L " + options +
                               " 0; echo launcher-status=$?; sleep 600"))
    return 0;
  if (!tmux.WaitForScreen("sysop", "listening on")) return 0;
  std::string screen = tmux.Screen("sysop");
  const std::string listening = "listening on 127.0.0.1:";
  size_t at = screen.find(listening);
  return at == std::string::npos ? 0 : std::atoi(screen.c_str() + at + listening.size());
}

TEST(TelnetClientTest, CallerChoosesALetterThroughTheLauncher) {
  if (!HaveTool("telnet")) GTEST_SKIP() << "telnet is not installed (Debian package telnet)";
  if (!HaveTool("tmux")) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  e2e::NodeDir dir;
  if (!dir.WriteSampleNode(/*local=*/false, /*colour=*/false)) GTEST_SKIP() << "no sample writer";

  Tmux tmux;
  // Port 0: the launcher picks a free one and says which.
  int port = StartLauncher(tmux, dir);
  ASSERT_GT(port, 0) << tmux.Screen("sysop");

  ASSERT_TRUE(tmux.Start("caller", "telnet 127.0.0.1 " + std::to_string(port) + "; sleep 600"));
  ASSERT_TRUE(tmux.WaitForScreen("caller", "Your choice:")) << tmux.Screen("caller");
  EXPECT_NE(tmux.Screen("caller").find("[B]  File areas"), std::string::npos);
  // The sysop's screen is the door's local screen meanwhile.
  EXPECT_TRUE(tmux.WaitForScreen("sysop", "Lanthorn sample menu")) << tmux.Screen("sysop");

  // One call at a time: a second caller is told so and let go.
  EXPECT_NE(CallBusyNode(port).find("busy"), std::string::npos);

  // One key, no Enter: the client was put in character mode.
  tmux.SendKeys("caller", "b");
  ASSERT_TRUE(tmux.WaitForScreen("sysop", "ended: exit code 2")) << tmux.Screen("sysop");
  const std::string logLine = "* Lanthorn : " + std::string(e2e::kSampleCaller) +
                              " selected the \"B\" option from Lanthorn.BBS.";
  EXPECT_TRUE(tmux.WaitForScreen("sysop", "last ACTIVITY.LOG line:       " + logLine))
      << tmux.Screen("sysop");
  EXPECT_NE(dir.Read("ACTIVITY.LOG").find(logLine), std::string::npos) << dir.Read("ACTIVITY.LOG");
  EXPECT_TRUE(tmux.WaitForScreen("caller", "Connection closed by foreign host"))
      << tmux.Screen("caller");

  // Ctrl-C between calls stops the launcher.
  tmux.SendKeys("sysop", "C-c");
  EXPECT_TRUE(tmux.WaitForScreen("sysop", "launcher-status=0")) << tmux.Screen("sysop");
}

TEST(TelnetClientTest, Utf8TerminalIsServedByItsTerminalType) {
  if (!HaveTool("telnet")) GTEST_SKIP() << "telnet is not installed (Debian package telnet)";
  if (!HaveTool("tmux")) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  e2e::NodeDir dir;
  if (!dir.WriteSampleNode(/*local=*/false, /*colour=*/true)) GTEST_SKIP() << "no sample writer";

  Tmux tmux;
  int port = StartLauncher(tmux, dir, "--charset auto");
  ASSERT_GT(port, 0) << tmux.Screen("sysop");
  // tmux names itself as the client's terminal type (TMUX-256COLOR or
  // SCREEN), a UTF-8 terminal; telnet prints its own lines first.
  ASSERT_TRUE(tmux.Start("caller", "env LC_ALL=C.UTF-8 telnet 127.0.0.1 " + std::to_string(port) +
                                       "; sleep 600"));
  ASSERT_TRUE(tmux.WaitForScreen("caller", "Your choice:")) << tmux.Screen("caller");
  const std::string screen = tmux.Screen("caller");
  // The menu's box, drawn, at the top: the clear homed the cursor.
  EXPECT_EQ(screen.rfind("╔══════════════════════╗\n", 0), 0u) << screen;
  EXPECT_NE(screen.find("║ Lanthorn sample menu ║"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╚══════════════════════╝"), std::string::npos) << screen;
  tmux.SendKeys("caller", "q");
  EXPECT_TRUE(tmux.WaitForScreen("sysop", "ended: exit code 17")) << tmux.Screen("sysop");
}

}  // namespace
}  // namespace clients
