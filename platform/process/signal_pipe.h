// A self-pipe that a signal handler pokes so that the wait wakes: the
// handler writes a byte (async-signal-safe, errno kept), the main line
// watches the read end and drains it. Both ends non-blocking: a full pipe is
// readable already, so a lost byte loses nothing.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

class SignalPipe {
 public:
  // Main line; true when the pipe is open (now or before).
  bool Open() {
    if (readFd_ >= 0) return true;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    readFd_ = fds[0];
    writeFd_.store(fds[1]);
    return true;
  }
  int ReadFd() const { return readFd_; }

  // From a signal handler.
  void Poke() const {
    int savedErrno = errno;
    int fd = writeFd_.load();
    if (fd >= 0) {
      char byte = 1;
      ssize_t ignored = write(fd, &byte, 1);
      (void)ignored;
    }
    errno = savedErrno;
  }

  void Drain() const {
    if (readFd_ < 0) return;
    char drain[64];
    while (read(readFd_, drain, sizeof drain) > 0) {
    }
  }

 private:
  std::atomic<int> writeFd_{-1};
  int readFd_ = -1;
};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free end");

}  // namespace platform
