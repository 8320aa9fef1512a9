// The memory of the local display: 80 x 25 cells of character and PC
// attribute, the cursor and the output window. The toolkit's screen services
// work on it; the terminal renderer shows it; tests read it back.
// Rows and columns count from 1.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr uint8_t kBlankChar = ' ';
constexpr uint8_t kDefaultAttr = 0x07;  // light grey on black

struct Cell {
  uint8_t ch = kBlankChar;
  uint8_t attr = kDefaultAttr;
  bool operator==(const Cell&) const = default;
};

struct Window {
  int x1 = 1;  // left column
  int y1 = 1;  // top row
  int x2 = kScreenColumns;
  int y2 = kScreenRows;
  int Width() const { return x2 - x1 + 1; }
  int Height() const { return y2 - y1 + 1; }
};

class TextScreen {
 public:
  static bool OnScreen(int row, int column) {
    return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
  }

  // Cells; positions off the screen read as a blank and ignore writes.
  Cell At(int row, int column) const;
  uint8_t CharAt(int row, int column) const { return At(row, column).ch; }
  uint8_t AttrAt(int row, int column) const { return At(row, column).attr; }
  void Set(int row, int column, Cell cell);
  // The row's characters, trailing blanks kept (80 bytes).
  std::string RowText(int row) const;
  // The 80 cells of an on-screen row, column 1 first; valid until the next
  // scroll or reset.
  Cell* RowCells(int row) { return rows_[order_[row - 1]].data(); }
  const Cell* RowCells(int row) const { return rows_[order_[row - 1]].data(); }

  // Fills columns x1..x2 of rows y1..y2 (clipped to the screen).
  void Fill(int x1, int y1, int x2, int y2, Cell cell);
  // Moves the window's rows up by one and blanks its bottom row in `attr`.
  // A window as wide as the screen scrolls by turning its rows, not by
  // moving cells.
  void ScrollWindowUp(uint8_t attr);

  // Cursor in screen position; it may stand off the screen (no bounds test).
  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }
  void SetCursor(int column, int row) {
    cursorColumn_ = column;
    cursorRow_ = row;
  }

  const Window& GetWindow() const { return window_; }
  void SetWindow(const Window& w) { window_ = w; }

  // Beeps asked for since the renderer last took them.
  void Beep() { ++beeps_; }
  int TakeBeeps() {
    int n = beeps_;
    beeps_ = 0;
    return n;
  }
  int PendingBeeps() const { return beeps_; }

  // Whole screen back to blanks in the default attribute, cursor home,
  // full-screen window.
  void Reset();

 private:
  using Row = std::array<Cell, kScreenColumns>;
  static constexpr std::array<uint8_t, kScreenRows> InOrder() {
    std::array<uint8_t, kScreenRows> order{};
    for (int r = 0; r < kScreenRows; ++r) order[r] = static_cast<uint8_t>(r);
    return order;
  }

  // The rows as a ring: screen row r is rows_[order_[r - 1]].
  std::array<Row, kScreenRows> rows_{};
  std::array<uint8_t, kScreenRows> order_ = InOrder();
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  Window window_;
  int beeps_ = 0;
};

// The local display of the process. Owned by the screen kit (toolkit/crt);
// the renderer reads it. Main line only.
TextScreen& LocalScreen();

}  // namespace platform
