/*
 * Tests both steps of taking a socket from systemd: reading the variables as plain strings, then
 * checking a real descriptor. The second test changes state of the whole process, putting its own
 * sockets at descriptor 3 and setting the variables in its environment, and puts the old
 * descriptor back at its end.
 */
#include "tools/console/web_listen.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

namespace console_tool {
namespace {

TEST(WebListenTest, OnlySocketsPassedToThisProcessAreTaken) {
  struct Case {
    const char* pid;  // "self": this process
    const char* fds;
    int fd;
  } cases[] = {
      {nullptr, nullptr, -1},
      {nullptr, "1", -1},
      {"1", "1", -1},  // meant for another process
      {"self", "1", kFirstInheritedFd},
      {"self", "0", -1},
      {"self", "2", -2},
      {"self", "x", -2},
      {"self", nullptr, -2},
      {"self1", "1", -1},
  };
  const std::string self = std::to_string(getpid());
  for (const Case& c : cases) {
    std::string pid = c.pid == nullptr ? "" : c.pid;
    // "self1" appends a digit, so pid 4321 gives 43211: the whole number must match, not just its
    // beginning.
    if (pid.rfind("self", 0) == 0) pid = self + pid.substr(4);
    std::string why;
    EXPECT_EQ(InheritedListenFd(c.pid == nullptr ? nullptr : pid.c_str(), c.fds, getpid(), &why), c.fd)
        << (c.pid ? c.pid : "-") << " " << (c.fds ? c.fds : "-");
    EXPECT_EQ(why.empty(), c.fd != -2);
  }
}

TEST(WebListenTest, TheInheritedDescriptorMustBeAListeningTcpSocket) {
  const std::string self = std::to_string(getpid());
  // Gives -1 when nothing is open there, and then nothing is restored.
  int saved = dup(kFirstInheritedFd);  // whatever the test runner left there
  auto pass = [&](int fd) {
    // dup2 closes whatever the previous round left at this number.
    ASSERT_EQ(dup2(fd, kFirstInheritedFd), kFirstInheritedFd);
    if (fd != kFirstInheritedFd) close(fd);  // socket() may have returned 3 itself
    // Needed in every round, as taking the socket removes the variables.
    setenv("LISTEN_PID", self.c_str(), 1);
    setenv("LISTEN_FDS", "1", 1);
  };
  std::string why;
  pass(socket(AF_UNIX, SOCK_STREAM, 0));
  EXPECT_EQ(TakeInheritedListenSocket(&why), -2);
  EXPECT_EQ(getenv("LISTEN_PID"), nullptr) << "the variables go, whatever they passed";

  int tcp = socket(AF_INET, SOCK_STREAM, 0);
  pass(tcp);
  why.clear();
  EXPECT_EQ(TakeInheritedListenSocket(&why), -2) << "not listening";

  tcp = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the kernel picks a free one and the test can't clash with another
  // listener.
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(tcp, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  ASSERT_EQ(listen(tcp, 1), 0);
  pass(tcp);
  why.clear();
  EXPECT_EQ(TakeInheritedListenSocket(&why), kFirstInheritedFd) << why;
  // The socket was created with neither flag, so both must come from the call above.
  EXPECT_NE(fcntl(kFirstInheritedFd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(fcntl(kFirstInheritedFd, F_GETFL) & O_NONBLOCK, 0);
  close(kFirstInheritedFd);
  if (saved >= 0) {
    dup2(saved, kFirstInheritedFd);
    close(saved);
  }
}

}  // namespace
}  // namespace console_tool
