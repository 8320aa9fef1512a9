// Local keyboard: terminal bytes to PC keys, and the reader on the terminal.
//
// Sequences understood (xterm, VT220 and the Linux console):
//   ESC [ A/B/C/D, ESC O A/B/C/D      arrows (modifier parameters ignored)
//   ESC [ H/F, ESC O H/F              Home, End
//   ESC [ n ~                         1/7 Home, 2 Ins, 3 Del, 4/8 End,
//                                     5 PgUp, 6 PgDn, 11-15 F1-F5, 17-21 F6-F10
//   ESC O P/Q/R/S                     F1-F4
//   ESC [ [ A..E                      F1-F5 (Linux console)
#include "platform/screen/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/cp437.h"
#include "platform/process/events.h"
#include "platform/process/tty_modes.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCsi = '[';
constexpr uint8_t kSs3 = 'O';
constexpr uint8_t kTilde = '~';
constexpr size_t kReadChunk = 256;

void PushExtended(DecodedKeys* out, uint8_t scan) {
  out->keys.push_back(kKeyExtended);
  out->keys.push_back(scan);
}

// Scan code of a final letter after ESC [ or ESC O; 0 when unknown.
uint8_t ScanOfLetter(uint8_t letter, bool ss3) {
  switch (letter) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return ss3 ? kScanF1 : 0;
    case 'Q': return ss3 ? kScanF1 + 1 : 0;
    case 'R': return ss3 ? kScanF1 + 2 : 0;
    case 'S': return ss3 ? kScanF1 + 3 : 0;
    default: return 0;
  }
}

// Scan code of ESC [ n ~; 0 when unknown.
uint8_t ScanOfNumber(int n) {
  switch (n) {
    case 1: case 7: return kScanHome;
    case 2: return kScanIns;
    case 3: return kScanDel;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPgUp;
    case 6: return kScanPgDn;
    default: break;
  }
  if (n >= 11 && n <= 15) return static_cast<uint8_t>(kScanF1 + n - 11);
  if (n >= 17 && n <= 21) return static_cast<uint8_t>(kScanF1 + 5 + n - 17);
  return 0;
}

// Decodes the escape sequence at bytes[i] (an ESC); returns the index after
// it.
size_t DecodeEscape(std::string_view bytes, size_t i, DecodedKeys* out) {
  const size_t n = bytes.size();
  if (i + 1 >= n) {
    out->keys.push_back(kKeyEscape);
    return i + 1;
  }
  uint8_t intro = static_cast<uint8_t>(bytes[i + 1]);
  if (intro == kSs3) {
    if (i + 2 >= n) return n;  // cut: dropped
    uint8_t scan = ScanOfLetter(static_cast<uint8_t>(bytes[i + 2]), true);
    if (scan != 0) PushExtended(out, scan);
    return i + 3;
  }
  if (intro != kCsi) {
    // ESC then an ordinary key (Alt+key on most terminals): two keys.
    out->keys.push_back(kKeyEscape);
    return i + 1;
  }
  size_t j = i + 2;
  if (j < n && bytes[j] == '[') {  // Linux console F1-F5
    if (j + 1 >= n) return n;
    uint8_t c = static_cast<uint8_t>(bytes[j + 1]);
    if (c >= 'A' && c <= 'E') PushExtended(out, static_cast<uint8_t>(kScanF1 + c - 'A'));
    return j + 2;
  }
  // Parameters (digits and ';'), then a final byte 40h-7Eh.
  int first = -1;
  bool inFirst = true;
  while (j < n) {
    uint8_t c = static_cast<uint8_t>(bytes[j]);
    if (c >= '0' && c <= '9') {
      if (inFirst) first = (first < 0 ? 0 : first) * 10 + (c - '0');
      if (first > 1000) first = 1000;
    } else if (c == ';') {
      inFirst = false;
    } else if (c >= 0x20 && c < 0x40) {
      // other parameter or intermediate bytes: not a key we know
      first = 1000;
    } else {
      break;
    }
    ++j;
  }
  if (j >= n) return n;  // cut: dropped
  uint8_t final = static_cast<uint8_t>(bytes[j]);
  uint8_t scan = 0;
  if (final == kTilde) {
    scan = ScanOfNumber(first);
  } else if (first <= 1) {  // none, or 1 before a modifier
    scan = ScanOfLetter(final, false);
  }
  if (scan != 0) PushExtended(out, scan);
  return j + 1;
}

// Decodes a UTF-8 sequence at bytes[i]; returns the index after it.
size_t DecodeUtf8(std::string_view bytes, size_t i, DecodedKeys* out) {
  uint8_t lead = static_cast<uint8_t>(bytes[i]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  char32_t cp = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
  if (length == 1) return i + 1;  // stray continuation byte
  size_t j = i + 1;
  for (; j < i + length; ++j) {
    if (j >= bytes.size() || (static_cast<uint8_t>(bytes[j]) & 0xC0) != 0x80) return j;
    cp = (cp << 6) | (static_cast<uint8_t>(bytes[j]) & 0x3F);
  }
  uint8_t byte;
  if (UnicodeToCp437(cp, &byte)) out->keys.push_back(byte);
  return j;
}

// Keyboard state. Owned by this file; main line only.
struct KeyboardState {
  DecodedKeys pending;
  int fd = -1;
};

KeyboardState& State() {
  static KeyboardState state;
  return state;
}

void ReadTerminal();

// While a stop has given the terminal back it is not read: a read in the
// background would stop the process again, and in the foreground the
// terminal is cooked until the continue takes it again.
bool Readable() {
  int fd = State().fd;
  return fd >= 0 && !TtyModesGivenBack(fd);
}

class KeyboardSource : public WakeSource {
 public:
  int WakeFd() override { return State().fd; }
  short WakeEvents() override { return Readable() ? POLLIN : 0; }
  void OnWake(short revents) override {
    if (revents & (POLLIN | POLLHUP | POLLERR)) ReadTerminal();
    if (revents & POLLNVAL) DetachLocalKeyboard();
  }
};

KeyboardSource& Source() {
  static KeyboardSource source;
  return source;
}

void ReadTerminal() {
  KeyboardState& s = State();
  if (!Readable()) return;
  char buffer[kReadChunk];
  ssize_t got = read(s.fd, buffer, sizeof buffer);
  if (got > 0) {
    DecodeKeyBytes(std::string_view(buffer, static_cast<size_t>(got)), &s.pending);
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    DetachLocalKeyboard();  // the terminal went away
  }
}

}  // namespace

void DecodeKeyBytes(std::string_view bytes, DecodedKeys* out) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    if (c == kEsc) {
      i = DecodeEscape(bytes, i, out);
      continue;
    }
    if (c >= 0x80) {
      i = DecodeUtf8(bytes, i, out);
      continue;
    }
    if (c == kKeyCtrlC) {
      out->ctrlBreak = true;
    } else if (c == kKeyDel) {
      out->keys.push_back(kKeyBackspace);
    } else {
      out->keys.push_back(c);
    }
    ++i;
  }
}

void AttachLocalKeyboard(int fd) {
  State().fd = fd;
  RegisterWakeSource(&Source());
}

void DetachLocalKeyboard() {
  State().fd = -1;
  UnregisterWakeSource(&Source());
}

bool LocalKeyboardAttached() { return State().fd >= 0; }

void PollLocalKeyboard() {
  KeyboardState& s = State();
  if (!Readable()) return;
  struct pollfd p = {s.fd, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if (p.revents & POLLNVAL) {
      DetachLocalKeyboard();
    } else {
      ReadTerminal();
    }
  }
}

bool LocalKeyAvailable() { return !State().pending.keys.empty(); }

uint8_t TakeLocalKey() {
  auto& keys = State().pending.keys;
  if (keys.empty()) return 0;
  uint8_t key = keys.front();
  keys.pop_front();
  return key;
}

bool LocalBreakPending() { return State().pending.ctrlBreak; }
void ClearLocalBreak() { State().pending.ctrlBreak = false; }

void FeedLocalKeyBytes(std::string_view bytes) { DecodeKeyBytes(bytes, &State().pending); }
size_t LocalKeysWaiting() { return State().pending.keys.size(); }

void InjectLocalKeyBytes(std::string_view bytes) { DecodeKeyBytes(bytes, &State().pending); }

void ResetLocalKeyboardForTest() {
  DetachLocalKeyboard();
  State().pending = DecodedKeys{};
}

}  // namespace platform
