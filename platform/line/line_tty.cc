// Character-device wiring: a serial tty, whose speed, framing and modem
// lines are the device's own, or a PTY slave (no modem lines: carrier is the
// master being open; its close reads as EIO/POLLHUP).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/line/line_fd.h"
#include "platform/process/tty_modes.h"

namespace platform {

namespace {

struct SpeedEntry {
  uint32_t baud;
  speed_t code;
};
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},   {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200}, {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The standard speed nearest to `baud`.
speed_t NearestSpeed(uint32_t baud) {
  const SpeedEntry* best = &kSpeeds[0];
  for (const SpeedEntry& e : kSpeeds) {
    uint32_t d = e.baud > baud ? e.baud - baud : baud - e.baud;
    uint32_t bestD = best->baud > baud ? best->baud - baud : baud - best->baud;
    if (d < bestD) best = &e;
  }
  return best->code;
}

tcflag_t SizeFlag(uint8_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

class TtyLine : public FdLine {
 public:
  TtyLine(int fd, bool owned, const termios& original, bool hasModemLines)
      : FdLine(fd, fd, owned), original_(original), hasModemLines_(hasModemLines) {
    original_.c_cflag &= ~HUPCL;  // given back without hanging up at close
    // An inherited tty is the BBS's: given back while the door is stopped
    // as well. A device the door opened keeps the call's settings then.
    hold_ = HoldTtyModes(fd, original_, !owned);
    heldFd_ = fd;
    termios raw = original;
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~(HUPCL | CRTSCTS);  // DTR stays up when we close
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    RefreshLines();
  }
  ~TtyLine() override { Finish(); }

  void SetLineSettings(const LineSettings& s) override {
    if (finished_) return;
    termios t;
    if (tcgetattr(readFd_, &t) != 0) return;
    speed_t speed = NearestSpeed(BaudFromDivisor(s.divisor));
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
    t.c_cflag |= SizeFlag(s.dataBits);
    switch (s.parity) {
      case 'O': t.c_cflag |= PARENB | PARODD; break;
      case 'E': t.c_cflag |= PARENB; break;
      case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
      case 'S': t.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    // A device that refuses a setting (mark parity on some drivers, any
    // speed on a PTY) keeps what it has.
    tcsetattr(readFd_, TCSANOW, &t);
    if (s.breakOn != breakOn_) {
      ioctl(readFd_, s.breakOn ? TIOCSBRK : TIOCCBRK);
      breakOn_ = s.breakOn;
    }
  }

  void SetModemControl(bool dtr, bool rts) override {
    if (!hasModemLines_ || finished_) return;
    int bits = 0;
    if (ioctl(readFd_, TIOCMGET, &bits) != 0) return;
    bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
    bits = rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
    ioctl(readFd_, TIOCMSET, &bits);
  }

  uint8_t ModemLines() override {
    return hasModemLines_ ? lines_ : FdLine::ModemLines();
  }
  bool HungUp() override {
    return hasModemLines_ ? (lines_ & kLineCarrier) == 0 : FdLine::HungUp();
  }

 protected:
  // A real serial line keeps going when its carrier drops: the next call
  // raises it again.
  void OnEndOfInput() override {
    if (!hasModemLines_) MarkHungUp();
  }

  void RefreshLines() override {
    if (!hasModemLines_ || finished_) return;
    int bits = 0;
    if (ioctl(readFd_, TIOCMGET, &bits) != 0) return;
    uint8_t lines = 0;
    if (bits & TIOCM_CTS) lines |= kLineCts;
    if (bits & TIOCM_DSR) lines |= kLineDsr;
    if (bits & TIOCM_RI) lines |= kLineRing;
    if (bits & TIOCM_CAR) lines |= kLineCarrier;
    lines_ = lines;
  }

  void Restore() override {
    if (!TtyModesGivenBack(heldFd_)) tcsetattr(readFd_, TCSADRAIN, &original_);
    ReleaseTtyModes(hold_);
    hold_ = -1;
  }

 private:
  termios original_;
  int hold_ = -1;
  int heldFd_ = -1;  // the descriptor the modes are held on
  bool hasModemLines_;
  uint8_t lines_ = 0;
  bool breakOn_ = false;
};

}  // namespace

std::unique_ptr<LineBackend> OpenTtyOnFd(int fd, bool owned, std::string* error) {
  termios original;
  if (tcgetattr(fd, &original) != 0) {
    *error = std::string("not a terminal: ") + std::strerror(errno);
    if (owned) close(fd);
    return nullptr;
  }
  int bits = 0;
  bool hasModemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  auto line = std::make_unique<TtyLine>(fd, owned, original, hasModemLines);
  if (!owned) line->PrepareInherited();
  return line;
}

std::unique_ptr<LineBackend> OpenTtyLine(const std::string& path, std::string* error) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return OpenTtyOnFd(fd, true, error);
}

}  // namespace platform
