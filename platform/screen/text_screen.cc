// The 80 x 25 text screen in memory.
#include "platform/screen/text_screen.h"

#include <algorithm>

namespace platform {

Cell TextScreen::At(int row, int column) const {
  if (!OnScreen(row, column)) return Cell{};
  return RowCells(row)[column - 1];
}

void TextScreen::Set(int row, int column, Cell cell) {
  if (OnScreen(row, column)) RowCells(row)[column - 1] = cell;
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
  // Fill needs a forward range, and clipping can leave x1 past x2, as with columns 90 to 95 (x2
  // becomes 80). Rows need no such test, because the loop below then does not run.
  if (x1 > x2) return;
  for (int r = y1; r <= y2; ++r) {
    Cell* cells = RowCells(r);
    std::fill(cells + (x1 - 1), cells + x2, cell);
  }
}

void TextScreen::ScrollWindowUp(uint8_t attr) {
  const Window& w = window_;
  // Full-width rows can trade places through order_ alone. With rows 3 to 23, entries 2 to 22 turn
  // left by one, so the entry at 2 lands at 22. A narrower window must copy, since a row's storage
  // also holds cells outside it.
  if (w.x1 == 1 && w.x2 == kScreenColumns) {
    // The top row's storage becomes the bottom row.
    std::rotate(order_.begin() + (w.y1 - 1), order_.begin() + w.y1, order_.begin() + w.y2);
  } else {
    // Top to bottom, so that each row is read before it is overwritten.
    for (int r = w.y1; r < w.y2; ++r) {
      const Cell* below = RowCells(r + 1);
      std::copy(below + (w.x1 - 1), below + w.x2, RowCells(r) + (w.x1 - 1));
    }
  }
  // After a turn the bottom row still holds the old top row's text until this blanks it. In a
  // window of one row this is the whole scroll.
  Fill(w.x1, w.y2, w.x2, w.y2, Cell{kBlankChar, attr});
}

void TextScreen::Reset() {
  for (Row& row : rows_) row.fill(Cell{});
  order_ = InOrder();
  cursorColumn_ = 1;
  cursorRow_ = 1;
  window_ = Window{};
  beeps_ = 0;
}

TextScreen& LocalScreen() {
  static TextScreen screen;
  return screen;
}

}  // namespace platform
