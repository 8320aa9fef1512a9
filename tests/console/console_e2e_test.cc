// The node console end to end: a headless door on a PTY caller, and
// lanthorn-console in tmux as the sysop's terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include "platform/console/console_protocol.h"
#include "platform/console/node_console.h"
#include "tests/clients/client_tools.h"
#include "tests/e2e/harness.h"

namespace {

using clients::RunShell;
using clients::ShellQuote;
using clients::Tmux;
using clients::WaitUntil;

constexpr const char* kPrompt = "Your choice:";
constexpr uid_t kNobody = 65534;
const std::string kConsole = LANTHORN_CONSOLE_PROGRAM;


// A console server that is not a door: it answers every connection with
// `reply` and counts what it is sent.
enum class Serving {
  kTrusted,   // as this user
  kAttacker,  // as nobody from the start, making the socket's directory
              // itself, open to all: a local user who took the name first
  kLiar,      // bound as this user, nobody from listen() on: the socket's
              // credentials tell another user
};

class FakeServer {
 public:
  bool Start(const std::string& dir, int node, const std::string& reply, Serving as) {
    int counts[2];
    if (pipe(counts) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close(counts[0]);
      Serve(dir, node, reply, as, counts[1]);
      _exit(0);
    }
    close(counts[1]);
    counts_ = counts[0];
    char ready = 0;
    return read(counts_, &ready, 1) == 1 && ready == 'L';
  }
  // Bytes the clients sent so far.
  size_t Received() {
    uint32_t n = 0;
    pollfd p = {counts_, POLLIN, 0};
    while (poll(&p, 1, 100) > 0 && read(counts_, &n, sizeof n) == sizeof n) total_ += n;
    return total_;
  }
  ~FakeServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (counts_ >= 0) close(counts_);
  }

 private:
  static bool BecomeNobody() {
    return setresgid(kNobody, kNobody, kNobody) == 0 && setresuid(kNobody, kNobody, kNobody) == 0;
  }
  static void Serve(const std::string& dir, int node, const std::string& reply, Serving as,
                    int counts) {
    if (as == Serving::kAttacker) {
      if (!BecomeNobody()) return;
      mkdir(dir.c_str(), 0777);
      chmod(dir.c_str(), 0777);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/node" + std::to_string(node) + ".sock";
    std::strcpy(addr.sun_path, path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    chmod(path.c_str(), 0777);
    if (as == Serving::kLiar && !BecomeNobody()) return;
    if (listen(fd, 8) != 0 || write(counts, "L", 1) != 1) return;
    for (;;) {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      if (send(c, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {}
      char buffer[4096];
      ssize_t n;
      while ((n = read(c, buffer, sizeof buffer)) > 0) {
        uint32_t got = static_cast<uint32_t>(n);
        if (write(counts, &got, sizeof got) < 0) return;
      }
      close(c);
    }
  }

  pid_t pid_ = -1;
  int counts_ = -1;
  size_t total_ = 0;
};

std::string Message(platform::ConsoleMessageType type, const std::string& payload) {
  return platform::EncodeConsoleMessage(type, payload);
}

// What a door says first, then `rest`.
std::string Greeting(const std::string& rest) {
  return Message(platform::ConsoleMessageType::kVersion,
                 platform::EncodeVersion(platform::kConsoleProtocolVersion)) +
         rest;
}

class ConsoleE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!clients::HaveTool("tmux")) GTEST_SKIP() << "tmux is not installed";
    // Only the path is set here; the stale socket test makes the directory itself with mkdir,
    // which would fail if it already existed.
    consoleDir_ = node_.Path() + "/console";
    ASSERT_TRUE(node_.WriteSampleNode(false, true));
  }

  // A headless door on a PTY caller, serving its console; waits for the menu.
  void StartDoor(e2e::Door* door, const e2e::NodeDir& node) {
    e2e::RunOptions options;
    options.env["LANTHORN_CONSOLE_DIR"] = consoleDir_;
    ASSERT_TRUE(door->Start(node, options));
    ASSERT_TRUE(door->WaitFor(kPrompt));
    // The prompt reaches the caller independently of the console, so the socket file is waited for
    // as well before a client is started.
    ASSERT_TRUE(WaitUntil([&] { return Exists(SocketPath()); }));
  }
  std::string SocketPath() const { return consoleDir_ + "/node1.sock"; }
  static bool Exists(const std::string& path) {
    struct stat st;
    // True for a file that is there, whether or not a door still listens on it; lstat looks at the
    // name itself and follows no link.
    return lstat(path.c_str(), &st) == 0;
  }
  // lanthorn-console with `args`, its exit status shown when it ends.
  std::string ClientCommand(const std::string& args) const {
    // args stays unquoted so that "--watch 1" splits into two words. The sleep keeps the pane open
    // after the client ends, so its last lines and the status can still be read.
    return "env LANTHORN_CONSOLE_DIR=" + ShellQuote(consoleDir_) + " " + ShellQuote(kConsole) +
           " " + args + "; echo CLIENT-EXIT=$?; sleep 600";
  }
  std::string Run(const std::string& args, int* status) const {
    // Standard input is /dev/null, so the client has no terminal here and reads end of file at
    // once.
    return RunShell("env LANTHORN_CONSOLE_DIR=" + ShellQuote(consoleDir_) + " " +
                        ShellQuote(kConsole) + " " + args + " </dev/null",
                    status, true);
  }

  // Row `n` (from 1) of a tmux screen.
  static std::string Row(const std::string& screen, int n) {
    size_t at = 0;
    for (int i = 1; i < n && at != std::string::npos; ++i) {
      at = screen.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? "" : screen.substr(at, screen.find('\n', at) - at);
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
  // How to leave, once, until the first key.
  ASSERT_TRUE(tmux_.WaitForScreen("sysop", "Node 1: keys go to the door; Ctrl-] leaves."));
  tmux_.SendKeys("sysop", "Right");
  ASSERT_TRUE(WaitUntil([&] { return tmux_.Screen("sysop").find("Ctrl-]") == std::string::npos; }));
  std::string screen = tmux_.Screen("sysop");
  EXPECT_NE(screen.find(kPrompt), std::string::npos) << screen;
  EXPECT_NE(screen.find("Lanthorn sample menu"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Baud:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╔"), std::string::npos) << screen;  // CP437 as UTF-8

  int status = -1;
  std::string list = Run("--list", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(list.find(std::string("   1  ") + e2e::kSampleCaller), std::string::npos) << list;
  EXPECT_NE(list.find("yes (1)"), std::string::npos) << list;
  // The caller's minutes left and on line (the sample's limit is an hour).
  EXPECT_TRUE(std::regex_search(list, std::regex("\n   1  " + std::string(e2e::kSampleCaller) +
                                                  " +(59|60)        0  yes \\(1\\)\n")))
      << list;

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
  // Both panes have shown the prompt by now, so the count must be 2: watchers are counted like
  // attached clients.
  EXPECT_NE(Run("", &status).find("yes (2)"), std::string::npos);

  tmux_.SendKeys("watch", "b C-c");  // neither reaches the door
  tmux_.SendKeys("attach", "C-]");   // leaves; the call goes on
  ASSERT_TRUE(tmux_.WaitForScreen("attach", "Left node 1; the call goes on."));
  ASSERT_TRUE(tmux_.WaitForScreen("attach", "CLIENT-EXIT=0"));
  door.Send("a");
  // The code tells whose key counted: the watcher's b would have given 2 and its Ctrl-C 255, while
  // the caller's a gives 1.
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
  // Plays the same call with the same caller keys each time, on a fresh node directory, so that
  // the clients are the only difference. The console directory is set in both runs. It returns a
  // value, which rules out the ASSERT_ macros, hence EXPECT_ throughout.
  auto call = [&](bool withClients) {
    e2e::NodeDir node;
    EXPECT_TRUE(node.WriteSampleNode(false, false, "A B Q ?", 0));
    node.Write("MENUS/Lanthorn.BBS", longMenu);
    e2e::Door door;
    e2e::RunOptions options;
    options.env["LANTHORN_CONSOLE_DIR"] = consoleDir_;
    EXPECT_TRUE(door.Start(node, options));
    EXPECT_TRUE(door.WaitFor(kPrompt));
    // -1 means not opened, as in the call without clients; the close at the end tests for it.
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
        // A client speaks first, giving the protocol version and its mode; as watchers these two
        // have no keys to send.
        std::string hello = platform::EncodeConsoleMessage(
            platform::ConsoleMessageType::kHello,
            platform::EncodeHello({platform::kConsoleProtocolVersion, platform::ConsoleMode::kWatch}));
        EXPECT_EQ(write(*fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
      }
      char part[100];  // the greeting and the start of the first frame
      // Blocks until the door has sent something, so the close falls after the door has begun
      // serving this client.
      EXPECT_GT(read(vanishing, part, sizeof part), 0);
      close(vanishing);
    }
    door.Send("?");
    EXPECT_TRUE(door.WaitFor("to continue..."));
    door.Send("\r");
    // The first prompt was the one waited for at the start; a count of 2 means the menu has come
    // back after Enter.
    EXPECT_TRUE(door.WaitForCount(kPrompt, 2));
    door.Send("b");
    EXPECT_EQ(door.Wait(), 2);
    // Held open and unread until the door has ended, so the door must also finish with this client
    // still connected.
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

  door.Send("q");
  EXPECT_EQ(door.Wait(), 17);
}

// Another user lists: a directory that is not theirs, or that they cannot
// read, is said to be so in one line with a failing status.
TEST_F(ConsoleE2eTest, ListingADirectoryThatIsNotTheUsersOrCannotBeReadFails) {
  if (geteuid() != 0 || !clients::HaveTool("setpriv")) GTEST_SKIP() << "another user needs root";
  const std::string base = node_.Path() + "/shared";
  const std::string unreadable = base + "/unreadable", roots = base + "/roots";
  ASSERT_EQ(mkdir(base.c_str(), 0711), 0);
  ASSERT_EQ(mkdir(unreadable.c_str(), 0300), 0);
  ASSERT_EQ(chown(unreadable.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(mkdir(roots.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(consoleDir_.c_str(), 0700), 0);
  ASSERT_EQ(chmod(node_.Path().c_str(), 0711), 0);
  struct Case {
    std::string dir;
    std::string line;
  } cases[] = {
      {unreadable, unreadable + " cannot be read: Permission denied"},
      {roots, roots + " belongs to another user (uid 0)"},
      {consoleDir_ + "/x", consoleDir_ + "/x: Permission denied"},
  };
  for (const Case& c : cases) {
    int status = 0;
    std::string out = RunShell("env LANTHORN_CONSOLE_DIR=" + ShellQuote(c.dir) +
                                   " setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                                   ShellQuote(kConsole) + " --list </dev/null",
                               &status, true);
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(out, "lanthorn-console: " + c.line + "\n");
  }
}

TEST_F(ConsoleE2eTest, StaleSocketIsReplacedAndASecondDoorOnTheNodeRunsWithoutAConsole) {
  // No door has run yet to make the directory, and bind does not create one.
  ASSERT_EQ(mkdir(consoleDir_.c_str(), 0700), 0);
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);  // left by a killed door
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, SocketPath().c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing the descriptor leaves the socket file in place with nothing listening on it.
  close(stale);

  e2e::Door first;
  StartDoor(&first, node_);
  int status = -1;
  // The stale file already had this name, so its presence proves nothing; the caller's name in the
  // list shows that the new door answers.
  EXPECT_NE(Run("--list", &status).find("   1  " + std::string(e2e::kSampleCaller)), std::string::npos);

  // The second door on node 1, with a local screen to say so on.
  e2e::NodeDir second;
  ASSERT_TRUE(second.WriteSampleNode(true, false));
  // Has its own node directory but shares the first door's console directory, so both want
  // node1.sock.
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
  // The second door has ended by now and must not have taken the socket with it; the list shows
  // that the first door still answers there.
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
  // On a tall terminal the hint is under the screen, row 26.
  ASSERT_TRUE(tmux_.WaitForScreen("watch", "Watching node 1; Ctrl-] leaves."));
  EXPECT_EQ(Row(tmux_.Screen("watch"), 26).rfind(" Watching node 1; Ctrl-] leaves.", 0), 0u);
  EXPECT_NE(tmux_.Screen("watch").find("Lanthorn sample menu"), std::string::npos);

  tmux_.Resize("door", 60, 25);
  ASSERT_TRUE(tmux_.WaitForScreen("door", "Screen cut: 60 of 80 columns shown"));
  EXPECT_NE(tmux_.Screen("door").find("Phone:"), std::string::npos);
  tmux_.SendKeys("door", "q");
  ASSERT_TRUE(tmux_.WaitForScreen("door", "DOOR-EXIT=17")) << tmux_.Screen("door");
  ASSERT_TRUE(tmux_.WaitForScreen("watch", "Node 1 ended with exit code 17."));
}

// Another local user took the predictable default directory first, open to
// all, with a listening socket of their own: the door serves no console
// there and says which setting chooses another; the client refuses the
// directory before sending a byte, and a directory named by the setting is
// refused the same way.
TEST_F(ConsoleE2eTest, DefaultDirectoryTakenByAnotherUserGetsNoKeysAndNamesTheSetting) {
  if (geteuid() != 0) GTEST_SKIP() << "another user needs root";
  const std::string runtime = node_.Path() + "/run";
  const std::string taken = runtime + "/lanthorn";
  ASSERT_EQ(mkdir(runtime.c_str(), 01777), 0);
  ASSERT_EQ(chmod(runtime.c_str(), 01777), 0);
  ASSERT_EQ(chmod(node_.Path().c_str(), 0711), 0);
  FakeServer fake;
  ASSERT_TRUE(fake.Start(taken, 1, Greeting(Message(platform::ConsoleMessageType::kInfo,
                                                     platform::EncodeInfo({}))),
                         Serving::kAttacker));

  e2e::Door door;
  e2e::RunOptions options;
  options.env["LANTHORN_CONSOLE_DIR"] = "";
  options.env["XDG_RUNTIME_DIR"] = runtime;
  ASSERT_TRUE(door.Start(node_, options));
  ASSERT_TRUE(door.WaitFor(kPrompt));
  // The door serves only in its own user's directory; root's client may use
  // another user's, but never one that others can write.
  const std::string hint = "; LANTHORN_CONSOLE_DIR chooses another directory";
  EXPECT_NE(door.Output().find("No node console: " + taken + " belongs to another user (uid 65534)" +
                               hint + "."),
            std::string::npos)
      << door.Output();
  const std::string refused = taken + " can be written by others";
  for (const char* args : {"1", "--watch 1", "--list"}) {
    int status = 0;
    std::string out = RunShell("env -u LANTHORN_CONSOLE_DIR XDG_RUNTIME_DIR=" + ShellQuote(runtime) +
                                   " " + ShellQuote(kConsole) + " " + args + " </dev/null",
                               &status, true);
    EXPECT_EQ(status, 1) << args;
    EXPECT_EQ(out, "lanthorn-console: " + refused + hint + "\n") << args;
  }
  for (const char* args : {"1", "--web-url"}) {
    int status = 0;
    std::string out = RunShell("env LANTHORN_CONSOLE_DIR=" + ShellQuote(taken) + " " +
                                   ShellQuote(kConsole) + " " + args + " </dev/null",
                               &status, true);
    EXPECT_EQ(status, 1) << args;
    EXPECT_EQ(out, "lanthorn-console: " + refused + "\n") << args;
  }
  EXPECT_EQ(fake.Received(), 0u);
  door.Send("q");
  EXPECT_EQ(door.Wait(), 17);
}

// A socket in the user's own directory whose server is another user: the
// client refuses it before sending a byte (the list says so on its line).
TEST_F(ConsoleE2eTest, ServerOfAnotherUserIsRefusedOnEverySocket) {
  if (geteuid() != 0) GTEST_SKIP() << "another user needs root";
  ASSERT_EQ(mkdir(consoleDir_.c_str(), 0700), 0);
  FakeServer fake;
  ASSERT_TRUE(fake.Start(consoleDir_, 2, Greeting(Message(platform::ConsoleMessageType::kInfo,
                                                           platform::EncodeInfo({}))),
                         Serving::kLiar));
  const std::string refused = "refused node 2 (" + consoleDir_ +
                              "/node2.sock): its server is user 65534, not this user or root";
  int status = 0;
  EXPECT_EQ(Run("2", &status), "lanthorn-console: " + refused + "\n");
  EXPECT_EQ(status, 1);
  std::string list = Run("--list", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(list.find("   2  (not listed: " + refused + ")\n"), std::string::npos) << list;
#ifdef LANTHORN_HAVE_WEB_WALL
  // The wall says so once and leaves the node off.
  std::string wall = RunShell("env LANTHORN_CONSOLE_DIR=" + ShellQuote(consoleDir_) + " timeout 1 " +
                                  ShellQuote(kConsole) + " --web 127.0.0.1:0 </dev/null",
                              &status, true);
  EXPECT_NE(wall.find("lanthorn-console: " + refused + "\n"), std::string::npos) << wall;
#endif
  EXPECT_EQ(fake.Received(), 0u);
}

// What a server sends (a caller's name, a refusal) reaches the sysop's
// terminal with its control bytes as '?' and code page 437 as UTF-8.
TEST_F(ConsoleE2eTest, NamesAndRefusalsFromTheNodeAreShownWithoutTheirEscapes) {
  ASSERT_EQ(mkdir(consoleDir_.c_str(), 0700), 0);
  const std::string hostile = "\x1b]0;owned\a\x1b[2J\x1b[5;41mX\x9b" "2J\x82";
  const std::string shown = "?]0;owned??[2J?[5;41mX\u00a22J\u00e9";
  platform::NodeConsoleInfo info;
  info.node = 3;
  info.callerName = hostile;
  FakeServer named, refusing;
  ASSERT_TRUE(named.Start(consoleDir_, 3, Greeting(Message(platform::ConsoleMessageType::kInfo,
                                                            platform::EncodeInfo(info))),
                          Serving::kTrusted));
  ASSERT_TRUE(refusing.Start(consoleDir_, 4,
                             Greeting(Message(platform::ConsoleMessageType::kRefused, hostile)),
                             Serving::kTrusted));
  int status = 0;
  std::string list = Run("--list", &status);
  EXPECT_EQ(list.find('\x1b'), std::string::npos) << list;
  EXPECT_EQ(list.find('\x9b'), std::string::npos) << list;
  EXPECT_NE(list.find("   3  " + shown + std::string(30 - hostile.size(), ' ') + "      -        0  no"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("   4  (not listed: node 4: " + shown + ")"), std::string::npos) << list;
  std::string out = Run("4", &status);
  EXPECT_EQ(out, "lanthorn-console: node 4: " + shown + "\n");
}

// Connections that never say hello fill every slot: the list tells the
// full node from no node, and once they are let go the node is listed.
TEST_F(ConsoleE2eTest, SilentConnectionsAreLetGoAndTheListTellsAFullNodeMeanwhile) {
  e2e::Door door;
  StartDoor(&door, node_);
  std::vector<int> silent;
  for (size_t i = 0; i < platform::kMaxConsoleClients; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, SocketPath().c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    silent.push_back(fd);
  }
  int status = 0;
  std::string list;
  // Taken once the door has accepted them all.
  ASSERT_TRUE(WaitUntil([&] {
    list = Run("--list", &status);
    return list.find("too many") != std::string::npos;
  }));
  EXPECT_EQ(status, 1);
  EXPECT_NE(list.find("   1  (not listed: node 1: refused: too many console clients on this node)"),
            std::string::npos)
      << list;
  EXPECT_TRUE(WaitUntil([&] {
    list = Run("--list", &status);
    return status == 0 && list.find("   1  " + std::string(e2e::kSampleCaller)) != std::string::npos;
  }, 8000)) << list;
  for (int fd : silent) close(fd);
  door.Send("q");
  EXPECT_EQ(door.Wait(), 17);
}

// The door checks its clients too: with the directory and the socket
// opened to everyone, another user's client is refused by its credentials.
TEST_F(ConsoleE2eTest, DoorRefusesAClientOfAnotherUserByItsCredentials) {
  if (geteuid() != 0) GTEST_SKIP() << "another user needs root";
  e2e::Door door;
  StartDoor(&door, node_);
  ASSERT_EQ(chmod(node_.Path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(consoleDir_.c_str(), 0711), 0);
  ASSERT_EQ(chmod(SocketPath().c_str(), 0666), 0);
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(answer[0]);
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, SocketPath().c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
      if (write(answer[1], buffer, static_cast<size_t>(n)) != n) _exit(3);
    _exit(0);
  }
  close(answer[1]);
  std::string got;
  char buffer[512];
  ssize_t n;
  while ((n = read(answer[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  close(answer[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  platform::ConsoleMessageReader reader;
  reader.Append(got);
  platform::ConsoleMessage version, refusal;
  ASSERT_TRUE(reader.Next(&version));
  ASSERT_TRUE(reader.Next(&refusal));
  EXPECT_EQ(refusal.type, platform::ConsoleMessageType::kRefused);
  EXPECT_EQ(refusal.payload, "refused: the node console is open only to its own user and root");
  door.Send("q");
  EXPECT_EQ(door.Wait(), 17);
}

}  // namespace
