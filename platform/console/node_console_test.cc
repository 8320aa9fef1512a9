/*
 * Drives the node console server from the client's side and checks what reaches the client, the
 * local keyboard and the file system. Most tests skip the listening socket: TestClient hands one
 * end of a socket pair to the server, sends encoded messages, runs the event wait in this same
 * thread and decodes the replies. The server moves only while WaitForEvents runs, so a test must
 * pump after sending before it checks an effect. NodeConsoleTest supplies a fake clock and a
 * cleared screen; NodeConsoleSocketTest adds a temporary directory for tests that bind a real
 * socket. The server state is shared by the whole process, so it has to be reset between tests.
 */
#include "platform/console/node_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/console/console_dir.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"
#include "platform/screen/text_screen.h"

namespace platform {
namespace {

constexpr int kReadWaitMs = 2000;  // a bound, never reached when all works

// The client's end of a socket pair whose other end the server adopted.
class TestClient {
 public:
  // The server owns fds[1] from here on and closes it itself; the client keeps only fds[0]. The
  // uid is passed in rather than read from the socket, so a test can pose as another user without
  // being one.
  explicit TestClient(uid_t uid = geteuid()) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    fd_ = fds[0];
    AdoptConsoleClientForTest(fds[1], uid);
  }
  // The server sees the hang-up at its next wait, when its read returns 0, and only then frees the
  // slot.
  ~TestClient() {
    if (fd_ >= 0) close(fd_);
  }
  // Fails only when the server has hung up already.
  void Send(const std::string& bytes) {
    // MSG_NOSIGNAL matters because some tests write after the server has closed its end; a SIGPIPE
    // would end the whole test program.
    ssize_t ignored = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    (void)ignored;
    Pump();
  }
  void Hello(ConsoleMode mode, uint16_t version = kConsoleProtocolVersion) {
    Send(EncodeConsoleMessage(ConsoleMessageType::kHello, EncodeHello({version, mode})));
  }
  void Keys(const std::string& keys) { Send(EncodeConsoleMessage(ConsoleMessageType::kKeys, keys)); }
  // Lets the server run its wait a few times.
  static void Pump() {
    // One pass is not enough: a wait may read a message whose answer only goes out before the
    // following wait. The zero timeout keeps a pass from blocking when nothing is ready.
    for (int i = 0; i < 4; ++i) WaitForEvents(0);
  }
  // Every message the server has sent so far; `closed` once it hung up.
  std::vector<ConsoleMessage> Take() {
    // Pumps before each read, because emptying the socket makes room for the server to send what
    // it still holds. The loop ends at the first read that yields no bytes.
    std::vector<ConsoleMessage> got;
    for (;;) {
      Pump();
      char buffer[65536];
      ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        reader_.Append(std::string_view(buffer, static_cast<size_t>(n)));
        continue;
      }
      // Zero is the end of the stream. A negative result, such as nothing to read yet, leaves
      // closed as it was.
      if (n == 0) closed = true;
      break;
    }
    // Decoding waits until the socket is drained. The reader is a member, so a message cut off at
    // the end of one Take can be completed by the next.
    ConsoleMessage m;
    while (reader_.Next(&m)) got.push_back(m);
    return got;
  }
  static std::string Types(const std::vector<ConsoleMessage>& messages) {
    std::string t;
    // Each message type's value is a printable letter, so a whole exchange compares as one string:
    // "VIS" is version, info, screen, and "VR" is version, refused.
    for (const auto& m : messages) t += static_cast<char>(m.type);
    return t;
  }
  int Fd() const { return fd_; }
  bool closed = false;

 private:
  int fd_ = -1;
  ConsoleMessageReader reader_;
};

class NodeConsoleTest : public ::testing::Test {
 protected:
  // StartNodeConsole does its work only once until its state is reset, and the keyboard is just as
  // global, so both resets are handed to the machine. The screen is cleared here so that no cell
  // from an earlier test shows up in a frame.
  void SetUp() override {
    TestMachine& m = machine_.emplace(MachineSpec{.fakeClock = true, .haltThrows = false});
    m.AddReset(ResetNodeConsoleForTest);
    m.AddReset(ResetLocalKeyboardForTest);
    LocalScreen().Reset();
  }
  void TearDown() override { machine_.reset(); }
  FakeClock& Clock() { return machine_->TestClock(); }

 private:
  std::optional<TestMachine> machine_;
};

// The version goes out on connection, before any hello. The hello is then answered by Greet with
// the info and, through PushScreen, the first frame, which gives "IS".
TEST_F(NodeConsoleTest, AttachedClientGetsTheScreenAndTypesOnTheLocalKeyboard) {
  LocalScreen().Set(2, 3, Cell{'M', 0x1E});
  TestClient client;
  EXPECT_EQ(TestClient::Types(client.Take()), "V");
  client.Hello(ConsoleMode::kAttach);
  std::vector<ConsoleMessage> got = client.Take();
  ASSERT_EQ(TestClient::Types(got), "IS");
  TextScreen seen;
  ASSERT_TRUE(DecodeScreen(got[1].payload, &seen));
  EXPECT_EQ(seen.At(2, 3), (Cell{'M', 0x1E}));
  EXPECT_EQ(NodeConsoleViewers(), 1);

  // The escape sequence for the up arrow arrives as two keys, kKeyExtended and then the scan code.
  // The 0x03 byte shows up as a pending break.
  client.Keys("b\x1b[A");
  client.Keys("\x03");
  EXPECT_EQ(TakeLocalKey(), 'b');
  EXPECT_EQ(TakeLocalKey(), kKeyExtended);
  EXPECT_EQ(TakeLocalKey(), kScanUp);
  EXPECT_TRUE(LocalBreakPending());

  // Only a change is sent again.
  EXPECT_EQ(TestClient::Types(client.Take()), "");
  // RefreshFrame raises the generation only when the encoded screen differs from the last one, so
  // the idle Take above gets nothing and this one cell brings exactly one frame.
  LocalScreen().Set(5, 5, Cell{'x', 0x07});
  EXPECT_EQ(TestClient::Types(client.Take()), "S");
}

// Handle drops a watcher's keys after checking their type and size, so the message is legal and
// the connection stays open.
TEST_F(NodeConsoleTest, WatcherKeysGoNowhere) {
  TestClient client;
  client.Hello(ConsoleMode::kWatch);
  client.Keys("a\x03");
  EXPECT_FALSE(LocalKeyAvailable());
  EXPECT_FALSE(LocalBreakPending());
  EXPECT_EQ(TestClient::Types(client.Take()), "VIS");
  EXPECT_FALSE(client.closed);
}

TEST_F(NodeConsoleTest, ListClientGetsTheInfoAndIsClosed) {
  TestClient watcher;
  watcher.Hello(ConsoleMode::kWatch);
  TestClient lister;
  lister.Hello(ConsoleMode::kList);
  std::vector<ConsoleMessage> got = lister.Take();
  ASSERT_EQ(TestClient::Types(got), "VI");
  EXPECT_TRUE(lister.closed);
  NodeConsoleInfo info;
  ASSERT_TRUE(DecodeInfo(got[1].payload, &info));
  // The lister is already greeted when the info is built, but Viewing() leaves out list mode, so
  // only the watcher counts.
  EXPECT_EQ(info.viewers, 1);
}

// The foreign uid is refused in Open, before any input is read; the other two are refused when
// their first message is handled.
TEST_F(NodeConsoleTest, RefusedClientsAreToldWhyAndClosed) {
  struct Case {
    const char* what;
    uid_t uid;
    std::string sent;
    const char* reason;
  } cases[] = {
      {"another user", geteuid() + 4242, "", "own user and root"},
      {"an older client", geteuid(),
       EncodeConsoleMessage(ConsoleMessageType::kHello, EncodeHello({0, ConsoleMode::kAttach})),
       "version 1, the client version 0"},
      {"keys before hello", geteuid(), EncodeConsoleMessage(ConsoleMessageType::kKeys, "a"),
       "did not say hello"},
  };
  // uid_t is unsigned, so the sum can wrap: 4294963054 + 4242 gives 0, which is root, and
  // PeerAllowed lets root in.
  if (geteuid() + 4242 == 0) GTEST_SKIP();
  for (const Case& c : cases) {
    TestClient client(c.uid);
    if (!c.sent.empty()) client.Send(c.sent);
    // A correct hello after the refusal must change nothing, since Refuse has already closed the
    // slot.
    client.Hello(ConsoleMode::kAttach);
    std::vector<ConsoleMessage> got = client.Take();
    ASSERT_GE(got.size(), 2u) << c.what;
    EXPECT_EQ(TestClient::Types(got).substr(0, 2), "VR") << c.what;
    EXPECT_NE(got[1].payload.find(c.reason), std::string::npos) << c.what << ": " << got[1].payload;
    EXPECT_TRUE(client.closed) << c.what;
    EXPECT_FALSE(LocalKeyAvailable()) << c.what;
  }
  EXPECT_EQ(NodeConsoleViewers(), 0);
}

// Connections that never say hello are let go, so they cannot hold every
// slot; a client that says hello in time stays.
TEST_F(NodeConsoleTest, SilentClientsAreLetGoAndFreeTheirSlots) {
  // Held by pointer because a TestClient closes its descriptor when destroyed; a copy would close
  // the same one twice.
  std::vector<std::unique_ptr<TestClient>> silent;
  for (size_t i = 0; i < kMaxConsoleClients; ++i) silent.push_back(std::make_unique<TestClient>());
  TestClient turnedAway;
  std::vector<ConsoleMessage> got = turnedAway.Take();
  // With all eight slots taken, TakeClient writes the version and the refusal straight to the
  // socket and closes it, without using a slot.
  ASSERT_EQ(TestClient::Types(got), "VR");
  EXPECT_NE(got[1].payload.find("too many console clients"), std::string::npos);

  // The hello is due 3000 ms after connecting, so at 2900 ms nobody may have been dropped yet.
  Clock().AdvanceMs(2900);
  silent[0]->Hello(ConsoleMode::kWatch);
  TestClient::Pump();
  for (auto& c : silent) c->Take();
  for (auto& c : silent) EXPECT_FALSE(c->closed);

  // Now 3100 ms have passed. The next wait closes the seven slots still without a hello, in
  // Listener::HasPendingWork; the greeted one is exempt.
  Clock().AdvanceMs(200);
  for (auto& c : silent) c->Take();
  EXPECT_FALSE(silent[0]->closed);  // it said hello
  for (size_t i = 1; i < silent.size(); ++i) EXPECT_TRUE(silent[i]->closed) << i;
  TestClient next;
  next.Hello(ConsoleMode::kWatch);
  EXPECT_EQ(TestClient::Types(next.Take()), "VIS");
  // The two are silent[0] and next, which took one of the freed slots.
  EXPECT_EQ(NodeConsoleViewers(), 2);
}

TEST_F(NodeConsoleTest, GarbageAndOversizedKeysCutTheClientOff) {
  // The first case is not a valid message, the second is well formed but one byte over the key
  // limit, and the third has a type that a greeted client may not send.
  const std::string cases[] = {
      "\xff\xfe garbage",
      EncodeConsoleMessage(ConsoleMessageType::kKeys, std::string(kConsoleMaxKeyBytes + 1, 'a')),
      EncodeConsoleMessage(ConsoleMessageType::kScreen, "not from a client"),
  };
  for (const std::string& bytes : cases) {
    TestClient client;
    client.Hello(ConsoleMode::kAttach);
    client.Send(bytes);
    client.Take();
    EXPECT_TRUE(client.closed);
    EXPECT_FALSE(LocalKeyAvailable());
  }
}

TEST_F(NodeConsoleTest, KeyFloodStopsAtTheTypeAhead) {
  TestClient client;
  client.Hello(ConsoleMode::kAttach);
  // The server checks the count before it feeds each message: the first 15 keys are taken with 0
  // to 14 waiting, and the other 85 are dropped without closing the client.
  for (int i = 0; i < 100; ++i) client.Keys("x");
  EXPECT_EQ(LocalKeysWaiting(), kConsoleTypeAhead);
  EXPECT_FALSE(client.closed);
  while (LocalKeyAvailable()) TakeLocalKey();
  // The limit depends on the keys waiting now, not on the client's past, so typing works again
  // once the door has read them.
  client.Keys("y");
  EXPECT_EQ(TakeLocalKey(), 'y');
}

TEST_F(NodeConsoleTest, ClientThatNeverReadsGetsTheLatestScreenWhenItReadsAgain) {
  TestClient slow;
  int small = 4096;
  ASSERT_EQ(setsockopt(slow.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  slow.Hello(ConsoleMode::kWatch);
  const int changes = 2000;
  // Every turn really changes the screen: the cursor moves, and a column revisited after 80 turns
  // gets another letter, as column 1 goes from 'a' at turn 0 to 'c' at turn 80. While earlier
  // bytes are unsent, PushScreen queues no new frame.
  for (int i = 0; i < changes; ++i) {
    LocalScreen().Set(1, 1 + i % 80, Cell{static_cast<uint8_t>('a' + i % 26), 0x07});
    LocalScreen().SetCursor(1 + i % 80, 2);
    WaitForEvents(0);  // never blocks on the client
  }
  std::vector<ConsoleMessage> frames;
  // A single Take may stop before the server has caught up, so several rounds are allowed. Once
  // its buffer is empty the server sends the newest generation, which makes the last frame the
  // current screen.
  for (int round = 0; round < 50 && !slow.closed; ++round) {
    for (ConsoleMessage& m : slow.Take())
      if (m.type == ConsoleMessageType::kScreen) frames.push_back(std::move(m));
  }
  ASSERT_FALSE(slow.closed);
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.size(), static_cast<size_t>(changes));  // frames in between were skipped
  TextScreen last;
  ASSERT_TRUE(DecodeScreen(frames.back().payload, &last));
  // The last turn, 1999, wrote 'x' in column 80, so an outdated final frame would differ in the
  // row text or the cursor.
  EXPECT_EQ(last.RowText(1), LocalScreen().RowText(1));
  EXPECT_EQ(last.CursorColumn(), LocalScreen().CursorColumn());
}

TEST_F(NodeConsoleTest, StopTellsEveryClientTheExitCode) {
  TestClient a, b;
  a.Hello(ConsoleMode::kAttach);
  b.Hello(ConsoleMode::kWatch);
  a.Take();
  b.Take();
  LocalScreen().Set(1, 1, Cell{'Z', 0x07});
  // No wait runs between the change and the stop, so the "S" can only come from the final
  // PushScreen inside StopNodeConsole. It must precede the end message, and both remain readable
  // after the server closes its side.
  StopNodeConsole(3);
  for (TestClient* c : {&a, &b}) {
    std::vector<ConsoleMessage> got = c->Take();
    ASSERT_EQ(TestClient::Types(got), "SE");
    int32_t code = 0;
    ASSERT_TRUE(DecodeExitCode(got[1].payload, &code));
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(c->closed);
  }
}

// The directory and the socket, on a real file system.
class NodeConsoleSocketTest : public NodeConsoleTest {
 protected:
  void SetUp() override {
    NodeConsoleTest::SetUp();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/lanthorn-console-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    // Only the name is set; the directory is not made, so a test can let the server create it or
    // prepare one with its own mode.
    dir_ = base_ + "/c";
    setenv(kConsoleDirSetting, dir_.c_str(), 1);
    // A switch set in the environment of whoever runs the tests would keep the server from
    // starting.
    unsetenv(kConsoleSwitchSetting);
  }
  void TearDown() override {
    // The machine goes first, while the settings and the directory still exist.
    NodeConsoleTest::TearDown();
    unsetenv(kConsoleDirSetting);
    unsetenv(kConsoleSwitchSetting);
    std::string cmd = "rm -rf '" + base_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  bool Start(std::string* warning) {
    // Node 4 is why the tests look for node4.sock. Warnings are appended, so a second one would
    // show in the text.
    return StartNodeConsole(4, nullptr, [warning](const std::string& w) { *warning += w; });
  }
  std::string base_, dir_;
};

TEST_F(NodeConsoleSocketTest, MakesAPrivateDirectoryAndASocketOnlyTheUserMayUse) {
  std::string warning;
  ASSERT_TRUE(Start(&warning)) << warning;
  struct stat st;
  ASSERT_EQ(stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat((dir_ + "/node4.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mode comes from the umask around bind: 0777 with 0177 masked out is 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  StopNodeConsole(0);
  EXPECT_NE(lstat((dir_ + "/node4.sock").c_str(), &st), 0);
}

TEST_F(NodeConsoleSocketTest, UnsafeDirectoryIsRefusedWithOneWarning) {
  ASSERT_EQ(mkdir(dir_.c_str(), 0777), 0);
  // mkdir's mode is cut by the umask, for example to 0755 under 022, which others could not write
  // to; chmod sets the exact bits.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  std::string warning;
  EXPECT_FALSE(Start(&warning));
  EXPECT_NE(warning.find("can be written by others"), std::string::npos) << warning;
  EXPECT_FALSE(NodeConsoleServing());
}

TEST_F(NodeConsoleSocketTest, SwitchedOffServesNothing) {
  setenv(kConsoleSwitchSetting, "OFF", 1);
  std::string warning;
  EXPECT_FALSE(Start(&warning));
  EXPECT_EQ(warning, "");
  struct stat st;
  // The switch is tested before the directory is opened, so nothing is created and nothing is
  // warned about.
  EXPECT_NE(stat(dir_.c_str(), &st), 0);
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  return addr;
}

TEST_F(NodeConsoleSocketTest, SocketLeftByAKilledDoorIsReplaced) {
  ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
  sockaddr_un addr = Address(dir_ + "/node4.sock");
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);  // bound, then its door died
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing a bound socket leaves its name in the directory. A connect to it is then refused, so
  // Listen removes the name; otherwise bind would fail with EADDRINUSE.
  close(stale);
  std::string warning;
  ASSERT_TRUE(Start(&warning)) << warning;
  int client = socket(AF_UNIX, SOCK_STREAM, 0);
  // The connection completes in the listen queue, without the server having to accept it first.
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(client);
}

TEST_F(NodeConsoleSocketTest, NodeServedByAnotherDoorIsLeftToIt) {
  ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
  sockaddr_un addr = Address(dir_ + "/node4.sock");
  int other = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening is enough to count as answering: the probe's connect succeeds although nothing here
  // accepts it.
  ASSERT_EQ(listen(other, 4), 0);
  std::string warning;
  EXPECT_FALSE(Start(&warning));
  EXPECT_NE(warning.find("node 4 already has a running door"), std::string::npos) << warning;
  // Serving is false after the failed start, so stopping must not reach RemoveSocket.
  StopNodeConsole(0);
  struct stat st;
  EXPECT_EQ(lstat(addr.sun_path, &st), 0);  // still the other door's
  close(other);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The directory is swapped for a link to another user's directory between
// the check and the bind: the socket is still made in the directory that
// was checked, and removed from there.
TEST_F(NodeConsoleSocketTest, DirectorySwappedForALinkBeforeTheBindKeepsTheSocketInTheCheckedOne) {
  const std::string checked = base_ + "/checked", attacker = base_ + "/attacker";
  ASSERT_EQ(mkdir(attacker.c_str(), 0777), 0);
  ASSERT_EQ(chmod(attacker.c_str(), 0777), 0);
  // Runs inside Listen, after the directory has been opened. A rename does not affect an open
  // descriptor, so the bind still lands in the directory now called checked, while the old path
  // leads elsewhere.
  SetBeforeConsoleBindForTest([&] {
    ASSERT_EQ(rename(dir_.c_str(), checked.c_str()), 0);
    ASSERT_EQ(symlink(attacker.c_str(), dir_.c_str()), 0);
  });
  std::string warning;
  bool started = Start(&warning);
  // The hook refers to this test's local variables but is stored globally, so it is cleared before
  // an assertion can leave the function.
  SetBeforeConsoleBindForTest(nullptr);
  ASSERT_TRUE(started) << warning;
  struct stat st;
  EXPECT_EQ(lstat((checked + "/node4.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_NE(lstat((attacker + "/node4.sock").c_str(), &st), 0);
  StopNodeConsole(0);
  EXPECT_NE(lstat((checked + "/node4.sock").c_str(), &st), 0);
}

// What each role accepts as the console directory.
TEST_F(NodeConsoleSocketTest, DirectoryIsCheckedAsTheRoleAllows) {
  const std::string link = base_ + "/link", wide = base_ + "/wide", others = base_ + "/others";
  ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir_.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir(wide.c_str(), 0770), 0);
  ASSERT_EQ(chmod(wide.c_str(), 0770), 0);
  ASSERT_EQ(mkdir(others.c_str(), 0700), 0);
  const bool root = geteuid() == 0;
  // Only root can give a directory away, so the checks on another owner's directory run only as
  // root.
  if (root) {
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  }
  struct Case {
    std::string dir;
    ConsoleDirRole role;
    bool accepted;
    const char* why;
  } cases[] = {
      {dir_, ConsoleDirRole::kDoor, true, ""},
      {dir_, ConsoleDirRole::kClient, true, ""},
      {link, ConsoleDirRole::kClient, false, "is a symbolic link, not a directory"},
      {wide, ConsoleDirRole::kDoor, false, "can be written by others"},
      {wide, ConsoleDirRole::kClient, false, "can be written by others"},
      {base_ + "/none", ConsoleDirRole::kClient, false, "No such file or directory"},
      {base_ + "/none", ConsoleDirRole::kCheck, false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    ConsoleDir dir;
    std::string why;
    EXPECT_EQ(dir.Open(c.dir, c.role, &why), c.accepted) << c.dir << ": " << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.dir << ": " << why;
    EXPECT_EQ(why.find("LANTHORN_CONSOLE_DIR"), std::string::npos) << why;  // named by the setting
  }
  // Missing() lets a caller tell an absent directory from one that was turned down.
  ConsoleDir missing;
  std::string why;
  EXPECT_FALSE(missing.Open(base_ + "/none", ConsoleDirRole::kClient, &why));
  EXPECT_TRUE(missing.Missing());
  if (!root) return;
  // Root attaches to another user's nodes, but never serves a door there.
  ConsoleDir dir;
  EXPECT_FALSE(dir.Open(others, ConsoleDirRole::kDoor, &why));
  EXPECT_NE(why.find("belongs to another user (uid 65534)"), std::string::npos) << why;
  EXPECT_FALSE(dir.Open(others, ConsoleDirRole::kCheck, &why));
  // The loop leaves dir open on the other user's directory, and the two peer checks after it
  // depend on that.
  for (ConsoleDirRole role : {ConsoleDirRole::kClient, ConsoleDirRole::kWall})
    EXPECT_TRUE(dir.Open(others, role, &why)) << why;
  EXPECT_TRUE(ConsolePeerTrusted(65534, dir));   // the directory's owner
  EXPECT_FALSE(ConsolePeerTrusted(65533, dir));  // anybody else
}

// The predictable default taken by someone else: the line says which
// setting chooses another directory.
TEST_F(NodeConsoleSocketTest, DefaultDirectoryTakenBySomeoneElseNamesTheSetting) {
  // With the setting gone, ConsoleDirectory falls back to the lanthorn directory under
  // XDG_RUNTIME_DIR, which is pointed at the temporary directory.
  unsetenv(kConsoleDirSetting);
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // Copied because the setenv below may invalidate the pointer from getenv; afterwards the pointer
  // only tells whether the variable existed.
  const std::string saved = runtime != nullptr ? runtime : "";
  setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  const std::string taken = base_ + "/lanthorn";
  ASSERT_EQ(ConsoleDirectory(), taken);
  ASSERT_EQ(mkdir(taken.c_str(), 0777), 0);
  ASSERT_EQ(chmod(taken.c_str(), 0777), 0);
  std::string warning;
  EXPECT_FALSE(Start(&warning));
  if (runtime != nullptr) {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  // The whole line is compared: StartNodeConsole adds the opening words and the final full stop
  // around the reason.
  EXPECT_EQ(warning, "No node console: " + taken +
                         " can be written by others; LANTHORN_CONSOLE_DIR chooses another directory.");
}

}  // namespace
}  // namespace platform
