// The interrupt side: CTS handshake, modem status changes, shared and
// cascaded lines, spurious interrupts, acknowledgement counts.
#include "comm/com_port.h"

#include <algorithm>

#include "comm/com_test_support.h"
#include "platform/pc/uart8250.h"

namespace comm {
namespace {

using platform::PortWrite;

// A connected modem that withholds CTS: with the handshake on, bytes must queue instead of going
// out.
constexpr uint8_t kConnectedNoCts = platform::kLineDsr | platform::kLineCarrier;

// Matches port and value together, so {0x20, 0x20} counts only end-of-interrupt commands to the
// first controller, not mask writes at port 0x21.
int CountWrites(const std::vector<PortWrite>& writes, PortWrite w) {
  return static_cast<int>(std::count(writes.begin(), writes.end(), w));
}

// Stands for the handler installed before the driver. Only its address matters: RunEntry continues
// only in handlers that ComPortEntryNumber recognises, so the chain does not call this one.
void SentinelHandler() {}

TEST_F(ComTest, QueuedBytesWaitForCtsAndGoWhenItRises) {
  line1.SetModemLines(kConnectedNoCts);
  ASSERT_TRUE(OpenPort());
  ASSERT_TRUE(ComSetCtsFlow(1, 1));
  for (char c : std::string("abc")) ASSERT_TRUE(ComPutChar(1, static_cast<uint8_t>(c)));
  // Gives the driver several rounds in which it could send too early; all three bytes must still
  // be queued afterwards.
  Pump(5);
  EXPECT_EQ(line1.TakeReceived(), "");
  EXPECT_EQ(ComTxCount(1), 3);
  line1.SetModemLines(platform::kLinesConnected);
  Pump(3);  // the modem-status interrupt restarts the transmitter
  EXPECT_EQ(line1.TakeReceived(), "abc");
  EXPECT_EQ(ComTxCount(1), 0);
}

TEST_F(ComTest, CtsIgnoredWithoutHandshake) {
  line1.SetModemLines(kConnectedNoCts);
  ASSERT_TRUE(OpenPort());
  ASSERT_TRUE(ComSetCtsFlow(1, 0));
  ASSERT_TRUE(ComPutChar(1, 'x'));
  EXPECT_EQ(line1.TakeReceived(), "x");
}

TEST_F(ComTest, ModemStatusReportsAChangeOnce) {
  ASSERT_TRUE(OpenPort());
  // Discards change bits left over from opening, so that the next read reports the hang-up alone.
  ComModemStatus(1);
  line1.HangUp();
  Pump(2);
  uint8_t first = ComModemStatus(1);
  EXPECT_EQ(first & kMsrCarrier, 0);
  EXPECT_EQ(first & 0x0F, 0x0A);  // carrier and DSR changed
  // The high four bits are line levels and stay as they were; the low four are change bits, which
  // the read above must have cleared.
  EXPECT_EQ(ComModemStatus(1), first & 0xF0);
}

TEST_F(ComTest, ChangeBitsAccumulateUntilRead) {
  ASSERT_TRUE(OpenPort());
  ComModemStatus(1);
  line1.SetModemLines(kConnectedNoCts);  // CTS drops ...
  Pump(2);
  line1.SetModemLines(platform::kLineCts | platform::kLineDsr);  // ... then carrier
  Pump(2);
  // 0x09 is CTS changed (0x01) plus carrier changed (0x08). DSR stays up in both steps, so 0x02
  // remains clear.
  EXPECT_EQ(ComModemStatus(1) & 0x0F, 0x09);
}

class SharedLineTest : public ComTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it creates the test machine and initialises the driver.
    ComTest::SetUp();
    uart3 = platform::WireSerialPort(3, &line3);  // 3E8h on IRQ 4, as COM1
  }
  platform::BufferLine line3;
  platform::Uart8250* uart3 = nullptr;
};

TEST_F(SharedLineTest, Ports1And3OnOneVectorAreBothServiced) {
  platform::SetIntVec(0x0C, SentinelHandler);
  ASSERT_TRUE(OpenPort(1));
  ASSERT_TRUE(OpenPort(3));
  // The port opened last owns the vector. Its entry serves port 3, then finds port 1's entry in
  // SavedVector and continues there.
  EXPECT_EQ(platform::GetIntVec(0x0C), ComPortEntry(3));
  line1.PeerSend("one");
  line3.PeerSend("three");
  Pump(20);
  EXPECT_EQ(ReadAll(1), "one");
  EXPECT_EQ(ReadAll(3), "three");
  ASSERT_TRUE(ComPutChar(1, '1'));
  ASSERT_TRUE(ComPutChar(3, '3'));
  EXPECT_EQ(line1.TakeReceived(), "1");
  EXPECT_EQ(line3.TakeReceived(), "3");
  EXPECT_EQ(platform::InterruptController().Master().InService(), 0);
  // Closed in ascending order (as the exit does), the first handler is back.
  EXPECT_THROW(platform::Halt(0), platform::HaltedForTest);
  EXPECT_EQ(platform::GetIntVec(0x0C), SentinelHandler);
}

TEST_F(SharedLineTest, ClosingInEitherOrderKeepsTheOtherPortServiced) {
  platform::SetIntVec(0x0C, SentinelHandler);
  ASSERT_TRUE(OpenPort(1));
  ASSERT_TRUE(OpenPort(3));
  // Port 1 is the far end of the chain, so port 3's entry stays on the vector while the one behind
  // it goes away.
  ComClose(1, false);
  // The line is masked by the close, as on the PC; unmask it again to show
  // port 3 is still reached through the vector.
  platform::outb(0x21, platform::InterruptController().Master().Mask() & ~0x10);
  line3.PeerSend("x");
  Pump(3);
  EXPECT_EQ(ReadAll(3), "x");
  ComClose(3, false);
  // Port 3 was opened over port 1's entry, yet the vector must return to the sentinel, not to the
  // entry of a port already closed.
  EXPECT_EQ(platform::GetIntVec(0x0C), SentinelHandler);
}

TEST_F(ComTest, SpuriousInterruptOnAnUnsharedLineIsAcknowledgedOnce) {
  ASSERT_TRUE(OpenPort());
  std::vector<PortWrite> writes;
  platform::RecordPortWrites(&writes);
  platform::SetIrqLine(4, true);  // an edge with nothing pending in the UART
  platform::SetIrqLine(4, false);
  platform::InterruptDeliveryPoint();
  platform::RecordPortWrites(nullptr);
  EXPECT_EQ(CountWrites(writes, {0x20, 0x20}), 1);
  EXPECT_EQ(platform::InterruptController().Master().InService(), 0);
  line1.PeerSend("ok");
  Pump(5);
  EXPECT_EQ(ReadAll(), "ok");  // the line was not left blocked
}

// Port 3's entry runs first and leaves the acknowledgement to port 1's entry. A count of 2 would
// mean both sent it, 0 that neither did.
TEST_F(SharedLineTest, ChainedInterruptIsAcknowledgedExactlyOnce) {
  ASSERT_TRUE(OpenPort(1));
  ASSERT_TRUE(OpenPort(3));
  for (bool spurious : {true, false}) {
    SCOPED_TRACE(spurious);
    std::vector<PortWrite> writes;
    platform::RecordPortWrites(&writes);
    if (spurious) {
      platform::SetIrqLine(4, true);
      platform::SetIrqLine(4, false);
      platform::InterruptDeliveryPoint();
    } else {
      line1.PeerSend("a");  // only port 1, the far end of the chain, has work
      Pump(1);
    }
    platform::RecordPortWrites(nullptr);
    EXPECT_EQ(CountWrites(writes, {0x20, 0x20}), 1);
    EXPECT_EQ(platform::InterruptController().Master().InService(), 0);
  }
  EXPECT_EQ(ReadAll(1), "a");
}

TEST_F(ComTest, LineOnTheSecondControllerIsUnmaskedThereAndAcknowledgedOnBoth) {
  platform::BufferLine line;
  platform::WireSerialPortAt(3, &line, 0x2A0, 10);  // IRQ 10: vector 72h
  // IRQ 10 is input 2 of the second controller: mask bit 1 << 2 = 0x04, vector 0x70 + 2 = 0x72.
  ASSERT_TRUE(ComSetPortAddress(3, 0x2A0, 0x04, 0x72));
  ASSERT_TRUE(OpenPort(3));
  EXPECT_EQ(platform::InterruptController().Slave().Mask() & 0x04, 0);
  EXPECT_EQ(platform::GetIntVec(0x72), ComPortEntry(3));
  std::vector<PortWrite> writes;
  platform::RecordPortWrites(&writes);
  line.PeerSend("hi");
  Pump(5);
  platform::RecordPortWrites(nullptr);
  EXPECT_EQ(ReadAll(3), "hi");
  // The number of interrupts taken for two bytes is left open, so only the pairing is pinned;
  // requiring at least one keeps the equality below from passing as 0 == 0.
  EXPECT_GE(CountWrites(writes, {0xA0, 0x20}), 1);
  EXPECT_EQ(CountWrites(writes, {0xA0, 0x20}), CountWrites(writes, {0x20, 0x20}));
  EXPECT_EQ(platform::InterruptController().Slave().InService(), 0);
  ComClose(3, false);
  EXPECT_EQ(platform::InterruptController().Slave().Mask() & 0x04, 0x04);
}

TEST_F(SharedLineTest, Port3FollowsItsSettingsToAnotherLine) {
  ASSERT_TRUE(ComSetPortAddress(3, 0x2A8, 0x20, 0x0D));  // IRQ 5
  ASSERT_TRUE(OpenPort(3));
  // The UART that SetUp put on IRQ 4 must have moved with the settings: mask 0x20 is 1 << 5 and
  // vector 0x0D is 8 + 5.
  EXPECT_EQ(uart3->Irq(), 5);
  EXPECT_EQ(platform::GetIntVec(0x0D), ComPortEntry(3));
  line3.PeerSend("irq5");
  Pump(10);
  EXPECT_EQ(ReadAll(3), "irq5");
  ASSERT_TRUE(ComPutChar(3, '!'));
  EXPECT_EQ(line3.TakeReceived(), "!");
}

TEST_F(ComTest, NothingIsDeliveredWhileInterruptsAreOff) {
  ASSERT_TRUE(OpenPort());
  platform::cli();
  line1.PeerSend("z");
  platform::InterruptDeliveryPoint();
  platform::inb(0x3FD);
  // Looks at the count directly, since ComRxCount enters the driver's critical section, which
  // works on the interrupt flag under test.
  EXPECT_EQ(ComDriver().PortTable[0]->RxCount, 0);
  platform::sti();  // delivery point
  platform::InterruptDeliveryPoint();
  EXPECT_EQ(ComRxCount(1), 1);
}

TEST_F(ComTest, CriticalSectionSuspendsTaskSwitchingAroundInterruptsOff) {
  ASSERT_TRUE(OpenPort());
  // Drops the calls made while opening, so that only those of ComRxCount remain.
  multitasker.calls.clear();
  ComRxCount(1);
  // Begin (0x101B) and end (0x101C), each between a switch to the multitasker's stack and back.
  // They are recorded because the fake is present and is not the LinuxMultitasker, so RegionCalls
  // is on.
  const std::vector<uint16_t> expected = {0x101A, 0x101B, 0x1025, 0x101A, 0x101C, 0x1025};
  EXPECT_EQ(multitasker.calls, expected);
  EXPECT_TRUE(platform::InterruptsEnabled());
  EXPECT_TRUE(OutsideCriticalRegion());
}

}  // namespace
}  // namespace comm
