// The screen scrolled many times over, in windows of every kind, against a
// plain grid of cells that moves every cell.
#include "platform/screen/text_screen.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Grid = Cell[kScreenRows + 1][kScreenColumns + 1];

void ScrollGrid(Grid& g, const Window& w, uint8_t attr) {
  for (int r = w.y1; r < w.y2; ++r)
    for (int c = w.x1; c <= w.x2; ++c) g[r][c] = g[r + 1][c];
  for (int c = w.x1; c <= w.x2; ++c) g[w.y2][c] = Cell{kBlankChar, attr};
}

TEST(TextScreenTest, ScrollingMatchesMovingEveryCell) {
  const Window windows[] = {{1, 1, 80, 25}, {1, 3, 80, 23}, {1, 25, 80, 25}, {5, 2, 30, 10},
                            {1, 1, 79, 25}};
  for (const Window& w : windows) {
    TextScreen screen;
    Grid grid{};
    for (int r = 1; r <= kScreenRows; ++r)
      for (int c = 1; c <= kScreenColumns; ++c) grid[r][c] = Cell{};
    screen.SetWindow(w);
    for (int step = 0; step < 60; ++step) {
      // A mark in every row, then a scroll; now and then a whole-screen fill
      // and a different window in between, so the row order is mixed up.
      for (int r = 1; r <= kScreenRows; ++r) {
        Cell mark{static_cast<uint8_t>('A' + (r + step) % 26), static_cast<uint8_t>(step)};
        screen.Set(r, 1 + (r * 7 + step) % kScreenColumns, mark);
        grid[r][1 + (r * 7 + step) % kScreenColumns] = mark;
      }
      if (step % 17 == 5) {
        const Window full{1, 1, 80, 25};
        screen.SetWindow(full);
        screen.ScrollWindowUp(0x1F);
        ScrollGrid(grid, full, 0x1F);
        screen.SetWindow(w);
      }
      screen.ScrollWindowUp(static_cast<uint8_t>(step));
      ScrollGrid(grid, w, static_cast<uint8_t>(step));
      if (step % 23 == 11) {
        screen.Fill(3, 4, 90, 6, Cell{'#', 0x70});
        for (int r = 4; r <= 6; ++r)
          for (int c = 3; c <= kScreenColumns; ++c) grid[r][c] = Cell{'#', 0x70};
      }
    }
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) {
        ASSERT_EQ(screen.At(r, c), grid[r][c]) << "window " << w.x1 << "," << w.y1 << "-"
                                               << w.x2 << "," << w.y2 << " at " << r << "," << c;
        ASSERT_EQ(screen.RowCells(r)[c - 1], grid[r][c]);
      }
    }
    screen.Reset();
    EXPECT_EQ(screen.RowText(1), std::string(kScreenColumns, ' '));
    EXPECT_EQ(screen.At(25, 80), Cell{});
  }
}

}  // namespace
}  // namespace platform
