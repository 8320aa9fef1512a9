// The node console end to end: a headless door on a PTY caller, and
// lanthorn-console in tmux as the sysop's terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/console/console_protocol.h"
#include "tests/clients/client_tools.h"
#include "tests/e2e/harness.h"

namespace {

using clients::RunShell;
using clients::ShellQuote;
using clients::Tmux;
using clients::WaitUntil;

constexpr const char* kPrompt = "Your choice:";
const std::string kConsole = LANTHORN_CONSOLE_PROGRAM;

class ConsoleE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!clients::HaveTool("tmux")) GTEST_SKIP() << "tmux is not installed";
    consoleDir_ = node_.Path() + "/console";
    ASSERT_TRUE(node_.WriteSampleNode(false, true));
  }

  // A headless door on a PTY caller, serving its console; waits for the menu.
  void StartDoor(e2e::Door* door, const e2e::NodeDir& node) {
    e2e::RunOptions options;
    options.env["LANTHORN_CONSOLE_DIR"] = consoleDir_;
    ASSERT_TRUE(door->Start(node, options));
    ASSERT_TRUE(door->WaitFor(kPrompt));
    ASSERT_TRUE(WaitUntil([&] { return Exists(SocketPath()); }));
  }
  std::string SocketPath() const { return consoleDir_ + "/node1.sock"; }
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  // lanthorn-console with `args`, its exit status shown when it ends.
  std::string ClientCommand(const std::string& args) const {
    return "env LANTHORN_CONSOLE_DIR=" + ShellQuote(consoleDir_) + " " + ShellQuote(kConsole) +
           " " + args + "; echo CLIENT-EXIT=$?; sleep 600";
  }
  std::string Run(const std::string& args, int* status) const {
    return RunShell("env LANTHORN_CONSOLE_DIR=" + ShellQuote(consoleDir_) + " " +
                        ShellQuote(kConsole) + " " + args + " </dev/null",
                    status, true);
  }

  e2e::NodeDir node_;
  std::string consoleDir_;
  Tmux tmux_;
};

TEST_F(ConsoleE2eTest, AttachedClientShowsTheMenuAndItsKeyChoosesTheLetter) {
  e2e::Door door;
  StartDoor(&door, node_);
  ASSERT_TRUE(tmux_.Start("sysop", ClientCommand("1")));
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", kPrompt));
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", "Time Left:"));
  std::string screen = tmux_.Screen("sysop");
  EXPECT_NE(screen.find("Lanthorn sample menu"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Baud:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╔"), std::string::npos) << screen;  // CP437 as UTF-8

  int status = -1;
  std::string list = Run("--list", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(list.find(std::string("   1  ") + e2e::kSampleCaller), std::string::npos) << list;
  EXPECT_NE(list.find("yes (1)"), std::string::npos) << list;

  tmux_.SendKeys("sysop", "b");
  EXPECT_EQ(door.Wait(), 2);
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", "CLIENT-EXIT=0"));
  screen = tmux_.Screen("sysop");
  EXPECT_NE(screen.find("Node 1 ended with exit code 2."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Last log line: * Lanthorn : " + std::string(e2e::kSampleCaller) +
                        " selected the \"B\" option"),
            std::string::npos)
      << screen;
  EXPECT_NE(node_.Read("ACTIVITY.LOG").find("selected the \"B\" option"), std::string::npos);
  EXPECT_FALSE(Exists(SocketPath()));
}

TEST_F(ConsoleE2eTest, ShortTerminalKeepsBothStatusRowsAndCtrlCIsTheSysopsBreak) {
  node_.Write("ACTIVITY.LOG", "      * Lanthorn : an earlier call\r\n");
  e2e::Door door;
  StartDoor(&door, node_);
  ASSERT_TRUE(tmux_.Start("sysop", ClientCommand("1"), 80, 24));
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", "Time Left:"));
  std::string screen = tmux_.Screen("sysop");
  EXPECT_NE(screen.find("Baud:"), std::string::npos) << screen;
  EXPECT_NE(screen.find(kPrompt), std::string::npos) << screen;
  tmux_.SendKeys("sysop", "C-c");
  EXPECT_EQ(door.Wait(), 255);
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", "Node 1 ended with exit code 255."));
  // The break logs nothing: the earlier call's line is not this one's.
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", "Nothing was logged while attached."))
      << tmux_.Screen("sysop");
  EXPECT_EQ(tmux_.Screen("sysop").find("an earlier call"), std::string::npos)
      << tmux_.Screen("sysop");
}

TEST_F(ConsoleE2eTest, WatcherSendsNothingBesideAnAttachedClientAndDetachLeavesTheCall) {
  e2e::Door door;
  StartDoor(&door, node_);
  ASSERT_TRUE(tmux_.Start("watch", ClientCommand("--watch 1")));
  ASSERT_TRUE(tmux_.Start("attach", ClientCommand("1")));
  ASSERT_TRUE(tmux_.WaitForScreen("watch", kPrompt));
  ASSERT_TRUE(tmux_.WaitForScreen("attach", kPrompt));
  int status = -1;
  EXPECT_NE(Run("", &status).find("yes (2)"), std::string::npos);

  tmux_.SendKeys("watch", "b C-c");  // neither reaches the door
  tmux_.SendKeys("attach", "C-]");   // leaves; the call goes on
  ASSERT_TRUE(tmux_.WaitForScreen("attach", "Left node 1; the call goes on."));
  ASSERT_TRUE(tmux_.WaitForScreen("attach", "CLIENT-EXIT=0"));
  door.Send("a");
  EXPECT_EQ(door.Wait(), 1);
  ASSERT_TRUE(tmux_.WaitForScreen("watch", "Node 1 ended with exit code 1."));
}

// A client that takes no part of the screen, and one gone in the middle of
// a frame, while the door lists a long menu: the caller gets the very bytes
// of a call with no client at all.
TEST_F(ConsoleE2eTest, StuckAndVanishedClientsDoNotChangeWhatTheCallerGets) {
  std::string longMenu = "A B Q ?\r\n";
  for (int i = 1; i <= 400; ++i) longMenu += "  line " + std::to_string(i) + " of a long menu\r\n";
  longMenu += "Your choice: ";
  auto call = [&](bool withClients) {
    e2e::NodeDir node;
    EXPECT_TRUE(node.WriteSampleNode(false, false, "A B Q ?", 0));
    node.Write("MENUS/Lanthorn.BBS", longMenu);
    e2e::Door door;
    e2e::RunOptions options;
    options.env["LANTHORN_CONSOLE_DIR"] = consoleDir_;
    EXPECT_TRUE(door.Start(node, options));
    EXPECT_TRUE(door.WaitFor(kPrompt));
    int stuck = -1, vanishing = -1;
    if (withClients) {
      EXPECT_TRUE(WaitUntil([&] { return Exists(SocketPath()); }));
      for (int* fd : {&stuck, &vanishing}) {
        *fd = socket(AF_UNIX, SOCK_STREAM, 0);
        int small = 2048;
        setsockopt(*fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, SocketPath().c_str());
        EXPECT_EQ(connect(*fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        std::string hello = platform::EncodeConsoleMessage(
            platform::ConsoleMessageType::kHello,
            platform::EncodeHello({platform::kConsoleProtocolVersion, platform::ConsoleMode::kWatch}));
        EXPECT_EQ(write(*fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
      }
      char part[100];  // the greeting and the start of the first frame
      EXPECT_GT(read(vanishing, part, sizeof part), 0);
      close(vanishing);
    }
    door.Send("?");
    EXPECT_TRUE(door.WaitFor("to continue..."));
    door.Send("\r");
    EXPECT_TRUE(door.WaitForCount(kPrompt, 2));
    door.Send("b");
    EXPECT_EQ(door.Wait(), 2);
    if (stuck >= 0) close(stuck);
    return door.Received();
  };
  std::string alone = call(false);
  std::string watched = call(true);
  EXPECT_GT(alone.size(), 400u * 20u);
  EXPECT_EQ(watched, alone);
}

TEST_F(ConsoleE2eTest, ClientThatCannotConnectSaysWhyInOneLine) {
  e2e::Door door;
  StartDoor(&door, node_);
  int status = 0;
  std::string out = Run("7", &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out, "lanthorn-console: node 7 is not running (no " + consoleDir_ + "/node7.sock)\n");

  if (geteuid() != 0 || !clients::HaveTool("setpriv")) {
    door.Send("q");
    GTEST_SKIP() << "another user needs root and setpriv";
  }
  std::string asNobody = "env LANTHORN_CONSOLE_DIR=" + ShellQuote(consoleDir_) +
                         " setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                         ShellQuote(kConsole);
  out = RunShell(asNobody + " 1 </dev/null", &status, true);
  EXPECT_NE(status, 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("not allowed to attach to node 1"), std::string::npos) << out;
  door.Send("q");
  EXPECT_EQ(door.Wait(), 17);
}

TEST_F(ConsoleE2eTest, StaleSocketIsReplacedAndASecondDoorOnTheNodeRunsWithoutAConsole) {
  ASSERT_EQ(mkdir(consoleDir_.c_str(), 0700), 0);
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);  // left by a killed door
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, SocketPath().c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(stale);

  e2e::Door first;
  StartDoor(&first, node_);
  int status = -1;
  EXPECT_NE(Run("--list", &status).find("   1  " + std::string(e2e::kSampleCaller)), std::string::npos);

  // The second door on node 1, with a local screen to say so on.
  e2e::NodeDir second;
  ASSERT_TRUE(second.WriteSampleNode(true, false));
  ASSERT_TRUE(tmux_.Start("second", "cd " + ShellQuote(second.Path()) +
                                        " && env LANTHORN_DRIVE_L=" +
                                        ShellQuote(second.Path()) + " LANTHORN_CONSOLE_DIR=" +
                                        ShellQuote(consoleDir_) + " " +
                                        ShellQuote(e2e::DoorExecutable()) +
                                        "; echo DOOR-EXIT=$?; sleep 600"));
  ASSERT_TRUE(tmux_.WaitForScreen("second", "No node console: node 1 already has a running door."));
  ASSERT_TRUE(tmux_.WaitForScreen("second", kPrompt));
  tmux_.SendKeys("second", "a");
  ASSERT_TRUE(tmux_.WaitForScreen("second", "DOOR-EXIT=1"));
  // The first door's console is still there and still its own.
  EXPECT_TRUE(Exists(SocketPath()));
  EXPECT_NE(Run("--list", &status).find("   1  " + std::string(e2e::kSampleCaller)), std::string::npos);
  first.Send("b");
  EXPECT_EQ(first.Wait(), 2);
  EXPECT_FALSE(Exists(SocketPath()));
}

// The door's own terminal: 80 x 24 keeps both status rows; a narrower one
// is cut under a notice, redrawn as soon as the window changes. A console
// client beside it sees the same screen, whatever its own size.
TEST_F(ConsoleE2eTest, DoorsOwnTerminalFitsItsSizeAndRedrawsOnResize) {
  e2e::NodeDir local;
  ASSERT_TRUE(local.WriteSampleNode(true, true));
  ASSERT_TRUE(tmux_.Start("door", "cd " + ShellQuote(local.Path()) + " && env LANTHORN_DRIVE_L=" +
                                      ShellQuote(local.Path()) + " LANTHORN_CONSOLE_DIR=" +
                                      ShellQuote(consoleDir_) + " " +
                                      ShellQuote(e2e::DoorExecutable()) +
                                      "; echo DOOR-EXIT=$?; sleep 600",
                          80, 24));
  ASSERT_TRUE(tmux_.WaitForScreen("door", kPrompt));
  ASSERT_TRUE(tmux_.WaitForScreen("door", "Time Left:"));
  EXPECT_NE(tmux_.Screen("door").find("Baud:"), std::string::npos);
  ASSERT_TRUE(tmux_.Start("watch", ClientCommand("--watch 1"), 100, 30));
  ASSERT_TRUE(tmux_.WaitForScreen("watch", "Time Left:"));
  EXPECT_NE(tmux_.Screen("watch").find("Lanthorn sample menu"), std::string::npos);

  tmux_.Resize("door", 60, 25);
  ASSERT_TRUE(tmux_.WaitForScreen("door", "Screen cut: 60 of 80 columns shown"));
  EXPECT_NE(tmux_.Screen("door").find("Phone:"), std::string::npos);
  tmux_.SendKeys("door", "q");
  ASSERT_TRUE(tmux_.WaitForScreen("door", "DOOR-EXIT=17")) << tmux_.Screen("door");
  ASSERT_TRUE(tmux_.WaitForScreen("watch", "Node 1 ended with exit code 17."));
}

}  // namespace
