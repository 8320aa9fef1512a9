/*
 * Drives the screen and keyboard calls and reads the results back from the cells, attributes and
 * cursor of LocalScreen(). The CrtTest fixture builds a fresh TestMachine around each test and
 * registers ResetCrtForTest and the wait hook with it. Keys are injected as raw bytes, a fake
 * clock advanced by a wait hook stands in for time, and a small DOS stub supplies file attributes.
 * A halt shows up here as a HaltedForTest exception, so the screen can still be examined after it.
 * Tests that install a clock or DOS object of their own put the previous one back before that
 * local object goes away.
 */
#include "toolkit/crt.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/process/clock.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/dos/fake_dos.h"
#include "platform/screen/keyboard.h"
#include "platform/testing/test_machine.h"
#include "platform/screen/text_screen.h"

namespace toolkit {
namespace {

using platform::LocalScreen;

std::string Row(int row) { return LocalScreen().RowText(row); }
// The row's text without trailing blanks.
std::string Trimmed(int row) {
  std::string t = Row(row);
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
  // is erased and "" comes back.
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

class CrtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TestMachine& m = machine_.emplace();
    m.AddReset(ResetCrtForTest);
    // The tests set wait hooks of their own; none is left behind.
    m.Replace<platform::WaitHook>(platform::SetWaitHookForTest, nullptr);
  }
  void TearDown() override { machine_.reset(); }

 private:
  // Optional so that the machine is built in SetUp and destroyed in TearDown, not with the fixture
  // object.
  std::optional<platform::TestMachine> machine_;
};

TEST_F(CrtTest, CursorIsWindowRelative) {
  SetWindow(10, 5, 40, 10);
  EXPECT_EQ(CursorColumn(), 1);  // a new window puts the cursor top-left
  EXPECT_EQ(CursorRow(), 1);
  // CursorPosAbs packs the screen column into the low byte and the row into the high byte.
  EXPECT_EQ(CursorPosAbs(), 10 | (5 << 8));

  MoveCursor(3, 2);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 2);
  // Window position 3,2 becomes screen column 10 + 3 - 1 = 12 and row 5 + 2 - 1 = 6.
  EXPECT_EQ(CursorPosAbs(), 12 | (6 << 8));

  for (auto [c, r] : {std::pair{0, 1}, {1, 0}, {32, 1}, {1, 7}}) {
    MoveCursor(c, r);  // outside the 31 x 6 window: ignored
    EXPECT_EQ(CursorPosAbs(), 12 | (6 << 8)) << c << "," << r;
  }
  MoveCursor(31, 6);
  EXPECT_EQ(CursorPosAbs(), 40 | (10 << 8));

  MoveCursorAbs(1, 24);  // no bounds test: outside the window too
  EXPECT_EQ(CursorPosAbs(), 1 | (24 << 8));
  // The window-relative getters do not clamp: 1 - 10 + 1 = -8, and the row is 24 - 5 + 1 = 20.
  EXPECT_EQ(CursorColumn(), -8);
  EXPECT_EQ(CursorRow(), 20);
}

TEST_F(CrtTest, InvalidWindowIsIgnored) {
  SetWindow(1, 1, 80, 23);
  MoveCursor(5, 5);
  // One broken rule per entry: left edge, top edge, right edge, bottom edge, crossed columns,
  // crossed rows. An accepted window would move the cursor to its corner, so a cursor still at 5,5
  // shows that all were refused.
  const int bad[][4] = {{0, 1, 80, 23}, {1, 0, 80, 23}, {1, 1, 81, 23},
                        {1, 1, 80, 26}, {20, 1, 10, 23}, {1, 20, 80, 10}};
  for (auto& w : bad) SetWindow(w[0], w[1], w[2], w[3]);
  EXPECT_EQ(CursorPosAbs(), 5 | (5 << 8));
  MoveCursor(1, 23);
  EXPECT_EQ(CursorRow(), 23);
  MoveCursor(1, 24);
  EXPECT_EQ(CursorRow(), 23);  // the window still ends at row 23
}

TEST_F(CrtTest, ScrollingInsideTheWindowLeavesStatusRowsIntact) {
  PutText("status row 24", 24, 1, 0x70);
  PutText("status row 25", 25, 1, 0x71);
  SetWindow(1, 1, 80, 23);
  SetCurrentAttr(0x1E);
  for (int i = 1; i <= 30; ++i) ScreenOut("line " + std::to_string(i) + "\r\n");
  // 30 lines and a final line end in 23 rows: lines 9..30, then the blank row.
  EXPECT_EQ(Trimmed(1), "line 9");
  EXPECT_EQ(Trimmed(22), "line 30");
  EXPECT_EQ(Trimmed(23), "");
  EXPECT_EQ(LocalScreen().AttrAt(23, 1), 0x1E);  // scrolled-in row in CurrentAttr
  EXPECT_EQ(Trimmed(24), "status row 24");
  EXPECT_EQ(Trimmed(25), "status row 25");
  EXPECT_EQ(LocalScreen().AttrAt(24, 1), 0x70);
  EXPECT_EQ(CursorPosAbs(), 1 | (23 << 8));
}

TEST_F(CrtTest, WrapAtTheWindowsRightEdgeScrollsOnlyTheWindow) {
  // Filling the screen with '#' makes any cell changed outside the window visible.
  for (int r = 1; r <= 25; ++r) PutText(std::string(80, '#'), r, 1, 0x07);
  SetWindow(11, 3, 20, 5);
  ClearWindow();
  // The wrap happens as soon as the edge cell is written, not when the next byte arrives: the '3'
  // in the window's last cell already scrolls, and "45" lands on the blank row.
  ScreenOut("abcdefghij" "klmnopqrst" "uvwxyz0123" "45");
  // Four window rows' worth in a three-row window: one scroll.
  EXPECT_EQ(Row(3).substr(10, 10), "klmnopqrst");
  EXPECT_EQ(Row(4).substr(10, 10), "uvwxyz0123");
  EXPECT_EQ(Row(5).substr(10, 10), "45        ");
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 3);
  // Outside the window nothing moved.
  EXPECT_EQ(Row(2), std::string(80, '#'));
  EXPECT_EQ(Row(6), std::string(80, '#'));
  EXPECT_EQ(Row(3).substr(0, 10), std::string(10, '#'));
  EXPECT_EQ(Row(3).substr(20), std::string(60, '#'));
}

TEST_F(CrtTest, ControlBytes) {
  SetWindow(5, 1, 30, 10);
  // After "ab" the cursor is at screen column 7; two backspaces bring it to 5 and the other two do
  // nothing. BS erases nothing, so X replaces only the a.
  ScreenOut("ab\b\b\b\bX");  // BS stops at the window's left edge
  EXPECT_EQ(Row(1).substr(4, 2), "Xb");
  ScreenOut("yz\rQ");
  EXPECT_EQ(Row(1).substr(4, 3), "Qyz");
  ScreenOut("\n");  // LF: down a row, same column
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 2);
  ScreenOut("\a\a");
  EXPECT_EQ(LocalScreen().PendingBeeps(), 2);
  EXPECT_EQ(CursorColumn(), 2);  // BEL is not shown
  // The explicit length keeps the final zero byte, which would otherwise end the string.
  ScreenOut(std::string("\x1b\x01\x00", 3));  // other control bytes are shown
  EXPECT_EQ(LocalScreen().CharAt(2, 6), 0x1B);
  EXPECT_EQ(LocalScreen().CharAt(2, 7), 0x01);
  EXPECT_EQ(LocalScreen().CharAt(2, 8), 0x00);
}

TEST_F(CrtTest, ClearingUsesCurrentAttr) {
  for (int r = 1; r <= 25; ++r) PutText(std::string(80, '#'), r, 1, 0x07);
  SetWindow(1, 1, 40, 23);
  SetCurrentAttr(0x4F);
  MoveCursor(30, 2);
  ClearToLineEnd();
  EXPECT_EQ(Row(2).substr(0, 29), std::string(29, '#'));
  EXPECT_EQ(Row(2).substr(29, 11), std::string(11, ' '));  // to the window's edge
  EXPECT_EQ(Row(2).substr(40), std::string(40, '#'));
  EXPECT_EQ(LocalScreen().AttrAt(2, 30), 0x4F);
  EXPECT_EQ(CursorColumn(), 30);  // the cursor stays

  MoveCursor(10, 10);
  ClearWindow();
  EXPECT_EQ(Row(23).substr(0, 40), std::string(40, ' '));
  EXPECT_EQ(Row(23).substr(40), std::string(40, '#'));
  EXPECT_EQ(Row(24), std::string(80, '#'));
  EXPECT_EQ(LocalScreen().AttrAt(1, 1), 0x4F);
  EXPECT_EQ(CursorPosAbs(), 1 | (1 << 8));
}

TEST_F(CrtTest, PutTextWritesBytesAsTheyAre) {
  MoveCursor(7, 3);
  SetCurrentAttr(0x1F);
  PutText("a\r\n\x1b[2J", 24, 1, 0x70);
  EXPECT_EQ(Row(24).substr(0, 8), "a\r\n\x1b[2J ");
  EXPECT_EQ(LocalScreen().AttrAt(24, 4), 0x70);
  PutText("0123456789", 24, 75, 0x71);  // runs on into the next row
  EXPECT_EQ(Row(24).substr(74), "012345");
  EXPECT_EQ(Row(25).substr(0, 5), "6789 ");
  PutText("0123456789", 25, 75, 0x71);  // ends at the last cell
  EXPECT_EQ(Row(25).substr(74), "012345");
  EXPECT_EQ(Row(1).substr(0, 4), std::string(4, ' '));
  PutText("xyz", 26, 1, 0x71);  // off the screen: nothing
  EXPECT_EQ(CursorPosAbs(), 7 | (3 << 8));
  EXPECT_EQ(CurrentAttr(), 0x1F);
}

TEST_F(CrtTest, PutCodedTextSelectsPaletteEntries) {
  const Palette palette = {0x70, 0x71, 0x74, 0x7E};
  // A code selects its palette entry, and the same code again returns to entry 0. Here b is drawn
  // with entry 1, c with 0, d with 2, e with 3 (straight from 2) and f with 0. The literals are
  // split because a hex escape would swallow a following letter such as b as another digit.
  PutCodedText("a\x01" "b\x01" "c\x02" "d\x03" "e\x03" "f", 1, 1, palette);
  EXPECT_EQ(Row(1).substr(0, 7), "abcdef ");  // codes are not shown
  const uint8_t attrs[] = {0x70, 0x71, 0x70, 0x74, 0x7E, 0x70};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(LocalScreen().AttrAt(1, c + 1), attrs[c]) << c;
  EXPECT_EQ(VisibleLength("a\x01" "b\x01" "c\x02" "d\x03" "e\x03" "f"), 6);
  // Byte 0 is not above 3 either, so only \x04 and the space count.
  EXPECT_EQ(VisibleLength(std::string("\x00\x04 ", 3)), 2);
}

TEST_F(CrtTest, ExtendedKeysComeAsZeroThenScanCode) {
  EXPECT_FALSE(LocalKeyWaiting());
  // The three bytes of the cursor-up sequence arrive as one extended key, read as 0 and then 72.
  platform::InjectLocalKeyBytes("x\x1b[A\r");
  EXPECT_TRUE(LocalKeyWaiting());
  EXPECT_EQ(ReadLocalKey(), 'x');
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_TRUE(LocalKeyWaiting());  // the second half waits
  EXPECT_EQ(ReadLocalKey(), 72);
  EXPECT_EQ(ReadLocalKey(), 13);
  EXPECT_FALSE(LocalKeyWaiting());
}

int g_waits = 0;
// Injects the key during the third wait, so ReadLocalKey has to go round its loop and poll again
// after each wait to find it.
bool KeyArrivesOnThirdWait(int) {
  if (++g_waits == 3) platform::InjectLocalKeyBytes("k");
  return true;
}

TEST_F(CrtTest, ReadLocalKeyBlocksThroughTheEventWait) {
  g_waits = 0;
  platform::SetWaitHookForTest(KeyArrivesOnThirdWait);
  EXPECT_EQ(ReadLocalKey(), 'k');
  EXPECT_EQ(g_waits, 3);
}

// The hook receives only the time-out, so the test's clock reaches it through this pointer, which
// must be set before the hook runs.
platform::FakeClock* g_clock = nullptr;
bool AdvanceClock(int timeoutMs) {
  ++g_waits;
  // Capping the step at 300 ms imitates waits that end early, so Pause must work out the remaining
  // time again: 1000 ms takes steps of 300, 300, 300 and 100, four waits.
  g_clock->AdvanceMs(static_cast<uint64_t>(timeoutMs > 300 ? 300 : timeoutMs));
  return false;
}

TEST_F(CrtTest, PauseWaitsUntilTheClockPassesTheDeadline) {
  platform::FakeClock clock;
  g_clock = &clock;
  platform::Clock* previous = platform::SetClock(&clock);
  platform::SetWaitHookForTest(AdvanceClock);
  g_waits = 0;
  uint64_t start = clock.MonotonicMs();
  Pause(1000);
  EXPECT_EQ(clock.MonotonicMs() - start, 1000u);  // waits never overshoot the deadline
  EXPECT_EQ(g_waits, 4);
  g_waits = 0;
  Pause(0);
  EXPECT_EQ(g_waits, 0);
  platform::SetClock(previous);
}

TEST_F(CrtTest, CtrlBreakEndsTheProgramAtTheNextKeyRead) {
  platform::InjectLocalKeyBytes("\x03");
  EXPECT_TRUE(LocalKeyWaiting());
  MoveCursor(5, 3);
  try {
    ReadLocalKey();
    // Reached only if ReadLocalKey returns; without it a missing halt would pass unnoticed.
    FAIL() << "no halt";
  } catch (const platform::HaltedForTest& h) {
    EXPECT_EQ(h.code, 255);
  }
  EXPECT_EQ(Row(3).substr(4, 3), "^C ");
  EXPECT_EQ(CursorPosAbs(), 1 | (4 << 8));  // and a line end
}

TEST_F(CrtTest, CtrlBreakEndsTheProgramAtTheNextScreenWrite) {
  // ScreenOut does not poll the keyboard, so the break must be pending from the injection alone.
  // The 'a' ahead of it stays unread and does not hold the break back.
  platform::InjectLocalKeyBytes("a\x03");
  bool halted = false;
  try {
    ScreenOut("text");
  } catch (const platform::HaltedForTest& h) {
    halted = h.code == 255;
  }
  EXPECT_TRUE(halted);
  EXPECT_EQ(Trimmed(1), "^C");  // the text itself is not written
}

// Answers attribute queries from a map, matching names exactly; an unlisted name gives
// kDosFileNotFound and leaves *a untouched.
class AttributesDos : public platform::FaultyDos {
 public:
  std::map<std::string, uint16_t> attributes;
  platform::DosError GetAttributes(const std::string& name, uint16_t* a) override {
    auto it = attributes.find(name);
    if (it == attributes.end()) return platform::kDosFileNotFound;
    *a = it->second;
    return platform::kDosOk;
  }
};

TEST_F(CrtTest, FileIsPresentOnlyForFiles) {
  AttributesDos dos;
  // Either the directory or the volume bit is enough to refuse a name, whatever else is set; the
  // read-only, hidden, system and archive bits do not matter.
  dos.attributes = {{"C:\\PLAIN.BBS", 0x00},
                    {"C:\\RO.BBS", platform::kAttrReadOnly | platform::kAttrArchive},
                    {"C:\\HIDDEN.BBS", platform::kAttrHidden | platform::kAttrSystem},
                    {"C:\\MENUS", platform::kAttrDirectory},
                    {"C:\\LABEL", platform::kAttrVolume | platform::kAttrArchive}};
  platform::DosServices* previous = platform::SetDos(&dos);
  EXPECT_TRUE(FileIsPresent("C:\\PLAIN.BBS"));
  EXPECT_TRUE(FileIsPresent("C:\\RO.BBS"));
  EXPECT_TRUE(FileIsPresent("C:\\HIDDEN.BBS"));
  EXPECT_FALSE(FileIsPresent("C:\\MENUS"));
  EXPECT_FALSE(FileIsPresent("C:\\LABEL"));
  EXPECT_FALSE(FileIsPresent("C:\\MISSING.BBS"));
  platform::SetDos(previous);
}

TEST_F(CrtTest, MonoMapLeavesColourAttributes) {
  for (int a : {0x00, 0x07, 0x1E, 0x70, 0xFF}) EXPECT_EQ(MonoMap(a), a);
}

}  // namespace
}  // namespace toolkit
