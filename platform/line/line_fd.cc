// Descriptor wirings: the shared buffered backend, and fd:N (an inherited
// socket, pipe or tty).
//
// Inherited descriptors (fd:N, stdio) share their open file with the BBS
// that started the door, so their flags are never changed: O_NONBLOCK there
// would outlive a door killed by SIGKILL and break the BBS. Each call is
// kept from blocking instead:
//   - a socket: send/recv with MSG_DONTWAIT;
//   - a tty: reopened as a private open file of the same device (through
//     /proc/self/fd, else its name) with O_NONBLOCK; modes and data are the
//     device's, so nothing else changes;
//   - anything else (pipe, FIFO, file), or a tty that cannot be reopened:
//     poll with no wait before each read and write. A read after POLLIN
//     does not block. A write after POLLOUT takes at most PIPE_BUF bytes:
//     POLLOUT on a pipe means a free buffer of a page, and a write of up to
//     PIPE_BUF into it does not wait. On a tty POLLOUT promises less (fewer
//     than 256 bytes queued; a serial port then has room for far more), so
//     at most kTtyPolledWrite bytes go at once.
// Only another reader or writer on the same pipe or tty between the poll and
// the call could still make it wait; the BBS leaves the line to the door.
#include "platform/line/line_fd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// At exit a peer that takes nothing for this long is given up on.
constexpr int kFinishPollMs = 100;
constexpr int kFinishIdlePolls = 10;

// Keepalive on a TCP socket, so a half-open connection shows as a reset.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 3;

constexpr size_t kOutputAllocated = FdLine::kOutputCapacity + FdLine::kControlReserve;

// See the top of the file.
constexpr size_t kTtyPolledWrite = 256;
constexpr size_t kPolledWrite = PIPE_BUF;

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A private open file of the tty on `fd`, non-blocking and not becoming the
// controlling terminal; -1 when it cannot be had. The device must be the
// very one on `fd`.
int ReopenTty(int fd) {
  struct stat st;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
  const int mode = (flags & O_ACCMODE) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int own;
  do {
    own = open(path, mode);
  } while (own < 0 && errno == EINTR);
  if (own < 0 && ttyname_r(fd, path, sizeof path) == 0) {
    do {
      own = open(path, mode);
    } while (own < 0 && errno == EINTR);
  }
  if (own < 0) return -1;
  struct stat ownSt;
  if (fstat(own, &ownSt) != 0 || !S_ISCHR(ownSt.st_mode) || ownSt.st_rdev != st.st_rdev) {
    close(own);
    return -1;
  }
  return own;
}

// True when `fd` has `events` (or an error or hang-up to report) now.
bool ReadyNow(int fd, short events) {
  pollfd p{fd, events, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n != 0;  // an error: let the call itself report it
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
    : readFd_(readFd),
      writeFd_(writeFd),
      owned_(owned),
      out_(new uint8_t[kOutputAllocated]) {
  txNext_ = out_.get();
  SetWindow();
  // A peer that closes must show as a hang-up, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
}

FdLine::~FdLine() { Finish(); }

FdLine::Use FdLine::Prepare(int fd, int* useFd, size_t* writeLimit) {
  *useFd = fd;
  if (IsSocket(fd)) return Use::kSocket;
  if (isatty(fd)) {
    int own = ReopenTty(fd);
    if (own >= 0) {
      *useFd = own;
      return Use::kOwn;
    }
    *writeLimit = kTtyPolledWrite;
    return Use::kPolled;
  }
  *writeLimit = kPolledWrite;
  return Use::kPolled;
}

void FdLine::PrepareInherited() {
  const bool same = readFd_ == writeFd_;
  int useRead = readFd_, useWrite = writeFd_;
  size_t readLimit = 0;
  readUse_ = Prepare(readFd_, &useRead, &readLimit);
  if (same) {
    writeUse_ = readUse_;
    useWrite = useRead;
    writeLimit_ = readLimit;
  } else {
    writeUse_ = Prepare(writeFd_, &useWrite, &writeLimit_);
  }
  if (useRead != readFd_) reopenedRead_ = readFd_ = useRead;
  if (useWrite != writeFd_) {
    writeFd_ = useWrite;
    if (useWrite != reopenedRead_) reopenedWrite_ = useWrite;
  }
}

long FdLine::ReadSome(void* buffer, size_t size) {
  switch (readUse_) {
    case Use::kSocket: return recv(readFd_, buffer, size, MSG_DONTWAIT);
    case Use::kPolled:
      if (!ReadyNow(readFd_, POLLIN)) {
        errno = EAGAIN;
        return -1;
      }
      break;
    case Use::kOwn: break;
  }
  return read(readFd_, buffer, size);
}

long FdLine::WriteSome(const void* buffer, size_t size) {
  switch (writeUse_) {
    case Use::kSocket: return send(writeFd_, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Use::kPolled:
      if (!ReadyNow(writeFd_, POLLOUT)) {
        errno = EAGAIN;
        return -1;
      }
      if (size > writeLimit_) size = writeLimit_;
      break;
    case Use::kOwn: break;
  }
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
  return OutSize() > 0 && !hungUp_ && !finished_ ? POLLOUT : 0;
}

void FdLine::Service(short readEvents, short writeEvents) {
  if (finished_) return;
  if (readEvents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
  if (OutSize() > 0) Flush();
  (void)writeEvents;
  RefreshLines();
  NoteChange();  // input, room and the modem lines may all have moved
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

void FdLine::Queue(uint8_t byte) {
  if (OutSize() == kOutputAllocated) return;  // never, with the layers as they are
  *txNext_++ = byte;
  SetWindow();
}

void FdLine::Flush() {
  const size_t size = OutSize();
  size_t done = 0;
  while (done < size && !hungUp_) {
    long n = WriteSome(out_.get() + done, size - done);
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
  if (!hungUp_ && done > 0) {  // a hang-up has dropped it all
    std::memmove(out_.get(), out_.get() + done, size - done);
    txNext_ = out_.get() + (size - done);
    SetWindow();
  }
  if (done > 0) NoteChange();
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
  while (OutSize() > 0 && !hungUp_ && idle < kFinishIdlePolls) {
    size_t before = OutSize();
    if (!WaitWritable(kFinishPollMs)) {
      ++idle;
      continue;
    }
    Flush();
    idle = OutSize() < before ? 0 : idle + 1;
  }
  finished_ = true;
  SetWindow();
  NoteChange();
  Restore();
  for (int* fd : {&reopenedRead_, &reopenedWrite_}) {
    if (*fd < 0) continue;
    close(*fd);
    if (readFd_ == *fd) readFd_ = -1;
    if (writeFd_ == *fd) writeFd_ = -1;
    *fd = -1;
  }
  if (owned_) {
    close(readFd_);
    if (writeFd_ != readFd_) close(writeFd_);
    owned_ = false;
  }
}

void FdLine::MarkHungUp() {
  hungUp_ = true;
  DropOutput();
  NoteChange();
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
