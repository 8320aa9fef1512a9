// The renderer and the sysop's terminal session.
#include "platform/screen/terminal.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/dos/cp437.h"
#include "platform/process/events.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen_fit.h"
#include "platform/process/standard_error.h"
#include "platform/screen/text_attr.h"
#include "platform/process/tty_modes.h"
#include "platform/screen/window_size.h"

namespace platform {
namespace {

constexpr const char* kScreenSetting = "LANTHORN_SCREEN";
constexpr const char* kScreenNone = "none";
constexpr const char* kTtyPath = "/dev/tty";

constexpr std::string_view kSgrReset = "\x1b[0m";
constexpr std::string_view kClearAll = "\x1b[2J";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kBell = "\a";
constexpr uint8_t kNoticeAttr = 0x70;  // black on grey
// Written when a signal gives the terminal back (an exit or a stop):
// attributes, cursor, a fresh line.
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?25h\r\n";

constexpr int kSgrForeground = 30;
constexpr int kSgrBrightForeground = 90;
constexpr int kSgrBackground = 40;
constexpr int kSgrBlink = 5;

void AppendCursorTo(std::string* out, int row, int column) {
  *out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

size_t CellIndex(int row, int column) {
  return static_cast<size_t>(row - 1) * kScreenColumns + static_cast<size_t>(column - 1);
}

// Terminal session state. Owned by this file; main line only (the modes to
// give back on a signal are held in a copy, see tty_modes.h).
struct TerminalState {
  bool opened = false;  // OpenLocalTerminal has run
  int fd = -1;          // /dev/tty while it is drawn on
  int ttyFd = -1;       // /dev/tty until restored (termios to give back)
  int hold = -1;        // the modes as held for signals
  bool restored = false;
  struct termios saved {};
  ScreenRenderer renderer;
};

TerminalState& State() {
  static TerminalState state;
  return state;
}

// Draws before every blocking wait.
class RenderSource : public WakeSource {
 public:
  int WakeFd() override { return -1; }
  short WakeEvents() override { return 0; }
  void OnWake(short) override {}
  bool HasPendingWork() override {
    RenderLocalTerminal();
    return false;
  }
};

RenderSource& TheRenderSource() {
  static RenderSource source;
  return source;
}

void DropTerminal() {
  TerminalState& s = State();
  DetachLocalKeyboard();
  UnregisterWakeSource(&TheRenderSource());
  s.fd = -1;
}

// The whole frame in one write (looping only over a partial write). An error
// means the terminal went away: the screen is kept in memory from then on.
void WriteAll(const std::string& bytes) {
  TerminalState& s = State();
  size_t done = 0;
  while (done < bytes.size() && s.fd >= 0) {
    ssize_t n = write(s.fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      DropTerminal();
    }
  }
}

void TerminalSize(int fd, int* rows, int* columns) {
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row;
    *columns = ws.ws_col;
  } else {
    *rows = kScreenRows;
    *columns = kScreenColumns;
  }
}

// Back from a stop: the whole screen again (the shell has written on it).
void OnContinue() {
  TerminalState& s = State();
  if (s.fd < 0 || TtyModesGivenBack(s.fd)) return;
  s.renderer.Invalidate();
  RenderLocalTerminal();
}

void RestoreAtExit() { RestoreLocalTerminal(); }

// True when `fd` is this process's controlling terminal (/dev/tty itself
// reports a device of its own, so devices cannot be compared).
bool IsControllingTerminal(int fd) { return isatty(fd) && tcgetsid(fd) == getsid(0); }

// A serial port wired to standard input and output that are this very
// terminal: the caller's stream owns it, and drawing the local screen there
// would mix the two.
bool TerminalCarriesTheLine() {
  return SerialLineOnStandardStreams() &&
         (IsControllingTerminal(STDIN_FILENO) || IsControllingTerminal(STDOUT_FILENO));
}

}  // namespace

std::string AttrSgr(uint8_t attr) {
  int fg = AnsiColourOfPc(attr);
  int bg = AnsiColourOfPc(attr >> kBackgroundShift);
  int fgBase = (attr & kBrightBit) ? kSgrBrightForeground : kSgrForeground;
  // Blink as a PC shows it: the terminal's own blink (the character comes
  // and goes, the background stays one of the eight).
  std::string blink = (attr & kBlinkBit) ? std::to_string(kSgrBlink) + ";" : "";
  return "\x1b[0;" + blink + std::to_string(fgBase + fg) + ";" + std::to_string(kSgrBackground + bg) + "m";
}

std::string ScreenRenderer::Render(TextScreen& screen, int rows, int columns, bool bell) {
  std::string out;
  bool full = !drawn_ || rows != rows_ || columns != columns_;
  const ScreenFit fit = FitScreen(rows, columns);
  if (full) {
    out += kSgrReset;
    out += kClearAll;
    drawn_ = true;
    rows_ = rows;
    columns_ = columns;
    cursorShown_ = true;  // unknown: hide and place it again below
    cursorRow_ = cursorColumn_ = 0;
    if (fit.notice) {
      out += kHideCursor;
      AppendCursorTo(&out, 1, 1);
      out += AttrSgr(kNoticeAttr);
      out += CutColumnsNotice(columns);
      out += kSgrReset;
    }
  }
  bool drewCells = false;
  int atRow = 0, atColumn = 0;  // terminal cursor while drawing; 0 unknown
  int attr = -1;
  for (int r = fit.firstRow; r < fit.firstRow + fit.shownRows; ++r) {
    const int t = fit.TerminalRow(r);
    for (int c = 1; c <= fit.shownColumns; ++c) {
      Cell cell = screen.At(r, c);
      Cell& shown = shown_[CellIndex(r, c)];
      if (!full && shown == cell) continue;
      if (!drewCells) {
        out += kHideCursor;
        drewCells = true;
      }
      if (atRow != t || atColumn != c) AppendCursorTo(&out, t, c);
      if (cell.attr != attr) {
        out += AttrSgr(cell.attr);
        attr = cell.attr;
      }
      out += Cp437Utf8(cell.ch);
      shown = cell;
      atRow = t;
      atColumn = c < columns ? c + 1 : 0;  // after the last column: pending wrap
    }
  }
  const int cr = screen.CursorRow();
  const int cc = screen.CursorColumn();
  const bool visible = fit.Shows(cr, cc);
  if (visible) {
    if (drewCells || !cursorShown_ || cr != cursorRow_ || cc != cursorColumn_) {
      AppendCursorTo(&out, fit.TerminalRow(cr), cc);
      out += kShowCursor;
    }
    cursorRow_ = cr;
    cursorColumn_ = cc;
  } else if (cursorShown_ && !drewCells) {
    out += kHideCursor;
  }
  cursorShown_ = visible;
  if (screen.TakeBeeps() > 0 && bell) out += kBell;
  return out;
}

bool OpenLocalTerminal() {
  TerminalState& s = State();
  if (s.opened) return s.fd >= 0;
  s.opened = true;
  const char* setting = std::getenv(kScreenSetting);
  if (setting != nullptr && strcasecmp(setting, kScreenNone) == 0) return false;
  int fd = open(kTtyPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // A terminal we do not own in the foreground would stop us at the first
  // write or mode change: then there is no local screen.
  if (!isatty(fd) || tcgetpgrp(fd) != getpgrp() || TerminalCarriesTheLine() ||
      tcgetattr(fd, &s.saved) != 0) {
    close(fd);
    return false;
  }
  struct termios raw = s.saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Held before it is changed, so a signal at any moment gives it back.
  s.hold = HoldTtyModes(fd, s.saved, true, kLeaveSequence, sizeof kLeaveSequence - 1);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    ReleaseTtyModes(s.hold);
    s.hold = -1;
    close(fd);
    return false;
  }
  s.fd = fd;
  s.ttyFd = fd;
  s.restored = false;
  SetContinueHandler(OnContinue);
  std::atexit(RestoreAtExit);
  AttachLocalKeyboard(fd);
  RegisterWakeSource(&TheRenderSource());
  // Lines for standard error would break into the drawn screen there.
  if (IsControllingTerminal(STDERR_FILENO)) HoldStandardErrorReports();
  WatchWindowSize(RenderLocalTerminal);
  s.renderer.Invalidate();
  RenderLocalTerminal();
  return s.fd >= 0;
}

bool LocalTerminalAttached() { return State().fd >= 0; }

void RenderLocalTerminal() {
  TerminalState& s = State();
  if (s.fd < 0 || TtyModesGivenBack(s.fd)) return;  // stopped: not ours now
  int rows, columns;
  TerminalSize(s.fd, &rows, &columns);
  std::string frame = s.renderer.Render(LocalScreen(), rows, columns, true);
  if (!frame.empty()) WriteAll(frame);
}

void RestoreLocalTerminal() {
  TerminalState& s = State();
  if (s.ttyFd < 0 || s.restored) return;
  // Given back at a stop and not taken again (continued in the background):
  // the modes are the sysop's already, and this process may not set them.
  const bool givenBack = TtyModesGivenBack(s.ttyFd);
  if (!givenBack) {
    RenderLocalTerminal();
    std::string tail(kSgrReset);
    tail += kShowCursor;
    WriteAll(tail);
  }
  s.restored = true;
  DropTerminal();
  if (!givenBack) tcsetattr(s.ttyFd, TCSADRAIN, &s.saved);
  ReleaseTtyModes(s.hold);
  s.hold = -1;
  close(s.ttyFd);
  s.ttyFd = -1;
  ReleaseStandardErrorReports();
}

}  // namespace platform
