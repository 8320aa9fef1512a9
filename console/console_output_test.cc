/*
 * Checks console output on both of its paths at once: the bytes that reach a simulated caller,
 * read with Wire(), and the cells, cursor and attribute of the local screen. A test first picks a
 * connected caller or a local call, with colour on or off, then writes and compares. Wire() hands
 * over what has arrived since it was last called, so a bare call discards set-up bytes. Settings,
 * the remembered caller attribute and the routine slots are shared console state that later steps
 * of a test build on.
 */
#include <string>

#include "console/ansi_interpreter.h"
#include "console/console_test_support.h"

namespace console {
namespace {

class ConsoleOutputTest : public ConsoleTest {};

// Attributes use the PC layout: bit 7 blink, bits 4 to 6 background, bit 3 bright, bits 0 to 2
// foreground.
struct AttrCase {
  uint8_t from;
  uint8_t to;
  const char* bytes;
};

// A change of bright or blink forces a reset, which also loses the colours, so both are sent
// again. 0x07 to 0x0E differs in bit 3, hence 0;1, then 33 because PC colour 6 is ANSI 3, then 40.
// 0x07 to 0x71 leaves the flags alone and needs no reset.
TEST_F(ConsoleOutputTest, SendRemoteAttrSendsTheShortestSgr) {
  ConnectCaller(true);
  const AttrCase cases[] = {
      {0x07, 0x0E, "\x1b[0;1;33;40m"},    // brightness changes: reset, then all
      {0x0E, 0x0F, "\x1b[37m"},           // foreground only
      {0x0F, 0x8F, "\x1b[0;1;5;37;40m"},  // blink on
      {0x1E, 0x07, "\x1b[0;37;40m"},      // bright off: reset without 1
      {0x07, 0x17, "\x1b[44m"},           // background only
      {0x07, 0x71, "\x1b[34;47m"},        // both colours, same flags
      {0x07, 0x07, ""},                   // same attribute: nothing
  };
  for (const AttrCase& c : cases) {
    // Set directly, so that no bytes are sent for the starting attribute and no case depends on
    // the one before.
    State().RemoteAttr = c.from;
    SendRemoteAttr(c.to);
    EXPECT_EQ(Wire(), c.bytes) << std::hex << int(c.from) << " -> " << int(c.to);
    EXPECT_EQ(RemoteAttr(), c.to);
  }
}

TEST_F(ConsoleOutputTest, SameAttributeTwiceSendsOneSequence) {
  ConnectCaller(true);
  SetRemoteForeground(14);
  SetRemoteForeground(14);
  EXPECT_EQ(Wire(), "\x1b[0;1;33;40m");
  // With the blink bit masked off, 16 is above the highest colour 15 and is dropped, while 0x8E
  // becomes 14 and passes. Only the second call sends anything.
  SetRemoteForeground(16);  // not a colour
  SetRemoteForeground(0x8E);
  EXPECT_EQ(Wire(), "\x1b[0;1;5;33;40m");
}

TEST_F(ConsoleOutputTest, CodedTextOnBothSidesEndsInItsStartingColour) {
  ConnectCaller(true);
  // Code 1 opened and closed, code 2 left open, a switch from 1 straight to 2.
  WriteCoded("A\x01" "B\x01" "C\x02" "D", ColourPalette());
  // Code 2 is never closed; the final 0;37;40 comes from the return to palette entry 0 that ends
  // each coded write.
  EXPECT_EQ(Wire(), "A\x1b[0;1;37;40mB\x1b[0;37;40mC\x1b[0;1;36;40mD\x1b[0;37;40m");
  WriteCoded("\x01X\x02Y\x02", ColourPalette());
  // Going from code 1 to code 2 is 0x0F to 0x0B, a foreground change only, so 36m is enough. The
  // closing code already restores 0x07, and the return at the end adds no bytes.
  EXPECT_EQ(Wire(), "\x1b[0;1;37;40mX\x1b[36mY\x1b[0;37;40m");
  EXPECT_EQ(RemoteAttr(), 0x07);

  EXPECT_EQ(RowStart(1, 7), "ABCDXY ");
  const uint8_t attrs[] = {0x07, 0x0F, 0x07, 0x0B, 0x0F, 0x0B};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Screen().AttrAt(1, i + 1), attrs[i]) << i;
  EXPECT_EQ(toolkit::CursorColumn(), 7);
  EXPECT_EQ(toolkit::CursorRow(), 1);
}

TEST_F(ConsoleOutputTest, CodedTextStartsInTheCallersColour) {
  ConnectCaller(true);
  SendRemoteAttr(0x1E);
  // Drops the colour sequence just sent, so the next comparison sees the coded text alone.
  Wire();
  WriteCoded("a\x03" "b", ColourPalette());
  // WriteCoded overwrites entry 0 with the caller's current attribute. The local screen is painted
  // from the same palette, so its first cell is 0x1E as well.
  EXPECT_EQ(ColourPalette()[0], 0x1E);
  EXPECT_EQ(Wire(), "a\x1b[0;1;5;37;40mb\x1b[0;1;33;44m");
  EXPECT_EQ(Screen().AttrAt(1, 1), 0x1E);
  EXPECT_EQ(Screen().AttrAt(1, 2), 0x8F);
}

TEST_F(ConsoleOutputTest, CodedTextTooLongForTheLineLeavesTheCursor) {
  ConnectCaller(true);
  toolkit::MoveCursor(75, 3);
  WriteCoded("0123456789", ColourPalette());
  // The cursor would have to go to column 75 + 10 = 85, which lies outside the window, so it
  // stays. Only the six characters for columns 75 to 80 appear.
  EXPECT_EQ(toolkit::CursorColumn(), 75);
  EXPECT_EQ(toolkit::CursorRow(), 3);
  EXPECT_EQ(Screen().RowText(3).substr(74), "012345");
}

TEST_F(ConsoleOutputTest, WithoutColourNoSequenceIsSentAndCodesVanish) {
  ConnectCaller(false);
  toolkit::SetCurrentAttr(0x17);
  SetForegroundBoth(14);
  SetLocalBackground(4);
  SendRemoteAttr(0x1E);
  RefreshRemoteAttr();
  WriteCoded("a\x01" "b\x03", ColourPalette());
  WriteCodedLine("\x02" "c", ColourPalette());
  ClearRemote();
  // With ColourMode off the colour calls return before they send or record anything, the code
  // bytes are filtered out, and the clear is a form feed instead of ESC[2J.
  EXPECT_EQ(Wire(), "abc\r\n\x0c");
  EXPECT_EQ(RemoteAttr(), 0x07);
  EXPECT_EQ(toolkit::CurrentAttr(), 0x17);
  EXPECT_EQ(RowStart(1, 3), "abc");
}

TEST_F(ConsoleOutputTest, LocalColourOperations) {
  LocalCall(true);
  toolkit::SetCurrentAttr(0x17);
  SetLocalForeground(0x8E);  // bright yellow, blinking; background kept
  // 0x8E brings blink, bright and foreground, and 0x17 keeps its background 0x10, which makes
  // 0x9E. The next call keeps 0x8E of that and adds 0x0C & 7 = 4 as background 0x40, which makes
  // 0xCE.
  EXPECT_EQ(toolkit::CurrentAttr(), 0x9E);
  SetLocalBackground(0x0C);  // only the colour bits count
  EXPECT_EQ(toolkit::CurrentAttr(), 0xCE);
  // A local call sends nothing but keeps the caller's attribute current.
  SetForegroundBoth(10);
  EXPECT_EQ(RemoteAttr(), 0x0A);
  EXPECT_EQ(Wire(), "");
}

TEST_F(ConsoleOutputTest, RefreshAndClearInColour) {
  ConnectCaller(true);
  SendRemoteAttr(0x1E);
  Wire();
  RefreshRemoteAttr();
  // The refresh sets the remembered attribute to 0 and sends the old one again. Against 0 the
  // bright bit of 0x1E differs, so the full sequence goes out although nothing changed.
  EXPECT_EQ(Wire(), "\x1b[0;1;33;44m");
  EXPECT_EQ(RemoteAttr(), 0x1E);

  WriteText("old text");
  ClearBoth();
  EXPECT_EQ(Wire(), "old text\x1b[2J");
  EXPECT_EQ(RowStart(1, 8), "        ");
}

TEST_F(ConsoleOutputTest, BellsReachTheCallerOnlyThroughWriteText) {
  ConnectCaller(false);
  WriteText("a\x07" "b");
  WriteLine("c\x07");
  // WriteText strips bells from the local copy only. WriteLine strips them first and passes the
  // result to WriteText, so its bell is gone on both sides.
  EXPECT_EQ(Wire(), "a\x07" "bc\r\n");
  EXPECT_EQ(Screen().PendingBeeps(), 0);
  EXPECT_EQ(RowStart(1, 3), "abc");
}

TEST_F(ConsoleOutputTest, LocalCallSoundsBellsAndSendsNothing) {
  LocalCall(false);
  WriteText("\x07");
  WriteLine("x\x07");
  EXPECT_EQ(Screen().TakeBeeps(), 2);
  EXPECT_EQ(Wire(), "");
}

// A peer that stops reading fills the transmit ring; the console waits in
// its idle routine and loses no byte.
TEST_F(ConsoleOutputTest, FullTransmitRingIsWaitedOut) {
  ConnectCaller(false);
  // The line now accepts no bytes, so the transmit ring fills up and ComPutChar starts to refuse.
  line1.SetTransmitCapacity(0);
  // Routine slots are plain function pointers, so the lambdas cannot capture and share a static
  // counter, which is set to zero by hand.
  static int idlePasses;
  idlePasses = 0;
  SetIdleRoutine([] {
    if (++idlePasses == 3) line->SetTransmitCapacity(static_cast<size_t>(-1));
    // Lets the line take bytes from the ring on each pass; SendRemote keeps offering the same byte
    // until there is room.
    platform::ServiceSerialLines();
  });
  std::string text;
  // The pattern repeats only after 64 characters, so a lost, doubled or swapped byte shows in the
  // comparison.
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('0' + i % 64));
  SendRemote(text);
  WaitOutputDrained();
  EXPECT_GE(idlePasses, 3);
  Deliver();  // the last byte leaves the UART
  EXPECT_EQ(Wire(), text);
}

TEST_F(ConsoleOutputTest, CarrierLossWhileTheRingIsFullGoesToTheCarrierRoutine) {
  ConnectCaller(false);
  line1.SetTransmitCapacity(0);
  line1.SetModemLines(platform::kLineCts | platform::kLineDsr);  // carrier gone
  static int carrierCalls;
  carrierCalls = 0;
  SetIdleRoutine([] { platform::ServiceSerialLines(); });
  // SendRemote looks at the carrier only after a byte was refused, so the ring has to be full
  // first. The routine restores carrier and capacity; when it returns, the refused byte is offered
  // again and the text arrives complete.
  SetCarrierLostRoutine([] {
    ++carrierCalls;
    line->SetModemLines(platform::kLinesConnected);
    line->SetTransmitCapacity(static_cast<size_t>(-1));
  });
  const std::string text(100, 'x');
  SendRemote(text);
  WaitOutputDrained();
  EXPECT_GE(carrierCalls, 1);
  Deliver();
  EXPECT_EQ(Wire(), text);
}

TEST_F(ConsoleOutputTest, NothingIsSentBeforeTheConsoleIsReady) {
  Settings().LocalMode = false;
  SendRemote("x");
  WriteText("y");
  EXPECT_EQ(Wire(), "");
  // The local screen does not depend on the ready flag; only the caller's side is held back.
  EXPECT_EQ(RowStart(1, 1), "y");
}

struct InitCase {
  uint8_t port;
  bool local;
  bool ready;
};

TEST_F(ConsoleOutputTest, InitConsoleAcceptsPortsZeroToFour) {
  // Ports up to 2 are accepted without asking the driver, higher ones only if it takes their
  // address. LocalMode makes no difference, so port 7 fails on a local call too.
  const InitCase cases[] = {{0, true, true}, {1, false, true}, {2, false, true}, {3, false, true},
                            {4, false, true}, {5, false, false}, {7, true, false}};
  for (const InitCase& c : cases) {
    ResetConsoleForTest();
    Settings().PortNumber = c.port;
    Settings().LocalMode = c.local;
    EXPECT_EQ(InitConsole(), c.ready) << int(c.port);
    EXPECT_EQ(ConsoleReady(), c.ready);
  }
}

// Port 3 keeps the driver's own address (3E8h) although PortBase still
// holds port 1's; the interrupt line comes from the settings.
TEST_F(ConsoleOutputTest, PortThreeOpensAtItsOwnAddress) {
  platform::UnwireSerialPortsForTest();
  platform::BufferLine line3;
  platform::WireSerialPortAt(3, &line3, 0x3E8, 5);
  line = &line3;
  ConsoleSettings& s = Settings();
  s.LocalMode = false;
  s.PortNumber = 3;
  // Mask 0x20 is bit 5 and vector 0x0D is 8 + 5, both matching the interrupt 5 that line3 is wired
  // to.
  s.IrqMask = 0x20;
  s.IrqVector = 0x0D;
  ASSERT_TRUE(InitConsole());
  ASSERT_TRUE(OpenLine(true));
  EXPECT_TRUE(line3.Dtr());
  WriteText("hi");
  EXPECT_EQ(line3.TakeReceived(), "hi");
  // line3 is a local variable, so the driver and the wiring must let go of it before the test
  // returns.
  comm::ResetComDriverForTest();
  platform::UnwireSerialPortsForTest();
}

TEST_F(ConsoleOutputTest, OpenLineInLocalModeOpensNothing) {
  LocalCall(false);
  EXPECT_FALSE(PortOpen());
  // A count of -1 means the driver does not have the port open; an open but empty one would give
  // 0.
  EXPECT_EQ(comm::ComTxCount(1), -1);
}

TEST_F(ConsoleOutputTest, SlotSettersHandBackThePreviousRoutine) {
  ConsoleRoutine first = [] {};
  ConsoleRoutine second = [] {};
  const ConsoleRoutine original = SetIdleRoutine(first);
  EXPECT_NE(original, nullptr);
  EXPECT_EQ(SetIdleRoutine(second), first);
  EXPECT_EQ(SetIdleRoutine(original), second);
  // StartConsole puts the same do-nothing routine in all four slots, so the one taken from the
  // idle slot is expected from the others too.
  EXPECT_EQ(SetCarrierLostRoutine(first), original);
  EXPECT_EQ(SetWarningRoutine(first), original);
  EXPECT_EQ(SetTimeoutRoutine(first), original);
}

TEST_F(ConsoleOutputTest, FailedInterpreterOpenEndsTheProgram) {
  SetInterpreterOpenSeamForTest([] { return false; });
  try {
    StartConsole();
    ADD_FAILURE() << "StartConsole returned";
  } catch (const platform::HaltedForTest& halt) {
    // In tests Halt throws instead of ending the process, which lets the exit code be checked
    // here.
    EXPECT_EQ(halt.code, 0);
  }
  EXPECT_EQ(RowStart(1, 28), "Could not set up ANSI Parser");
  // The message ends in CR LF, so the cursor has moved on to row 2.
  EXPECT_EQ(toolkit::CursorRow(), 2);
  EXPECT_EQ(Wire(), "");
}

}  // namespace
}  // namespace console
