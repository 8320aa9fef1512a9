#include "platform/screen/terminal.h"
#include "platform/screen/screen_fit.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Terminal output with every CSI sequence taken out.
std::string WithoutSequences(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && (out[i] < 0x40 || out[i] > 0x7E)) ++i;  // to the final byte
    } else {
      text += out[i];
    }
  }
  return text;
}

int Count(const std::string& s, const std::string& part) {
  int n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

TEST(AttrSgr, SixteenPcColoursAndBlink) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x07, "\x1b[0;37;40m"},  // light grey on black
      {0x1E, "\x1b[0;93;44m"},  // yellow (bright brown) on blue
      {0x4F, "\x1b[0;97;41m"},  // white on red
      {0x30, "\x1b[0;30;46m"},  // black on cyan
      {0x65, "\x1b[0;35;43m"},  // magenta on brown
      {0x09, "\x1b[0;94;40m"},  // light blue
      {0xF0, "\x1b[0;5;30;47m"},  // blinking black on grey
      {0x9E, "\x1b[0;5;93;44m"},  // blinking yellow on blue: the background stays dark
  };
  for (auto [attr, sgr] : cases) EXPECT_EQ(AttrSgr(attr), sgr) << std::hex << int(attr);
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override { screen_.Reset(); }
  TextScreen screen_;
  ScreenRenderer renderer_;
};

TEST_F(RendererTest, FirstFrameClearsAndDrawsEveryCell) {
  screen_.Set(1, 1, {'H', 0x1E});
  std::string out = renderer_.Render(screen_, 25, 80, true);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  std::string text = WithoutSequences(out);
  EXPECT_EQ(text.size(), 2000u);
  EXPECT_EQ(text[0], 'H');
  EXPECT_EQ(renderer_.Render(screen_, 25, 80, true), "");  // nothing changed
}

TEST_F(RendererTest, SmallChangeDrawsOnlyTheChangedCells) {
  renderer_.Render(screen_, 25, 80, true);
  screen_.Set(3, 5, {'X', 0x1E});
  screen_.Set(3, 6, {'Y', 0x1E});
  screen_.Set(10, 1, {'Z', 0x07});
  screen_.SetCursor(7, 3);
  EXPECT_EQ(renderer_.Render(screen_, 25, 80, true),
            "\x1b[?25l"
            "\x1b[3;5H\x1b[0;93;44mXY"
            "\x1b[10;1H\x1b[0;37;40mZ"
            "\x1b[3;7H\x1b[?25h");
  screen_.SetCursor(8, 3);  // a cursor move alone
  EXPECT_EQ(renderer_.Render(screen_, 25, 80, true), "\x1b[3;8H\x1b[?25h");
}

// The blink bit turns the terminal's blink on for its cells only.
TEST_F(RendererTest, BlinkingCellsBlinkAndTheNextDoNot) {
  renderer_.Render(screen_, 25, 80, true);
  screen_.Set(2, 1, {'!', 0x9E});
  screen_.Set(2, 2, {'.', 0x1E});
  EXPECT_EQ(renderer_.Render(screen_, 25, 80, true),
            "\x1b[?25l\x1b[2;1H\x1b[0;5;93;44m!\x1b[0;93;44m.\x1b[1;1H\x1b[?25h");
}

TEST_F(RendererTest, ControlBytesAreDrawnAsGlyphs) {
  renderer_.Render(screen_, 25, 80, true);
  const std::string hostile = "\x1b[2J\x1b]0;owned\a\r\n\x9b\x07";
  for (size_t i = 0; i < hostile.size(); ++i) {
    screen_.Set(5, static_cast<int>(i + 1), {static_cast<uint8_t>(hostile[i]), 0x07});
  }
  screen_.Set(6, 1, {0x01, 0x07});
  screen_.Set(6, 2, {0xB0, 0x07});
  screen_.Set(6, 3, {0x00, 0x07});
  std::string text = WithoutSequences(renderer_.Render(screen_, 25, 80, true));
  for (char c : text) EXPECT_FALSE(static_cast<uint8_t>(c) < 0x20 || c == 0x7F) << int(c);
  EXPECT_NE(text.find("\u2190[2J"), std::string::npos);  // ESC is an arrow
  EXPECT_NE(text.find("\u263a\u2591 "), std::string::npos);  // face, shade, blank
}

TEST(FitScreen, StatusRowsStayInViewAndANarrowTerminalSaysItIsCut) {
  struct Case {
    int rows, columns;
    int firstRow, shownRows, shownColumns, topRow;
    bool notice;
  } cases[] = {
      {25, 80, 1, 25, 80, 1, false},
      {24, 80, 2, 24, 80, 1, false},   // the top row goes, row 25 stays
      {10, 40, 17, 9, 40, 2, true},    // notice, then rows 17..25
      {50, 132, 1, 25, 80, 1, false},  // top left, the rest blank
      {1, 20, 25, 1, 20, 1, false},    // no room for the notice
  };
  for (const Case& c : cases) {
    ScreenFit fit = FitScreen(c.rows, c.columns);
    EXPECT_EQ(fit.firstRow, c.firstRow) << c.rows << "x" << c.columns;
    EXPECT_EQ(fit.shownRows, c.shownRows) << c.rows << "x" << c.columns;
    EXPECT_EQ(fit.shownColumns, c.shownColumns) << c.rows << "x" << c.columns;
    EXPECT_EQ(fit.topRow, c.topRow) << c.rows << "x" << c.columns;
    EXPECT_EQ(fit.notice, c.notice) << c.rows << "x" << c.columns;
  }
  EXPECT_EQ(CutColumnsNotice(60), "Screen cut: 60 of 80 columns shown");
  EXPECT_EQ(CutColumnsNotice(10), "Screen cut");
}

TEST_F(RendererTest, ShortTerminalDropsRowsFromTheTop) {
  screen_.Set(1, 1, {'T', 0x07});
  screen_.Set(25, 1, {'S', 0x07});
  screen_.SetCursor(5, 25);
  std::string out = renderer_.Render(screen_, 24, 80, true);
  EXPECT_EQ(WithoutSequences(out).size(), 24u * 80u);
  EXPECT_EQ(Count(out, "T"), 0);
  EXPECT_NE(out.find("\x1b[24;1HS"), std::string::npos);
  EXPECT_NE(out.find("\x1b[24;5H\x1b[?25h"), std::string::npos);  // cursor on row 25
  screen_.SetCursor(5, 1);  // on the row not shown: hidden
  EXPECT_EQ(renderer_.Render(screen_, 24, 80, true), "\x1b[?25l");
}

TEST_F(RendererTest, NarrowTerminalCutsTheRightSideUnderANotice) {
  screen_.SetCursor(30, 20);
  std::string first = renderer_.Render(screen_, 10, 40, true);
  EXPECT_EQ(WithoutSequences(first), "Screen cut: 40 of 80 columns shown" + std::string(9 * 40, ' '));
  EXPECT_NE(first.find("\x1b[5;30H\x1b[?25h"), std::string::npos);  // row 20 on terminal row 5
  screen_.Set(20, 70, {'Q', 0x07});
  screen_.Set(25, 40, {'E', 0x07});
  std::string out = renderer_.Render(screen_, 10, 40, true);
  EXPECT_EQ(WithoutSequences(out), "E");
  EXPECT_NE(out.find("\x1b[10;40H"), std::string::npos);
  // A larger terminal: a new size redraws the top-left 80 x 25.
  std::string bigger = renderer_.Render(screen_, 50, 132, true);
  EXPECT_EQ(bigger.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(WithoutSequences(bigger).size(), 2000u);
}

TEST_F(RendererTest, BeepsOnlyWithABell) {
  renderer_.Render(screen_, 25, 80, true);
  screen_.Beep();
  screen_.Beep();
  EXPECT_EQ(Count(renderer_.Render(screen_, 25, 80, true), "\a"), 1);
  screen_.Beep();
  EXPECT_EQ(Count(renderer_.Render(screen_, 25, 80, false), "\a"), 0);
  EXPECT_EQ(screen_.PendingBeeps(), 0);
}

}  // namespace
}  // namespace platform
