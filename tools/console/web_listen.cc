/*
 * Takes over a listening socket that systemd passed at start. InheritedListenFd judges the
 * variables' text alone, without touching environment or descriptors; TakeInheritedListenSocket
 * gives it the real values, clears them, then checks and prepares the descriptor. Both keep -1,
 * nothing passed, apart from -2, something unusable that *why explains.
 */
#include "tools/console/web_listen.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace console_tool {
namespace {

// A decimal number that fills `text`; false for anything else.
bool WholeNumber(const char* text, unsigned long* out) {
  // strtoul alone would skip leading spaces and accept a sign, turning "-1" into a huge number.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  *out = std::strtoul(text, &end, 10);
  // errno, cleared beforehand, shows overflow; the end check rejects "12x".
  return errno == 0 && *end == '\0';
}

}  // namespace

int InheritedListenFd(const char* listenPid, const char* listenFds, pid_t self, std::string* why) {
  unsigned long pid = 0, count = 0;
  // A garbled LISTEN_PID also counts as not ours, so LISTEN_FDS is judged only after the pid
  // matches.
  if (listenPid == nullptr || !WholeNumber(listenPid, &pid) ||
      pid != static_cast<unsigned long>(self))
    return -1;  // meant for another process (or none)
  if (!WholeNumber(listenFds, &count)) {
    *why = "LISTEN_FDS is not a number";
    return -2;
  }
  if (count == 0) return -1;
  if (count > 1) {
    *why = "systemd passed " + std::to_string(count) + " sockets; the wall takes one";
    return -2;
  }
  return kFirstInheritedFd;
}

int TakeInheritedListenSocket(std::string* why) {
  int fd = InheritedListenFd(std::getenv("LISTEN_PID"), std::getenv("LISTEN_FDS"), getpid(), why);
  // Only now, since getenv's pointers may not outlive the variables.
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  if (fd < 0) return fd;
  int type = 0, listening = 0, family = 0;
  socklen_t length = sizeof type;
  bool ok = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
  // getsockopt overwrites the length, so it is set again before each call.
  length = sizeof listening;
  ok = ok && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening;
  length = sizeof family;
  ok = ok && getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &family, &length) == 0 &&
       (family == AF_INET || family == AF_INET6);
  if (!ok) {
    *why = "the socket systemd passed is not a listening TCP socket (ListenStream= in the socket unit)";
    return -2;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    *why = std::string("cannot set up the socket systemd passed: ") + std::strerror(errno);
    return -2;
  }
  return fd;
}

}  // namespace console_tool
