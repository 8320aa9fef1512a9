// The driver over real wires: a PTY pair, a socket pair, a TCP connection,
// and the LANTHORN_COMn settings. The waits are the real ones; every wait
// here has something to wake it, so none runs to its time-out.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "comm/com_driver.h"
#include "comm/com_port.h"
#include "comm/com_testing.h"
#include "comm/multitasker.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/line/line_fd.h"
#include "platform/line/line_wiring.h"
#include "platform/pc/multitasker_api.h"
#include "platform/testing/test_machine.h"
#include "tests/terminal/terminal_driver.h"

namespace comm {
namespace {

class ComLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 4; ++i) unsetenv(("LANTHORN_COM" + std::to_string(i)).c_str());
    platform::TestMachine& m = machine_.emplace(platform::MachineSpec{.heapSize = 32 * 1024});
    AddComDriverResets(m);
    m.Replace<platform::MultitaskerApi*>(platform::SetMultitaskerForTest, &multitasker_);
  }
  void TearDown() override {
    machine_.reset();
    for (int fd : fds_) close(fd);
  }

  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }

  // Wires COM1 to `setting`, then starts the driver and opens the port.
  void WireAndOpen(const std::string& setting, uint16_t baud = 9600, char parity = 'N',
                   uint8_t dataBits = 8, uint8_t stopBits = 1) {
    setenv("LANTHORN_COM1", setting.c_str(), 1);
    InitMultitasker();
    InitComDriver();
    ASSERT_EQ(platform::SerialWiringError(1), "");
    ASSERT_TRUE(ComOpen(1, baud, parity, dataBits, stopBits, 128, 64, true));
    ASSERT_TRUE(ComSetCtsFlow(1, 0));
  }

  void Send(const std::string& text) {
    for (char c : text) {
      while (!ComPutChar(1, static_cast<uint8_t>(c))) GiveUpTimeSlice();
    }
  }

  // Waits (in the multitasker's pause) until `count` bytes came in.
  std::string Receive(size_t count) {
    std::string got;
    for (int i = 0; i < 200 && got.size() < count; ++i) {
      uint8_t b;
      while (ComGetChar(1, &b)) got.push_back(static_cast<char>(b));
      if (got.size() < count) GiveUpTimeSlice();
    }
    return got;
  }

  bool CarrierLostWithinWaits(int waits) {
    for (int i = 0; i < waits; ++i) {
      if ((ComModemStatus(1) & kMsrCarrier) == 0) return true;
      GiveUpTimeSlice();
    }
    return (ComModemStatus(1) & kMsrCarrier) == 0;
  }

  // Reads what the peer gets, until `count` bytes or nothing for a second.
  static std::string PeerRead(int fd, size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      char buffer[4096];
      long n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  platform::Heap& ProgramHeap() { return machine_->ProgramHeap(); }

  platform::RecordingMultitasker multitasker_{true};

 private:
  std::optional<platform::TestMachine> machine_;
  std::vector<int> fds_;
};

// A PTY pair: the test holds the master, the driver opens the slave.
using testterm::Pty;

TEST_F(ComLineTest, PtySlaveCarriesBytesBothWaysAndKeepsTheLineSettings) {
  Pty pty;
  ASSERT_TRUE(pty.Open());
  WireAndOpen(pty.slavePath, 2400, 'E', 7, 2);

  termios t;
  ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
  // A PTY keeps the speed and stop bits (it forces 8 bits, no parity).
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & HUPCL);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));  // raw: nothing echoed or cooked

  Send("Welcome\r\n");
  platform::WaitForEvents(0);  // output goes out before the process would block
  EXPECT_EQ(PeerRead(pty.master, 9), "Welcome\r\n");
  ASSERT_EQ(write(pty.master, "B\r", 2), 2);
  EXPECT_EQ(Receive(2), "B\r");
  EXPECT_NE(ComModemStatus(1) & kMsrCarrier, 0);
}

TEST_F(ComLineTest, PtyMasterClosingIsCarrierLossAtTheNextWait) {
  Pty pty;
  ASSERT_TRUE(pty.Open());
  WireAndOpen(pty.slavePath);
  EXPECT_NE(ComModemStatus(1) & kMsrCarrier, 0);
  pty.CloseMaster();
  EXPECT_TRUE(CarrierLostWithinWaits(2));
  // Output after the hang-up is dropped, never blocks.
  Send(std::string(500, 'x'));
  EXPECT_THROW(platform::Halt(0), platform::HaltedForTest);
}

TEST_F(ComLineTest, SocketPairThroughFdWiring) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Keep(pair[0]);
  int flagsBefore = fcntl(pair[1], F_GETFL);
  WireAndOpen("fd:" + std::to_string(pair[1]));
  Send("ping");
  platform::WaitForEvents(0);
  EXPECT_EQ(PeerRead(pair[0], 4), "ping");
  ASSERT_EQ(write(pair[0], "pong", 4), 4);
  EXPECT_EQ(Receive(4), "pong");
  // Queued output reaches the peer at exit; the socket stays open, as found.
  Send("bye");
  EXPECT_THROW(platform::Halt(0), platform::HaltedForTest);
  EXPECT_EQ(PeerRead(pair[0], 3), "bye");
  EXPECT_EQ(fcntl(pair[1], F_GETFL), flagsBefore);
  EXPECT_EQ(write(pair[1], "!", 1), 1);
  EXPECT_EQ(PeerRead(pair[0], 1), "!");
  Keep(pair[1]);
}

TEST_F(ComLineTest, PeerThatStopsReadingHoldsOutputBackWithoutLoss) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Keep(pair[0]);
  Keep(pair[1]);
  int small = 4096;
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  WireAndOpen("fd:" + std::to_string(pair[1]));
  std::string sent;
  for (int i = 0; i < 50000; ++i) sent.push_back(static_cast<char>('A' + i % 23));
  std::string got;
  size_t next = 0;
  bool filled = false;
  while (got.size() < sent.size()) {
    while (next < sent.size() && ComPutChar(1, static_cast<uint8_t>(sent[next]))) ++next;
    if (next < sent.size()) filled = true;
    char buffer[4096];  // the peer reads what has come, then the door waits
    long n;
    while ((n = recv(pair[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      got.append(buffer, static_cast<size_t>(n));
    // While output is held back the door waits in the pause; once all of it
    // is queued only the flush is left.
    if (next < sent.size())
      GiveUpTimeSlice();
    else
      platform::WaitForEvents(0);
  }
  EXPECT_TRUE(filled);
  EXPECT_EQ(got, sent);
}

// The telnet wrapper queues an escaped byte's double, and its option
// replies, past what CanTransmit allowed: a full wire must keep them too.
TEST_F(ComLineTest, BytesQueuedPastAFullWireAreKeptInOrder) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Keep(pair[0]);
  Keep(pair[1]);
  int small = 4096;
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string error;
  std::unique_ptr<platform::LineBackend> line = platform::OpenFdLine(pair[1], &error);
  ASSERT_NE(line, nullptr) << error;
  std::string sent;
  while (line->CanTransmit() && sent.size() < (1u << 22)) {
    auto byte = static_cast<uint8_t>('a' + sent.size() % 26);
    line->Transmit(byte);
    sent.push_back(static_cast<char>(byte));
  }
  ASSERT_FALSE(line->CanTransmit());
  for (uint8_t byte : {0xFF, 0xFB, 0x01}) {
    line->Transmit(byte);
    sent.push_back(static_cast<char>(byte));
  }
  std::string got;
  for (;;) {  // the peer reads until the line has nothing left queued
    line->Flush();
    char buffer[4096];
    long n = recv(pair[0], buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    if (n <= 0 && line->WriteEvents() == 0) break;
  }
  EXPECT_EQ(got, sent);
}

TEST_F(ComLineTest, SocketPeerClosingIsCarrierLoss) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Keep(pair[1]);
  WireAndOpen("fd:" + std::to_string(pair[1]));
  close(pair[0]);
  EXPECT_TRUE(CarrierLostWithinWaits(2));
}

TEST_F(ComLineTest, TcpSocketGetsShortKeepalive) {
  int listener = Keep(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int client = Keep(socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int door = Keep(accept(listener, nullptr, nullptr));
  ASSERT_GE(door, 0);
  WireAndOpen("fd:" + std::to_string(door));
  int keepalive = 0, idle = 0;
  socklen_t size = sizeof keepalive;
  getsockopt(door, SOL_SOCKET, SO_KEEPALIVE, &keepalive, &size);
  getsockopt(door, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &size);
  EXPECT_EQ(keepalive, 1);
  EXPECT_GT(idle, 0);
  EXPECT_LE(idle, 30);
  Send("tcp");
  platform::WaitForEvents(0);
  EXPECT_EQ(PeerRead(client, 3), "tcp");
}

// In a forked child: COM1 wired to the child's standard streams, open, no
// handshake; exits 3 when it does not open.
void OpenPortOnStdio() {
  platform::SetHaltThrowsForTest(false);
  setenv("LANTHORN_COM1", "stdio", 1);
  InitMultitasker();
  InitComDriver();
  if (!ComOpen(1, 9600, 'N', 8, 1, 128, 64, true)) _exit(3);
  ComSetCtsFlow(1, 0);
}

// A child door on stdio answers each of three bytes in upper case and ends;
// its standard error is joined to the same pipe, so anything else it wrote
// would show.
TEST_F(ComLineTest, StdioWiringWritesOnlyTheCallersBytes) {
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(pipe(toDoor), 0);
  ASSERT_EQ(pipe(fromDoor), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toDoor[0], STDIN_FILENO);
    dup2(fromDoor[1], STDOUT_FILENO);
    dup2(fromDoor[1], STDERR_FILENO);
    for (int fd : {toDoor[0], toDoor[1], fromDoor[0], fromDoor[1]}) close(fd);
    OpenPortOnStdio();
    std::string got = Receive(3);
    for (char c : got) ComPutChar(1, static_cast<uint8_t>(c - 'a' + 'A'));
    platform::Halt(got.size() == 3 ? 0 : 4);
  }
  close(toDoor[0]);
  close(fromDoor[1]);
  ASSERT_EQ(write(toDoor[1], "abc", 3), 3);
  std::string answer;
  char buffer[256];
  long n;
  while ((n = read(fromDoor[0], buffer, sizeof buffer)) > 0) answer.append(buffer, n);
  close(toDoor[1]);
  close(fromDoor[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(answer, "ABC");
}

constexpr unsigned kChildLimitSeconds = 30;

// The pipes on stdio are the parent's open files and stay blocking: a
// caller that stops reading fills the pipe, and the door must still hear
// its next key and lose none of the output.
TEST_F(ComLineTest, StdioPipesThatFillNeverBlockTheDoor) {
  int toDoor[2], fromDoor[2], status[2];
  ASSERT_EQ(pipe(toDoor), 0);
  ASSERT_EQ(pipe(fromDoor), 0);
  ASSERT_EQ(pipe(status), 0);
  const int pipeSize = fcntl(fromDoor[1], F_GETPIPE_SZ);
  ASSERT_GT(pipeSize, 0);
  auto pattern = [](size_t i) { return static_cast<char>('A' + i % 23); };
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toDoor[0], STDIN_FILENO);
    dup2(fromDoor[1], STDOUT_FILENO);
    for (int fd : {toDoor[0], toDoor[1], fromDoor[0], fromDoor[1], status[0]}) close(fd);
    OpenPortOnStdio();
    // Output until the caller types; then how much was queued, and the end
    // (which pushes the rest out as the caller reads).
    // A test that gave up closes its ends: carrier loss ends the child.
    alarm(kChildLimitSeconds);
    size_t queued = 0;
    uint8_t key = 0;
    while (!ComGetChar(1, &key)) {
      while (ComPutChar(1, static_cast<uint8_t>(pattern(queued)))) {
        ++queued;
        if ((ComModemStatus(1) & kMsrCarrier) == 0) _exit(6);
      }
      GiveUpTimeSlice();
    }
    std::string count = std::to_string(queued);
    if (write(status[1], count.data(), count.size()) < 0) _exit(5);
    close(status[1]);
    platform::Halt(key == 'x' ? 0 : 4);
  }
  close(toDoor[0]);
  close(fromDoor[1]);
  close(status[1]);
  // Not read until the pipe is full: every page buffer in use (the last
  // one perhaps in part).
  const int full = pipeSize - PIPE_BUF + 1;
  int waiting = 0;
  for (int i = 0; i < 2000 && waiting < full; ++i) {
    poll(nullptr, 0, 5);
    ioctl(fromDoor[0], FIONREAD, &waiting);
  }
  EXPECT_GE(waiting, full);
  ASSERT_EQ(write(toDoor[1], "x", 1), 1);
  struct pollfd p = {status[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1) << "the door blocked on its full output";
  char buffer[4096];
  long n = read(status[0], buffer, sizeof buffer - 1);
  ASSERT_GT(n, 0);
  const size_t queued = std::stoul(std::string(buffer, static_cast<size_t>(n)));
  std::string got;
  while ((n = read(fromDoor[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
  int exitStatus = 0;
  ASSERT_EQ(waitpid(pid, &exitStatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << exitStatus;
  ASSERT_EQ(got.size(), queued);
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != pattern(i)) FAIL() << "byte " << i << " differs";
  for (int fd : {toDoor[1], fromDoor[0], status[0]}) close(fd);
}

TEST_F(ComLineTest, BadOrMissingWiringLeavesThePortWithoutAUart) {
  struct Case {
    const char* setting;
  };
  const Case cases[] = {{"/nonexistent/ttyS9"}, {"fd:"}, {"fd:12x"}, {"fd:987"},
                        {"telnet:5"},           {"ttyS0"}, {"stdioX"}, {""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::string error;
    EXPECT_EQ(platform::OpenLineBackend(c.setting, &error), nullptr);
    EXPECT_NE(error, "");
  }
  setenv("LANTHORN_COM2", "/nonexistent/ttyS9", 1);
  InitMultitasker();
  InitComDriver();
  EXPECT_NE(platform::SerialWiringError(2), "");
  EXPECT_EQ(platform::SerialPortUart(2), nullptr);
  EXPECT_FALSE(ComOpen(2, 9600, 'N', 8, 1, 128, 64, true));  // unset or bad: no UART
  EXPECT_FALSE(ComOpen(1, 9600, 'N', 8, 1, 128, 64, true));
  EXPECT_EQ(ProgramHeap().TotalFree(), ProgramHeap().Size());
  unsetenv("LANTHORN_COM2");
}

}  // namespace
}  // namespace comm
