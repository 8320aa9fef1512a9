// Descriptor wirings: the shared buffered backend, and fd:N (an inherited
// socket, pipe or tty).
#include "platform/line_fd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

// At exit a peer that takes nothing for this long is given up on.
constexpr int kFinishPollMs = 100;
constexpr int kFinishIdlePolls = 10;

// Keepalive on a TCP socket, so a half-open connection shows as a reset.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 3;

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

void EnableKeepalive(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
  if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) return;
  int on = 1;
  int idle = kKeepIdleSeconds, interval = kKeepIntervalSeconds, count = kKeepCount;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  // Output is batched here already; small echoes must not wait for acks.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

FdLine::FdLine(int readFd, int writeFd, bool owned)
    : readFd_(readFd), writeFd_(writeFd), owned_(owned) {
  out_.reserve(kOutputCapacity);
  // A peer that closes must show as a hang-up, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
}

FdLine::~FdLine() { Finish(); }

void FdLine::PrepareInherited() {
  readIsSocket_ = IsSocket(readFd_);
  writeIsSocket_ = IsSocket(writeFd_);
  // Save both before changing either: the two may share a description.
  int readFlags = readIsSocket_ ? -1 : fcntl(readFd_, F_GETFL);
  int writeFlags = writeIsSocket_ ? -1 : fcntl(writeFd_, F_GETFL);
  if (readFlags >= 0 && (readFlags & O_NONBLOCK) == 0) {
    savedReadFlags_ = readFlags;
    fcntl(readFd_, F_SETFL, readFlags | O_NONBLOCK);
  }
  if (writeFd_ != readFd_ && writeFlags >= 0 && (writeFlags & O_NONBLOCK) == 0) {
    savedWriteFlags_ = writeFlags;
    fcntl(writeFd_, F_SETFL, writeFlags | O_NONBLOCK);
  }
}

long FdLine::ReadSome(void* buffer, size_t size) {
  if (readIsSocket_) return recv(readFd_, buffer, size, MSG_DONTWAIT);
  return read(readFd_, buffer, size);
}

long FdLine::WriteSome(const void* buffer, size_t size) {
  if (writeIsSocket_) return send(writeFd_, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  return write(writeFd_, buffer, size);
}

uint8_t FdLine::Receive() {
  uint8_t byte = static_cast<uint8_t>(in_[inPos_++]);
  if (inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  return byte;
}

short FdLine::ReadEvents() {
  if (hungUp_ || finished_) return 0;
  return in_.size() - inPos_ < kInputCapacity ? POLLIN : 0;
}

short FdLine::WriteEvents() {
  return !out_.empty() && !hungUp_ && !finished_ ? POLLOUT : 0;
}

void FdLine::Service(short readEvents, short writeEvents) {
  if (finished_) return;
  if (readEvents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
  if (!out_.empty()) Flush();
  (void)writeEvents;
  RefreshLines();
}

void FdLine::ReadInput() {
  if (hungUp_) return;
  if (inPos_ > 0) {
    in_.erase(0, inPos_);
    inPos_ = 0;
  }
  size_t room = kInputCapacity - in_.size();
  if (room == 0) return;
  char buffer[kInputCapacity];
  long n;
  do {
    n = ReadSome(buffer, room);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    in_.append(buffer, static_cast<size_t>(n));
  } else if (n == 0) {
    OnEndOfInput();
  } else if (!WouldBlock(errno)) {
    MarkHungUp();  // EIO from a PTY whose master closed, a reset ...
  }
}

void FdLine::Flush() {
  size_t done = 0;
  while (done < out_.size() && !hungUp_) {
    long n = WriteSome(out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && WouldBlock(errno)) {
      break;
    } else {
      MarkHungUp();
    }
  }
  if (!hungUp_) out_.erase(0, done);  // a hang-up has dropped it all
}

bool FdLine::WaitWritable(int timeoutMs) {
  pollfd p{writeFd_, POLLOUT, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

void FdLine::Finish() {
  if (finished_) return;
  // Bounded: a peer that takes nothing for a second is given up on. This is
  // the last act of the program, so it waits on the descriptor directly.
  int idle = 0;
  while (!out_.empty() && !hungUp_ && idle < kFinishIdlePolls) {
    size_t before = out_.size();
    if (!WaitWritable(kFinishPollMs)) {
      ++idle;
      continue;
    }
    Flush();
    idle = out_.size() < before ? 0 : idle + 1;
  }
  finished_ = true;
  Restore();
  if (savedReadFlags_ >= 0) fcntl(readFd_, F_SETFL, savedReadFlags_);
  if (savedWriteFlags_ >= 0) fcntl(writeFd_, F_SETFL, savedWriteFlags_);
  savedReadFlags_ = savedWriteFlags_ = -1;
  if (owned_) {
    close(readFd_);
    if (writeFd_ != readFd_) close(writeFd_);
    owned_ = false;
  }
}

void FdLine::MarkHungUp() {
  hungUp_ = true;
  out_.clear();
}

// fd:N: an inherited descriptor, left open (and a socket connected) at exit.
std::unique_ptr<LineBackend> OpenFdLine(int fd, std::string* error) {
  if (fcntl(fd, F_GETFD) < 0) {
    *error = "descriptor not open";
    return nullptr;
  }
  if (isatty(fd)) return OpenTtyOnFd(fd, false, error);
  auto line = std::make_unique<FdLine>(fd, fd, false);
  if (IsSocket(fd)) EnableKeepalive(fd);
  line->PrepareInherited();
  return line;
}

}  // namespace platform
