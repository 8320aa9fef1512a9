// The 80 x 25 text screen in memory.
#include "platform/text_screen.h"

#include <algorithm>

namespace platform {
namespace {

// Row by row from zero: row 2, column 1 gives 80 and row 25, column 80 gives 1999. There is no
// bounds test here, so callers pass only positions on the screen.
size_t Index(int row, int column) {
  return static_cast<size_t>(row - 1) * kScreenColumns + static_cast<size_t>(column - 1);
}

}  // namespace

Cell TextScreen::At(int row, int column) const {
  if (!OnScreen(row, column)) return Cell{};
  return cells_[Index(row, column)];
}

void TextScreen::Set(int row, int column, Cell cell) {
  if (OnScreen(row, column)) cells_[Index(row, column)] = cell;
}

std::string TextScreen::RowText(int row) const {
  std::string text;
  text.reserve(kScreenColumns);
  for (int c = 1; c <= kScreenColumns; ++c) text += static_cast<char>(CharAt(row, c));
  return text;
}

void TextScreen::Fill(int x1, int y1, int x2, int y2, Cell cell) {
  x1 = std::max(x1, 1);
  y1 = std::max(y1, 1);
  x2 = std::min(x2, kScreenColumns);
  y2 = std::min(y2, kScreenRows);
  // The clipping above keeps Index in range; a rectangle wholly off the screen ends up with its
  // bounds crossed and fills nothing.
  for (int r = y1; r <= y2; ++r) {
    for (int c = x1; c <= x2; ++c) cells_[Index(r, c)] = cell;
  }
}

void TextScreen::ScrollWindowUp(uint8_t attr) {
  const Window& w = window_;
  // Going down the window reads each row before it is overwritten. The window must lie on the
  // screen, as these cells are reached without a test.
  for (int r = w.y1; r < w.y2; ++r) {
    for (int c = w.x1; c <= w.x2; ++c) cells_[Index(r, c)] = cells_[Index(r + 1, c)];
  }
  Fill(w.x1, w.y2, w.x2, w.y2, Cell{kBlankChar, attr});
}

void TextScreen::Reset() {
  cells_.fill(Cell{});
  cursorColumn_ = 1;
  cursorRow_ = 1;
  window_ = Window{};
  beeps_ = 0;
}

TextScreen& LocalScreen() {
  // Built on the first call and then shared by every caller.
  static TextScreen screen;
  return screen;
}

}  // namespace platform
