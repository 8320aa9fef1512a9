/*
 * Works out which part of the screen a terminal can show, and words the notice for one too narrow.
 */
#include "platform/screen/screen_fit.h"

#include <algorithm>

#include "platform/screen/text_screen.h"

namespace platform {

ScreenFit FitScreen(int rows, int columns) {
  ScreenFit fit;
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  // A lone row goes to the screen, not the notice.
  fit.notice = columns < kScreenColumns && rows > 1;
  fit.topRow = fit.notice ? 2 : 1;
  fit.shownRows = std::min(kScreenRows, rows - (fit.notice ? 1 : 0));
  // With 24 rows and 60 columns, 23 rows remain: screen rows 3 to 25 on terminal rows 2 to 24.
  fit.firstRow = kScreenRows - fit.shownRows + 1;
  fit.shownColumns = std::min(kScreenColumns, columns);
  return fit;
}

std::string CutColumnsNotice(int columns) {
  std::string text = "Screen cut: " + std::to_string(std::max(columns, 0)) + " of " +
                     std::to_string(kScreenColumns) + " columns shown";
  if (columns < static_cast<int>(text.size())) text.resize(static_cast<size_t>(std::max(columns, 0)));
  return text;
}

}  // namespace platform
