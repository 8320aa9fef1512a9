// A caller on a telnet line who floods option negotiation and never reads:
// the door's resident size stays flat however much comes, and its
// processor time is what reading as many harmless bytes costs.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kIac = 255, kWill = 251, kWont = 252, kNop = 241;
constexpr int kTerminalType = 24;
constexpr size_t kMb = 1 << 20;
// Sent before the first look, so start-up and the first buffers are past.
constexpr size_t kWarmUpBytes = 4 * kMb;
constexpr size_t kFloodBytes = 16 * kMb;

// Resident kilobytes and processor time (user + system, in clock ticks) of
// a process, from /proc.
struct Usage {
  long residentKb = -1;
  long cpuTicks = -1;
};

Usage UsageOf(pid_t pid) {
  Usage u;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) u.residentKb = std::stol(line.substr(6));
  std::ifstream statFile(proc + "/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // Fields after the command name's closing parenthesis: state is the 3rd
  // field, utime the 14th and stime the 15th.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return u;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  u.cpuTicks = utime + stime;
  return u;
}

// The caller's side: `unit` over and over, never reading.
class Flooder {
 public:
  Flooder(int fd, const std::string& unit) : fd_(fd) {
    while (chunk_.size() < 64 * 1024) chunk_ += unit;
  }
  // Sends `bytes` more; false when the door stops taking them.
  bool Send(size_t bytes) {
    const size_t end = sent_ + bytes;
    while (sent_ < end) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, kAnswerTimeoutMs) <= 0) return false;
      const size_t at = sent_ % chunk_.size();  // the chunk is whole units
      ssize_t n = send(fd_, chunk_.data() + at, chunk_.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return false;
      if (n > 0) sent_ += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::string chunk_;
  size_t sent_ = 0;
};

TEST(TelnetFloodE2eTest, NegotiationFloodHoldsMemoryAndProcessorFlat) {
  struct Case {
    const char* what;
    std::string unit;
    const char* charset;  // auto asks for the terminal type
  };
  // The first is the yardstick: two-byte commands, which are dropped
  // unanswered.
  const Case cases[] = {
      {"NOP", {char(kIac), char(kNop)}, nullptr},
      {"WILL 99", {char(kIac), char(kWill), char(99)}, nullptr},
      {"WILL and WONT TERMINAL-TYPE",
       {char(kIac), char(kWill), char(kTerminalType), char(kIac), char(kWont),
        char(kTerminalType)},
       "auto"},
  };
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  double nopSeconds = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeDir dir;
    ASSERT_TRUE(dir.WriteSampleNode(/*local=*/false, /*colour=*/false));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(fcntl(pair[1], F_SETFD, 0), 0);  // the door's end is inherited
    RunOptions options;
    options.wireLine = false;
    options.env["LANTHORN_COM1"] = "telnet:" + std::to_string(pair[1]);
    if (c.charset != nullptr) options.env["LANTHORN_CALLER_CHARSET"] = c.charset;
    Door door;
    ASSERT_TRUE(door.Start(dir, options));
    close(pair[1]);

    Flooder caller(pair[0], c.unit);
    ASSERT_TRUE(caller.Send(kWarmUpBytes));
    const Usage before = UsageOf(door.Pid());
    ASSERT_TRUE(caller.Send(kFloodBytes));
    const Usage after = UsageOf(door.Pid());
    ASSERT_GT(before.residentKb, 0);
    ASSERT_GT(after.residentKb, 0);
    const long grownKb = after.residentKb - before.residentKb;
    const double cpuSeconds = double(after.cpuTicks - before.cpuTicks) / ticksPerSecond;
    std::printf("%s: %zu MB more, resident %ld kB to %ld kB, %.2f s of processor time\n",
                c.what, kFloodBytes / kMb, before.residentKb, after.residentKb, cpuSeconds);
    // Flat: nothing kept per request (before the fix it grew by the flood's
    // size). A sanitizer build holds freed blocks for a while, hence the
    // margin.
    EXPECT_LT(grownKb, 8 * 1024);
    // Negotiation costs about what dropping NOPs does (answering each
    // request with a write took 40 times as long); room for a busy
    // machine's spread and the clock's ticks.
    if (nopSeconds < 0)
      nopSeconds = cpuSeconds;
    else
      EXPECT_LT(cpuSeconds, 3 * nopSeconds + 0.2);

    close(pair[0]);  // hung up: the door ends
    EXPECT_EQ(door.Wait(), 0);
  }
}

}  // namespace
}  // namespace e2e
