/*
 * Checks the two status rows, 24 and 25 of the text screen, by their text, attributes and time
 * left. The fixture installs a fake clock and a heap of its own and fills one node record and one
 * caller, which the tests alter before they draw. Draw passes the record on as bytes; the tests
 * then read the screen back through Row, Cells and Attr, or ask TimeLeft. The status line is
 * process-wide state, so a test that makes a second one calls ResetStatusLineForTest first.
 */
#include "host/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/node_record.h"
#include "platform/process/clock.h"
#include "platform/process/heap.h"
#include "platform/screen/text_screen.h"
#include "toolkit/crt.h"
#include "toolkit/dates.h"

namespace host {
namespace {

// Now: 22 December 2026, 12:00:00, unless a test moves the clock.
constexpr platform::DosDateTime kNoon = {2026, 12, 22, 12, 0, 0, 0};

class StatusLineTest : public ::testing::Test {
 protected:
  StatusLineTest() : clock_(kNoon) {
    // The clock goes in first, because EndIn further down works from the current time.
    platform::SetClock(&clock_);
    platform::SetProgramHeap(&heap_);
    ResetStatusLineForTest();
    platform::LocalScreen().Reset();
    toolkit::SetWindow(1, 1, 80, 25);

    node_.Node = 3;
    node_.BaudIndex = 4;
    EndIn(10 * 60);
    caller_.UserName = "John Smith";
    caller_.NameLine = "Sampletown, ST";
    caller_.Phone = "555-0100";
    // By the test's date the 1961 birthday has passed, so the age shown is 2026 - 1961 = 65.
    caller_.BirthDate = toolkit::DateToDayNumber(1961, 4, 12);
    caller_.MemberSince = toolkit::DateToDayNumber(1994, 11, 3);
    caller_.SecurityLevel = 100;
  }
  ~StatusLineTest() override {
    // The status line is reset while a heap and a clock are still set. Both pointers are then
    // cleared, since they would otherwise outlive the fixture's members.
    ResetStatusLineForTest();
    platform::SetProgramHeap(nullptr);
    platform::SetClock(nullptr);
  }

  // End of time `seconds` after now (whole days carried into the date).
  void EndIn(int64_t seconds) {
    int64_t total = toolkit::SecondsNow() + seconds;
    // Rounds down for negative totals too, so the seconds stay within 0 to 86399. A total of -5
    // gives day -(86404 / 86400) = -1 and second 86395; plain division would give day 0 and a
    // negative second.
    int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    node_.EndOfTimeDate = static_cast<int32_t>(toolkit::TodayNumber() + days);
    node_.EndOfTimeSeconds = static_cast<uint32_t>(total - days * 86400);
  }

  // Returns null, with nothing drawn, when StatusLineCreate does. The line belongs to the status
  // line's own state, so tests do not free it.
  StatusLine* Draw(StatusCallInfo call = {false, false}) {
    uint8_t bytes[kNodeRecordSize] = {};
    EncodeNodeRecord(node_, bytes);
    StatusLine* line = StatusLineCreate(bytes, caller_, call);
    if (line) StatusLineDraw(*line);
    return line;
  }

  static std::string Row(int row) { return platform::LocalScreen().RowText(row); }
  // Columns `from` to `to` of a row.
  static std::string Cells(int row, int from, int to) {
    // Columns count from 1 and both ends are included: 75 to 78 becomes substr(74, 4).
    return Row(row).substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
  }
  static uint8_t Attr(int row, int column) { return platform::LocalScreen().AttrAt(row, column); }

  platform::FakeClock clock_;
  platform::Heap heap_{64 * 1024};
  NodeRecord node_;
  StatusCaller caller_;
};

TEST_F(StatusLineTest, BothRowsWithTheirAttributes) {
  node_.Lptr = node_.Page = node_.Bell = node_.Kybd = node_.DosNext = 1;
  ASSERT_NE(Draw({false, true}), nullptr);
  EXPECT_EQ(Row(24),
            "John Smith Sampletown, ST           Baud:9600-MNP Lptr Page Bell Kybd  DOS-Next ");
  EXPECT_EQ(Row(25),
            "Phone:555-0100      Age:65  Node:3   Sec:100      Since:11-94   Time Left:10    ");
  struct Expect {
    int row, column;
    uint8_t attr;
  };
  // Labels and toggles have 70h and values 71h; the MNP suffix, which starts at column 46 here,
  // has 76h.
  for (const Expect& e : std::vector<Expect>{{24, 1, 0x71}, {24, 37, 0x70}, {24, 42, 0x71},
                                             {24, 46, 0x76}, {24, 51, 0x70}, {24, 72, 0x70},
                                             {25, 1, 0x70}, {25, 7, 0x71}, {25, 25, 0x71},
                                             {25, 34, 0x71}, {25, 42, 0x71}, {25, 57, 0x71},
                                             {25, 75, 0x71}, {25, 65, 0x70}})
    EXPECT_EQ(Attr(e.row, e.column), e.attr) << e.row << "," << e.column;
  // The window keeps the status rows out of the console's way.
  EXPECT_EQ(platform::LocalScreen().GetWindow().y2, kLastWindowRow);
}

TEST_F(StatusLineTest, SpeedField) {
  struct Case {
    bool local, mnp;
    int8_t baudIndex;
    std::string cells;  // columns 42 to 50
  };
  // The suffix starts after the width of the indexed speed, even where "Local" is shown instead.
  // Index 4 is four characters wide, so "Local" keeps four letters before "-MNP"; index 0 leaves
  // it three. An index outside the table, on either side, shows "?".
  const std::vector<Case> cases = {
      {false, false, 4, "9600     "}, {false, true, 4, "9600-MNP "}, {true, false, 4, "Local    "},
      {true, true, 4, "Loca-MNP "},   {true, true, 0, "Loc-MNP  "},  {false, false, 7, "65535    "},
      {false, true, 6, "38400-MNP"},  {false, false, 8, "?        "}, {false, true, -1, "?-MNP    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.baudIndex) + (c.local ? " local" : "") + (c.mnp ? " mnp" : ""));
    ResetStatusLineForTest();
    platform::LocalScreen().Reset();
    node_.BaudIndex = c.baudIndex;
    ASSERT_NE(Draw({c.local, c.mnp}), nullptr);
    EXPECT_EQ(Cells(24, 42, 50), c.cells);
    EXPECT_EQ(Cells(24, 51, 80), std::string(30, ' ')) << "toggles off: the template's blanks";
  }
}

TEST_F(StatusLineTest, TextsCutToTheirFields) {
  caller_.UserName = std::string(30, 'N');
  caller_.NameLine = "0123456789";
  // Twenty-five characters for a field of fourteen, columns 7 to 20; "Age:" follows at 21 without
  // a gap.
  caller_.Phone = "+44 20 7946 0958 ext 1234";
  ASSERT_NE(Draw(), nullptr);
  // 37 characters: the last four of the second text are cut; the 37th
  // stands where the template has the B of "Baud:".
  EXPECT_EQ(Cells(24, 1, 41), std::string(30, 'N') + " 012345aud:");
  EXPECT_EQ(Cells(25, 1, 24), "Phone:+44 20 7946 09Age:");
}

TEST_F(StatusLineTest, DatesOutsideTheCalendarShowBlanks) {
  // Day numbers on both sides of the calendar's range. The labels and the dash of "Since:" belong
  // to the template and stay; only the figures are blank.
  for (toolkit::DayNumber bad : {-1, -400000, 2000000000}) {
    SCOPED_TRACE(bad);
    ResetStatusLineForTest();
    platform::LocalScreen().Reset();
    caller_.BirthDate = bad;
    caller_.MemberSince = bad;
    ASSERT_NE(Draw(), nullptr);
    EXPECT_EQ(Cells(25, 21, 28), "Age:    ");
    EXPECT_EQ(Cells(25, 51, 64), "Since:  -     ");
  }
}

TEST_F(StatusLineTest, TimeLeftCountsWholeDays) {
  EXPECT_EQ(TimeLeft(), -1) << "no status line yet";
  struct Case {
    int64_t endIn;      // seconds from now
    int32_t timeLeft;
    std::string shown;  // columns 75 to 78
  };
  // TimeLeft is in seconds and keeps its sign, while the screen shows whole minutes without one:
  // -125 shows 2, and 172830 shows 2880. Thirty days would be 43200 minutes, so the four-column
  // field stops at 9999.
  const std::vector<Case> cases = {
      {600, 600, "10  "},           {59, 59, "0   "},          {-5, -5, "0   "},
      {-125, -125, "2   "},         {86400, 86400, "1440"},    {2 * 86400 + 30, 172830, "2880"},
      {30 * 86400, 2592000, "9999"}, {0, 0, "0   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endIn);
    ResetStatusLineForTest();
    // Must come before Draw, which encodes the end of time into the bytes the status line is made
    // from.
    EndIn(c.endIn);
    ASSERT_NE(Draw(), nullptr);
    EXPECT_EQ(TimeLeft(), c.timeLeft);
    EXPECT_EQ(Cells(25, 75, 78), c.shown);
  }
}

TEST_F(StatusLineTest, TimeLeftAcrossMidnightAndFarOff) {
  clock_.Set({2026, 12, 22, 23, 50, 0, 0});
  // 85800 + 1800 = 87600 seconds, which EndIn carries into day 1, second 1200.
  EndIn(30 * 60);  // 00:20 on the next day
  ASSERT_NE(Draw(), nullptr);
  EXPECT_EQ(TimeLeft(), 1800);

  ResetStatusLineForTest();
  // This many days in seconds is far beyond 32 bits. TimeLeft stops at the limit of its type
  // instead of wrapping, and likewise at the lower limit below.
  node_.EndOfTimeDate = INT32_MAX;  // a damaged record
  ASSERT_NE(Draw(), nullptr);
  EXPECT_EQ(TimeLeft(), INT32_MAX);
  EXPECT_EQ(Cells(25, 75, 78), "9999");
  ResetStatusLineForTest();
  node_.EndOfTimeDate = INT32_MIN;
  ASSERT_NE(Draw(), nullptr);
  EXPECT_EQ(TimeLeft(), INT32_MIN);
}

TEST_F(StatusLineTest, RefreshRedrawsOnlyTheTimeLeft) {
  StatusLine* line = Draw();
  ASSERT_NE(line, nullptr);

  // A marker in the phone field: drawing the whole row again would put the "5" of the number back
  // over it.
  platform::LocalScreen().Set(25, 7, {'X', 0x07});
  clock_.AdvanceSeconds(3 * 60);
  StatusRefresh();
  EXPECT_EQ(Cells(25, 75, 78), "7   ");
  EXPECT_EQ(platform::LocalScreen().CharAt(25, 7), 'X') << "only the time-left field is drawn";

  // Before the line is drawn, the refresh draws nothing.
  ResetStatusLineForTest();
  platform::LocalScreen().Reset();
  uint8_t bytes[kNodeRecordSize] = {};
  EncodeNodeRecord(node_, bytes);
  ASSERT_NE(StatusLineCreate(bytes, caller_, {}), nullptr);
  StatusRefresh();
  EXPECT_EQ(Row(25), std::string(80, ' '));
}

TEST_F(StatusLineTest, NoHeapForTheCopies) {
  // Too small for the copies the status line keeps. Creation then returns null, and TimeLeft
  // answers as if no line had been asked for.
  platform::Heap tiny(256);
  platform::SetProgramHeap(&tiny);
  EXPECT_EQ(Draw(), nullptr);
  EXPECT_EQ(TimeLeft(), -1);
}

}  // namespace
}  // namespace host
