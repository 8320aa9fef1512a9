// The local ANSI interpreter over arbitrary bytes, written in pieces of
// arbitrary size inside a window that leaves out the status line's rows.
// After every write: the cursor stands inside the window and rows 24 and
// 25 are exactly as they were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/ansi_interpreter.h"
#include "fuzz/fuzz_support.h"
#include "platform/screen/text_screen.h"
#include "toolkit/crt.h"

using fuzz::Check;
using fuzz::StatusCells;

namespace {

constexpr int kStatusTop = 24;
constexpr int kLastWindowRow = kStatusTop - 1;



}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputParts input(data, size);
  // The window: any columns, rows within 1 to 23.
  int x1 = 1 + input.Byte() % platform::kScreenColumns;
  int x2 = x1 + input.Byte() % (platform::kScreenColumns - x1 + 1);
  int y1 = 1 + input.Byte() % kLastWindowRow;
  int y2 = y1 + input.Byte() % (kLastWindowRow - y1 + 1);
  const size_t piece = 1 + input.Byte();
  const std::string text = input.Rest();

  fuzz::Machine machine;
  platform::TextScreen& screen = platform::LocalScreen();
  toolkit::PutText("status line row 24 \x01\x02\x03", kStatusTop, 1, 0x70);
  toolkit::PutText("status line row 25 \x1b[2J", kStatusTop + 1, 1, 0x1F);
  const std::vector<platform::Cell> status = StatusCells(screen);
  toolkit::SetWindow(x1, y1, x2, y2);
  const platform::Window w = screen.GetWindow();

  for (size_t at = 0; at < text.size(); at += piece) {
    console::InterpretText(std::string_view(text).substr(at, piece));
    const int column = screen.CursorColumn();
    const int row = screen.CursorRow();
    Check(column >= w.x1 && column <= w.x2);
    Check(row >= w.y1 && row <= w.y2);
    Check(StatusCells(screen) == status);
    const platform::Window now = screen.GetWindow();
    Check(now.x1 == w.x1 && now.y1 == w.y1 && now.x2 == w.x2 && now.y2 == w.y2);
    Check(console::Interpreter().EscBuffer.size() <= console::kEscBufferMax);
  }
  return 0;
}
