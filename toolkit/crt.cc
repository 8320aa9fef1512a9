// The local screen and keyboard services over the platform's text screen,
// terminal and keyboard.
#include "toolkit/crt.h"

#include <algorithm>
#include <cstring>

#include "platform/process/clock.h"
#include "platform/dos/dos.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/terminal.h"
#include "platform/screen/text_screen.h"

namespace toolkit {
namespace {

constexpr char kBel = 0x07;
constexpr char kBs = 0x08;
constexpr char kLf = 0x0A;
constexpr char kCr = 0x0D;
constexpr uint8_t kLastColourCode = 3;  // bytes 1-3 of coded text
constexpr std::string_view kBreakEcho = "^C\r\n";
constexpr int kBreakExitCode = 255;
constexpr int kKeyWaitMs = 1000;  // longest single wait for a key

// Screen kit state. Owned by this file; main line only.
struct CrtState {
  uint8_t attr = platform::kDefaultAttr;
  bool initialised = false;
};

CrtState& State() {
  static CrtState state;
  return state;
}

platform::TextScreen& Screen() { return platform::LocalScreen(); }

void NextRow(platform::TextScreen& s, int* row) {
  const platform::Window& w = s.GetWindow();
  if (++*row > w.y2) {
    s.ScrollWindowUp(State().attr);
    *row = w.y2;
  }
}

bool IsControl(char b) { return b == kBel || b == kBs || b == kCr || b == kLf; }

// How many of `bytes` come before the first control byte (memchr for each,
// over what is left: a line in a few steps).
size_t ShownRun(std::string_view bytes) {
  size_t n = bytes.size();
  for (char control : {kBel, kBs, kCr, kLf}) {
    if (const void* at = std::memchr(bytes.data(), control, n))
      n = static_cast<size_t>(static_cast<const char*>(at) - bytes.data());
  }
  return n;
}

// ScreenOut without the break check. A run of shown bytes that fits in the
// window's row is put into the row's cells in one step.
void WriteBytes(std::string_view bytes) {
  platform::TextScreen& s = Screen();
  const platform::Window& w = s.GetWindow();
  int column = s.CursorColumn();
  int row = s.CursorRow();
  const uint8_t attr = State().attr;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    if (!IsControl(b) && row >= 1 && row <= platform::kScreenRows && column >= 1 &&
        column < w.x2 && w.x2 <= platform::kScreenColumns) {
      // Up to the column before the window's edge; the edge's cell goes the
      // slow way (it wraps).
      size_t room = static_cast<size_t>(w.x2 - column);
      size_t n = ShownRun(bytes.substr(i, room));
      platform::Cell* cells = s.RowCells(row) + (column - 1);
      for (size_t k = 0; k < n; ++k) cells[k] = {static_cast<uint8_t>(bytes[i + k]), attr};
      column += static_cast<int>(n);
      i += n - 1;
      continue;
    }
    switch (b) {
      case kBel:
        s.Beep();
        break;
      case kBs:
        if (column > w.x1) --column;
        break;
      case kCr:
        column = w.x1;
        break;
      case kLf:
        NextRow(s, &row);
        break;
      default:
        s.Set(row, column, {static_cast<uint8_t>(b), State().attr});
        if (++column > w.x2) {
          column = w.x1;
          NextRow(s, &row);
        }
        break;
    }
  }
  s.SetCursor(column, row);
}

// A Ctrl-Break seen on the local keyboard ends the program at the next key
// read or screen write.
void CheckBreak() {
  if (!platform::LocalBreakPending()) return;
  platform::ClearLocalBreak();
  WriteBytes(kBreakEcho);
  platform::RenderLocalTerminal();
  platform::Halt(kBreakExitCode);
}

void PutCells(std::string_view text, int row, int column, const Palette& palette, bool coded) {
  platform::TextScreen& s = Screen();
  if (row < 1 || row > platform::kScreenRows || column < 1) return;
  uint8_t code = 0;
  for (char ch : text) {
    uint8_t b = static_cast<uint8_t>(ch);
    if (coded && b >= 1 && b <= kLastColourCode) {
      code = code == b ? 0 : b;
      continue;
    }
    // Like a write to video memory: past column 80 the text runs on into
    // the next row, and it ends at the last cell of the screen.
    if (column > platform::kScreenColumns) {
      column = 1;
      if (++row > platform::kScreenRows) break;
    }
    s.Set(row, column, {b, palette[code]});
    ++column;
  }
}

}  // namespace

void InitCrt() {
  CrtState& st = State();
  if (st.initialised) return;
  st.initialised = true;
  platform::OpenLocalTerminal();
  platform::AddExitProc([] { platform::RestoreLocalTerminal(); });
  platform::SetLocalMessageWriter([](const std::string& text) { WriteBytes(text); });
}

uint8_t CurrentAttr() { return State().attr; }
void SetCurrentAttr(uint8_t attr) { State().attr = attr; }

void ScreenOut(std::string_view bytes) {
  CheckBreak();
  WriteBytes(bytes);
}

uint8_t MonoMap(uint8_t attr) { return attr; }  // the display is always colour

bool LocalKeyWaiting() {
  platform::PollLocalKeyboard();
  // A pending Ctrl-Break counts as a key, so that a wait loop reads it and
  // the program ends at once.
  return platform::LocalKeyAvailable() || platform::LocalBreakPending();
}

uint8_t ReadLocalKey() {
  for (;;) {
    platform::PollLocalKeyboard();
    CheckBreak();
    if (platform::LocalKeyAvailable()) return platform::TakeLocalKey();
    platform::CheckTerminationSignal();
    platform::WaitForEvents(kKeyWaitMs);
  }
}

void MoveCursor(int column, int row) {
  platform::TextScreen& s = Screen();
  const platform::Window& w = s.GetWindow();
  if (column < 1 || row < 1 || column > w.Width() || row > w.Height()) return;
  s.SetCursor(w.x1 + column - 1, w.y1 + row - 1);
}

void MoveCursorAbs(int column, int row) { Screen().SetCursor(column, row); }

int CursorColumn() { return Screen().CursorColumn() - Screen().GetWindow().x1 + 1; }
int CursorRow() { return Screen().CursorRow() - Screen().GetWindow().y1 + 1; }

uint16_t CursorPosAbs() {
  const platform::TextScreen& s = Screen();
  return static_cast<uint16_t>((s.CursorColumn() & 0xFF) | ((s.CursorRow() & 0xFF) << 8));
}

void ClearWindow() {
  platform::TextScreen& s = Screen();
  const platform::Window& w = s.GetWindow();
  s.Fill(w.x1, w.y1, w.x2, w.y2, {platform::kBlankChar, State().attr});
  s.SetCursor(w.x1, w.y1);
}

void ClearToLineEnd() {
  platform::TextScreen& s = Screen();
  s.Fill(s.CursorColumn(), s.CursorRow(), s.GetWindow().x2, s.CursorRow(),
         {platform::kBlankChar, State().attr});
}

void SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > platform::kScreenColumns || y2 > platform::kScreenRows ||
      x1 > x2 || y1 > y2) {
    return;
  }
  platform::TextScreen& s = Screen();
  s.SetWindow({x1, y1, x2, y2});
  s.SetCursor(x1, y1);
}

void Pause(uint32_t ms) {
  platform::RenderLocalTerminal();
  platform::Clock& clock = platform::SystemClock();
  const uint64_t deadline = clock.MonotonicMs() + ms;
  for (;;) {
    uint64_t now = clock.MonotonicMs();
    if (now >= deadline) return;
    platform::CheckTerminationSignal();
    platform::WaitForEvents(static_cast<int>(std::min<uint64_t>(deadline - now, kKeyWaitMs)));
  }
}

void PutText(std::string_view text, int row, int column, uint8_t attr) {
  PutCells(text, row, column, Palette{attr, attr, attr, attr}, false);
}

void PutCodedText(std::string_view text, int row, int column, const Palette& palette) {
  PutCells(text, row, column, palette, true);
}

int VisibleLength(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return static_cast<uint8_t>(c) > kLastColourCode;
  }));
}

bool FileIsPresent(const std::string& dosName) {
  uint16_t attributes = 0;
  if (platform::Dos().GetAttributes(dosName, &attributes) != platform::kDosOk) return false;
  return (attributes & (platform::kAttrDirectory | platform::kAttrVolume)) == 0;
}

void ResetCrtForTest() {
  State() = CrtState{};
  platform::LocalScreen().Reset();
  platform::ResetLocalKeyboardForTest();
}

}  // namespace toolkit
