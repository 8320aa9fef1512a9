// How the 80 x 25 screen fits a terminal of any size. A shorter terminal
// drops rows from the top, so the two status rows at the bottom stay in
// view; a narrower one cuts the right side and gives its first row to a
// notice saying so; a larger one shows the screen at the top left.
#pragma once
#include <string>

namespace platform {

struct ScreenFit {
  int firstRow = 1;        // the first screen row shown
  int shownRows = 25;      // screen rows shown, from firstRow down
  int shownColumns = 80;   // screen columns shown, from 1
  int topRow = 1;          // the terminal row that shows firstRow
  bool notice = false;     // terminal row 1 carries the cut-columns notice
  // The terminal row of a screen row (outside 1..rows when not shown).
  int TerminalRow(int screenRow) const { return topRow + screenRow - firstRow; }
  bool Shows(int screenRow, int screenColumn) const {
    return screenRow >= firstRow && screenRow < firstRow + shownRows && screenColumn >= 1 &&
           screenColumn <= shownColumns;
  }
};

ScreenFit FitScreen(int rows, int columns);
// The notice's text, cut to the terminal's width.
std::string CutColumnsNotice(int columns);

}  // namespace platform
