/*
 * Checks the ANSI interpreter by feeding it byte strings and reading the result back from the
 * toolkit's cursor and attribute and from the platform's local screen. A table drives one
 * parameterised test: each row sets a starting attribute, passes its writes in order and compares
 * cursor, colour, text and beeps. Separate tests cover what a table row cannot express, such as
 * rows outside the window or text that wraps. Screen and interpreter state is process-wide, so the
 * fixture resets both around each test.
 */
#include "console/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include <string>
#include <vector>

#include "platform/screen/text_screen.h"
#include "toolkit/crt.h"

namespace console {
namespace {

// The table's expected values depend on this start: from row 5, down 19 gives 24, just past the
// 23-row window, and from column 10, right 71 gives 81, just past column 80.
constexpr int kStartColumn = 10;
constexpr int kStartRow = 5;

struct Case {
  const char* name;
  std::vector<std::string> writes;  // one InterpretText call each
  // Low four bits are the foreground with its bright bit, the high four the background with blink.
  // ESC[1;33;44m turns 0x07 into 0x1E: yellow 6 plus bright 8, on blue 1.
  uint8_t attrBefore;
  // With "2;123456" the column keeps five digits, 12345, and modulo 256 that is 57.
  int column;  // cursor afterwards, window position
  int row;
  uint8_t attrAfter;
  const char* shown;  // text from the start position on the start row
  int beeps = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Every case starts at column 10, row 5 of a window of rows 1 to 23 (the
// status line's rows 24 and 25 lie outside it).
const Case kCases[] = {
    {"plain text", {"AB"}, 0x07, 12, 5, 0x07, "AB"},
    {"controls pass to the screen", {"AB\bC\x07\r\nD"}, 0x07, 2, 6, 0x07, "AC", 1},
    {"bright yellow on blue", {"\x1b[1;33;44m"}, 0x07, 10, 5, 0x1E, ""},
    {"reset", {"\x1b[0m"}, 0x1E, 10, 5, 0x07, ""},
    {"ESC[m is no reset", {"\x1b[m"}, 0x1E, 10, 5, 0x1E, ""},
    {"empty values are skipped", {"\x1b[;;1m"}, 0x07, 10, 5, 0x0F, ""},
    {"value outside the table drops all", {"\x1b[1;99m"}, 0x07, 10, 5, 0x07, ""},
    {"values kept modulo 256", {"\x1b[257m"}, 0x07, 10, 5, 0x0F, ""},
    {"underline", {"\x1b[4m"}, 0x07, 10, 5, 0xF7, ""},
    {"blink", {"\x1b[5m"}, 0x07, 10, 5, 0x87, ""},
    {"reverse", {"\x1b[7m"}, 0x07, 10, 5, 0x70, ""},
    {"conceal takes the old background", {"\x1b[8m"}, 0x1E, 10, 5, 0x19, ""},
    {"conceal after a background change", {"\x1b[42;8m"}, 0x1E, 10, 5, 0x29, ""},
    {"red foreground", {"\x1b[31mX"}, 0x17, 11, 5, 0x14, "X"},
    {"position", {"\x1b[5;80H"}, 0x07, 80, 5, 0x07, ""},
    {"position f", {"\x1b[3;7f"}, 0x07, 7, 3, 0x07, ""},
    {"below the window is ignored", {"\x1b[24;1H"}, 0x07, 10, 5, 0x07, ""},
    {"row only", {"\x1b[;5H"}, 0x07, 1, 5, 0x07, ""},
    {"home", {"\x1b[H"}, 0x07, 1, 1, 0x07, ""},
    {"too many values", {"\x1b[1;2;3H"}, 0x07, 10, 5, 0x07, ""},
    {"not a number", {"\x1b[=5H"}, 0x07, 10, 5, 0x07, ""},
    {"zero is outside", {"\x1b[0;0H"}, 0x07, 10, 5, 0x07, ""},
    {"column cut to five digits", {"\x1b[2;123456H"}, 0x07, 57, 2, 0x07, ""},
    {"row modulo 256", {"\x1b[261;3H"}, 0x07, 3, 5, 0x07, ""},
    {"up", {"\x1b[3A"}, 0x07, 10, 2, 0x07, ""},
    {"up one", {"\x1b[A"}, 0x07, 10, 4, 0x07, ""},
    {"up past the top does nothing", {"\x1b[5A"}, 0x07, 10, 5, 0x07, ""},
    {"down", {"\x1b[2B"}, 0x07, 10, 7, 0x07, ""},
    {"down out of the window", {"\x1b[19B"}, 0x07, 10, 5, 0x07, ""},
    {"right", {"\x1b[5C"}, 0x07, 15, 5, 0x07, ""},
    {"right past the edge does nothing", {"\x1b[71C"}, 0x07, 10, 5, 0x07, ""},
    {"left one", {"\x1b[D"}, 0x07, 9, 5, 0x07, ""},
    {"count 0 does not move", {"\x1b[0C"}, 0x07, 10, 5, 0x07, ""},
    {"move longer than five bytes", {"\x1b[123C"}, 0x07, 10, 5, 0x07, ""},
    {"clear window", {"AB\x1b[2J"}, 0x07, 1, 1, 0x07, "  "},
    {"other J dropped", {"AB\x1b[1J"}, 0x07, 12, 5, 0x07, "AB"},
    {"clear to line end", {"ABC\x1b[2D\x1b[K"}, 0x07, 11, 5, 0x07, "A  "},
    {"other K dropped", {"ABC\x1b[0K"}, 0x07, 13, 5, 0x07, "ABC"},
    {"save and restore", {"\x1b[s", "XY\x1b[u"}, 0x07, 10, 5, 0x07, "XY"},
    {"restore before any save goes home", {"\x1b[u"}, 0x07, 1, 1, 0x07, ""},
    {"modes accepted and ignored", {"\x1b[7l\x1b[=1h\x1b[pZ"}, 0x07, 11, 5, 0x07, "Z"},
    {"question mark ends the sequence", {"\x1b[?7h"}, 0x07, 13, 5, 0x07, "?7h"},
    {"ESC inside a sequence starts anew", {"\x1b[12\x1b[3C"}, 0x07, 13, 5, 0x07, ""},
    {"ESC ESC", {"\x1b\x1b[2C"}, 0x07, 12, 5, 0x07, ""},
    {"ESC then other byte", {"\x1bx"}, 0x07, 11, 5, 0x07, "x"},
    {"split SGR", {"\x1b[1;3", "3m"}, 0x07, 10, 5, 0x0E, ""},
    {"split after ESC", {"\x1b", "[2C"}, 0x07, 12, 5, 0x07, ""},
    {"split in pieces", {"\x1b[", "5", ";8", "0H"}, 0x07, 80, 5, 0x07, ""},
    {"sequence too long loses its final",
     {"\x1b[" + std::string(300, '0') + "mZ"}, 0x1E, 11, 5, 0x1E, "Z"},
};

class AnsiInterpreterTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    toolkit::ResetCrtForTest();
    ResetInterpreterForTest();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs on an
    // interpreter that did not open.
    ASSERT_TRUE(OpenInterpreter());
  }
  void TearDown() override {
    ResetInterpreterForTest();
    toolkit::ResetCrtForTest();
  }
};

TEST_P(AnsiInterpreterTest, BytesInScreenOut) {
  const Case& c = GetParam();
  toolkit::SetWindow(1, 1, 80, 23);
  toolkit::MoveCursor(kStartColumn, kStartRow);
  toolkit::SetCurrentAttr(c.attrBefore);
  // Nothing is reset between the writes, so a sequence begun in one string can finish in the next.
  for (const std::string& w : c.writes) InterpretText(w);

  EXPECT_EQ(toolkit::CursorColumn(), c.column);
  EXPECT_EQ(toolkit::CursorRow(), c.row);
  EXPECT_EQ(toolkit::CurrentAttr(), c.attrAfter);
  const std::string shown = c.shown;
  // One character more than the expected text is compared and must be blank, so a leaked sequence
  // byte right after it fails the case. Screen and window rows agree here only because the window
  // starts at 1,1.
  EXPECT_EQ(platform::LocalScreen().RowText(kStartRow).substr(kStartColumn - 1, shown.size() + 1), shown + " ");
  EXPECT_EQ(platform::LocalScreen().PendingBeeps(), c.beeps);
  // Each table row must therefore end with its last sequence finished or dropped; a row that stops
  // in mid-sequence fails here.
  EXPECT_TRUE(Interpreter().EscBuffer.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, AnsiInterpreterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& test) {
                           std::string name;
                           for (char ch : std::string(test.param.name)) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them unique, so two case names must not differ in
                             // punctuation alone. The cast matters because isalnum is undefined
                             // for negative char values.
                             name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
                           }
                           return name;
                         });

// Borrows the set-up and tear-down for tests without a table row; they run without a parameter, so
// GetParam must not be called in them.
class AnsiInterpreterScreenTest : public AnsiInterpreterTest {};

TEST_F(AnsiInterpreterScreenTest, StatusRowsBelowTheWindowStayIntact) {
  toolkit::PutText("STATUS", 24, 1, 0x70);
  toolkit::SetWindow(1, 1, 80, 23);
  // The moves to rows 24 and 25 and the move down by 30 are ignored. Y lands on row 23, the line
  // feed scrolls it to row 22, and ESC[K then clears row 23, where the cursor stayed.
  InterpretText("\x1b[24;1HX\x1b[30B\x1b[23;1HY\r\n\x1b[25;1H\x1b[K");
  EXPECT_EQ(platform::LocalScreen().RowText(24).substr(0, 6), "STATUS");
  EXPECT_EQ(platform::LocalScreen().RowText(22).substr(0, 1), "Y");  // scrolled within the window
  EXPECT_EQ(toolkit::CursorRow(), 23);
}

// A sequence that straddles the 128-byte output buffer still takes effect,
// and none of its bytes show.
TEST_F(AnsiInterpreterScreenTest, SequenceAcrossTheOutputBuffer) {
  // The 126 letters plus ESC and '[' fill the 128 bytes exactly, leaving "1mb" for the next round.
  // On 80 columns the letters wrap, 80 on row 1 and 46 on row 2, so b falls in column 47.
  InterpretText(std::string(126, 'a') + "\x1b[1mb");
  EXPECT_EQ(platform::LocalScreen().CharAt(2, 47), 'b');
  EXPECT_EQ(platform::LocalScreen().AttrAt(2, 47), 0x0F);
  EXPECT_EQ(platform::LocalScreen().AttrAt(2, 46), 0x07);
  EXPECT_EQ(platform::LocalScreen().RowText(2).substr(47, 1), " ");
}

TEST_F(AnsiInterpreterScreenTest, RestoreReturnsToTheAbsolutePosition) {
  toolkit::SetWindow(1, 1, 80, 23);
  // The position is saved at column 30 before "abc" is written, so after the trip home the star
  // overwrites the 'a' and leaves "bc".
  InterpretText("\x1b[20;30H\x1b[sabc\x1b[H\x1b[u*");
  EXPECT_EQ(platform::LocalScreen().RowText(20).substr(29, 3), "*bc");
}

}  // namespace
}  // namespace console
