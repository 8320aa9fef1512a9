// The driver's operations against the UART model on a buffer wire.
#include "comm/com_driver.h"

#include "comm/com_test_support.h"

namespace comm {
namespace {

using platform::PortWrite;

// Does nothing; its address is a recognisable non-null value to plant in vector 0x0C, so a test
// can tell a vector that was put back from one that was cleared or left on the driver's entry.
void SentinelHandler() {}

TEST_F(ComTest, OpenProgramsTheUartInOrderWithTheLineMasked) {
  std::vector<PortWrite> writes;
  platform::RecordPortWrites(&writes);
  ASSERT_TRUE(ComOpen(1, 2400, 'E', 7, 1, 128, 64, true));
  platform::RecordPortWrites(nullptr);
  const std::vector<PortWrite> expected = {
      {0x21, 0xFB},                // line masked (it was already; cascade open)
      {0x3F9, 0x00}, {0x3F9, 0x00},  // interrupts off, twice
      {0x3FB, 0x80}, {0x3F8, 48}, {0x3F9, 0},  // divisor latch, 2400 bps
      {0x3FB, 0x1A},               // 7 data bits, even parity, 1 stop bit
      {0x3FC, 0x0B},               // OUT2, RTS, DTR
      {0x3F9, 0x0F}, {0x3F9, 0x0F},  // all four interrupts, twice
      {0x21, 0xEB},                // IRQ 4 unmasked
  };
  // The unmasked line lets an interrupt through at once, so more writes follow the programmed
  // sequence. Only the prefix is compared, and this size check keeps the iterator range below
  // inside the vector.
  ASSERT_GE(writes.size(), expected.size());
  EXPECT_EQ(std::vector<PortWrite>(writes.begin(), writes.begin() + expected.size()), expected);
  // The THR-empty interrupt the enable raised was served and acknowledged.
  EXPECT_EQ(writes.back(), (PortWrite{0x20, 0x20}));
  EXPECT_EQ(platform::GetIntVec(0x0C), ComPortEntry(1));
  EXPECT_TRUE(line1.Dtr());
  EXPECT_TRUE(line1.Rts());
  EXPECT_EQ(ComModemStatus(1) & kMsrCarrier, kMsrCarrier);
}

TEST_F(ComTest, OpenWithoutRaisingLinesSetsOut2Only) {
  ASSERT_TRUE(ComOpen(1, 9600, 'N', 8, 1, 128, 64, false));
  // 0x08 is kMcrOut2 alone: DTR and RTS (0x03) stay down, while OUT2 is set in either case.
  EXPECT_EQ(uart1->Mcr(), 0x08);
}

TEST_F(ComTest, SetLineDivisorsAndLineControlValues) {
  ASSERT_TRUE(OpenPort());
  struct Case {
    uint16_t baud;
    char parity;
    uint8_t dataBits, stopBits;
    uint16_t divisor;
    uint8_t lcr;
  };
  // The divisor is 115200 / baud with the remainder dropped, so 57601 gives 1 where 57600 gives 2.
  // It is kept in 16 bits: baud 1 gives 115200 = 0x1C200, of which 0xC200 remains. The line
  // control value adds up from data bits - 5, 0x04 for two stop bits and the parity bits, so 'S',
  // 5, 2 is 0 + 0x04 + 0x38 = 0x3C.
  const Case cases[] = {
      {300, 'N', 8, 1, 384, 0x03},  {1200, 'E', 7, 1, 96, 0x1A},  {9600, 'O', 8, 2, 12, 0x0F},
      {19200, 'M', 7, 1, 6, 0x2A},  {38400, 'S', 5, 2, 3, 0x3C},  {57600, 'N', 6, 1, 2, 0x01},
      {57601, 'N', 8, 1, 1, 0x03},  {65535, 'N', 8, 1, 1, 0x03},  {1, 'N', 8, 1, 0xC200, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    ASSERT_TRUE(ComSetLine(1, c.baud, c.parity, c.dataBits, c.stopBits));
    EXPECT_EQ(uart1->Divisor(), c.divisor);
    EXPECT_EQ(uart1->Lcr(), c.lcr);
    // The wire must have been told the same settings that the registers hold, so the newest
    // history entry is checked as well.
    const platform::LineSettings& s = line1.SettingsHistory().back();
    EXPECT_EQ(s.divisor, c.divisor);
    EXPECT_EQ(s.parity, c.parity);
    EXPECT_EQ(s.dataBits, c.dataBits);
    EXPECT_EQ(s.stopBits, c.stopBits);
  }
}

TEST_F(ComTest, SetLineRejectsBadSettingsWithoutTouchingARegister) {
  ASSERT_TRUE(OpenPort());
  struct Case {
    uint16_t baud;
    char parity;
    uint8_t dataBits, stopBits;
  };
  // Each row has one bad field, so a rejection can only come from that field. Parity letters are
  // case-sensitive, and data bits 4 and 9 sit just outside the accepted 5 to 8.
  const Case cases[] = {{0, 'N', 8, 1},    {9600, 'n', 8, 1}, {9600, 'X', 8, 1},
                        {9600, 'N', 4, 1}, {9600, 'N', 9, 1}, {9600, 'N', 8, 0},
                        {9600, 'N', 8, 3}};
  std::vector<PortWrite> writes;
  platform::RecordPortWrites(&writes);
  for (const Case& c : cases)
    EXPECT_FALSE(ComSetLine(1, c.baud, c.parity, c.dataBits, c.stopBits)) << c.baud << c.parity;
  EXPECT_FALSE(ComSetLine(2, 9600, 'N', 8, 1));  // not open
  platform::RecordPortWrites(nullptr);
  // Empty means the settings are checked before the divisor latch is opened; a rejection halfway
  // would leave an open port with a half-programmed UART.
  EXPECT_TRUE(writes.empty());
}

// Everything a failed open could leave behind.
struct MachineSnapshot {
  size_t heapFree;
  // Vectors of IRQ 4 and IRQ 3, which ports 1 and 2 use by default, since the failing cases try
  // both ports.
  platform::InterruptHandler vector0C, vector0B;
  uint8_t mask;
  bool operator==(const MachineSnapshot&) const = default;
};

MachineSnapshot Snapshot(platform::Heap& heap) {
  return {heap.TotalFree(), platform::GetIntVec(0x0C), platform::GetIntVec(0x0B),
          platform::InterruptController().Master().Mask()};
}

TEST_F(ComTest, FailedOpenLeavesNothingBehind) {
  platform::SetIntVec(0x0C, SentinelHandler);
  struct Case {
    const char* what;
    uint8_t port;
    uint16_t baud;
    char parity;
    uint8_t dataBits, stopBits;
    int16_t rx, tx;
  };
  // Sizes 127 and 63 are one below kMinReceiveSize and kMinTransmitSize. The table goes from bad
  // arguments to failures that show only once the hardware or the heap is tried.
  const Case cases[] = {
      {"port 5", 5, 9600, 'N', 8, 1, 128, 64},
      {"port 0", 0, 9600, 'N', 8, 1, 128, 64},
      {"receive 127", 1, 9600, 'N', 8, 1, 127, 64},
      {"transmit 63", 1, 9600, 'N', 8, 1, 128, 63},
      {"lower-case parity", 1, 9600, 'n', 8, 1, 128, 64},
      {"baud 0", 1, 0, 'N', 8, 1, 128, 64},
      {"stop bits 3", 1, 9600, 'N', 8, 3, 128, 64},
      {"no UART on port 2", 2, 9600, 'N', 8, 1, 128, 64},
      {"rings larger than the heap", 1, 9600, 'N', 8, 1, 16000, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineSnapshot before = Snapshot(heap);
    EXPECT_FALSE(ComOpen(c.port, c.baud, c.parity, c.dataBits, c.stopBits, c.rx, c.tx, true));
    EXPECT_EQ(Snapshot(heap), before);
    // -1 is the answer for a port that is not open; 0 would mean open with an empty ring.
    EXPECT_EQ(ComRxCount(c.port), -1);
  }
  // The port still opens afterwards.
  EXPECT_TRUE(OpenPort());
}

TEST_F(ComTest, OpenReleasesWhatItTookWhenTheHeapRunsShort) {
  // Room for the record and then each later block in turn missing.
  const size_t record = (sizeof(ComPort) + 7) / 8 * 8;
  // The steps add the 128-byte receive ring, the 64-byte transmit ring and then 600 bytes, 24
  // short of the 624 in kIsrStackSize.
  for (size_t size : {record, record + 128, record + 128 + 64, record + 128 + 64 + 600}) {
    SCOPED_TRACE(size);
    platform::Heap small(size);
    platform::SetProgramHeap(&small);
    // EXPECT, not ASSERT: a failure must not leave the loop before the fixture's heap is put back,
    // because `small` dies at the end of each pass.
    EXPECT_FALSE(OpenPort());
    EXPECT_EQ(small.TotalFree(), small.Size());
    EXPECT_EQ(platform::GetIntVec(0x0C), nullptr);
    platform::SetProgramHeap(&heap);
  }
}

TEST_F(ComTest, SetPortAddressOnlyForPorts3And4AndZeroKeepsASetting) {
  EXPECT_FALSE(ComSetPortAddress(1, 0x3E8, 0x10, 0x0C));
  EXPECT_FALSE(ComSetPortAddress(5, 0x3E8, 0x10, 0x0C));
  // Zero means "keep" for each argument separately, so three zeros succeed and change nothing.
  EXPECT_TRUE(ComSetPortAddress(3, 0, 0, 0));
  EXPECT_EQ(ComDriver().Settable[0].BaseAddress, 0x3E8);
  EXPECT_EQ(ComDriver().Settable[0].PicMaskBit, 0x10);
  EXPECT_EQ(ComDriver().Settable[0].VectorNumber, 0x0C);
  // Port 4 is Settable[1]. The zero mask bit keeps the default 0x08 while the address and vector
  // change.
  EXPECT_TRUE(ComSetPortAddress(4, 0x2A8, 0, 0x72));
  EXPECT_EQ(ComDriver().Settable[1].BaseAddress, 0x2A8);
  EXPECT_EQ(ComDriver().Settable[1].PicMaskBit, 0x08);
  EXPECT_EQ(ComDriver().Settable[1].VectorNumber, 0x72);
}

TEST_F(ComTest, ClosedPortAnswers) {
  uint8_t byte = 0x55;
  EXPECT_FALSE(ComGetChar(1, &byte));
  EXPECT_EQ(byte, 0x55);  // untouched
  EXPECT_FALSE(ComPutChar(1, 'x'));
  EXPECT_EQ(ComRxCount(1), -1);
  EXPECT_EQ(ComTxCount(1), -1);
  EXPECT_EQ(ComModemStatus(1), 0);
  EXPECT_FALSE(ComSetCtsFlow(1, 1));
  ComClose(1, true);  // nothing happens
}

TEST_F(ComTest, BytesBothWays) {
  ASSERT_TRUE(OpenPort());
  ASSERT_TRUE(ComSetCtsFlow(1, 0));
  for (char c : std::string("Hello\r\n")) ASSERT_TRUE(ComPutChar(1, static_cast<uint8_t>(c)));
  EXPECT_EQ(line1.TakeReceived(), "Hello\r\n");
  EXPECT_EQ(ComTxCount(1), 0);
  line1.PeerSend("B");
  Pump(3);
  EXPECT_EQ(ComRxCount(1), 1);
  EXPECT_EQ(ReadAll(), "B");
  uint8_t byte = 0;
  // An open port with an empty ring also returns false but stores 0xFF, unlike a closed port,
  // which leaves the caller's byte alone.
  EXPECT_FALSE(ComGetChar(1, &byte));
  EXPECT_EQ(byte, 0xFF);
}

TEST_F(ComTest, FullReceiveRingDropsTheNextByteAndKeepsTheOrder) {
  ASSERT_TRUE(OpenPort());
  std::string burst;
  for (int i = 0; i < 129; ++i) burst.push_back(static_cast<char>(i));
  line1.PeerSend(burst);
  Pump();
  // The 129th byte was taken off the wire and dropped, not left waiting there for room.
  EXPECT_EQ(line1.PendingToUart(), 0u);
  EXPECT_EQ(ComRxCount(1), 128);
  EXPECT_EQ(ReadAll(), burst.substr(0, 128));
  // The ring wrapped correctly: more bytes still come through.
  line1.PeerSend("after");
  Pump(10);
  EXPECT_EQ(ReadAll(), "after");
}

TEST_F(ComTest, BurstIsNotLostWhileTheMainLineKeepsReading) {
  ASSERT_TRUE(OpenPort());
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst.push_back(static_cast<char>('a' + i % 26));
  line1.PeerSend(burst);
  std::string got;
  // 1000 bytes are nearly eight times the 128-byte ring, so they fit only if reading keeps pace.
  // The pass limit ends the test if bytes go missing.
  for (int i = 0; i < 5000 && got.size() < burst.size(); ++i) {
    platform::WaitForEvents(1000);
    got += ReadAll();
  }
  EXPECT_EQ(got, burst);
}

TEST_F(ComTest, StalledPeerFillsTheTransmitRingThenItDrainsWithoutHelp) {
  ASSERT_TRUE(OpenPort());
  line1.SetTransmitCapacity(0);
  std::string sent;
  int accepted = 0;
  // 70 attempts against room for 65, so the last five are refused; `sent` records accepted bytes
  // only.
  for (int i = 0; i < 70; ++i) {
    char c = static_cast<char>('0' + i % 10);
    if (ComPutChar(1, static_cast<uint8_t>(c))) {
      sent.push_back(c);
      ++accepted;
    }
  }
  EXPECT_EQ(accepted, 65);  // one in the UART's holding register, 64 queued
  EXPECT_EQ(ComTxCount(1), 64);
  EXPECT_FALSE(ComPutChar(1, 'x'));
  // The largest size_t, in effect no limit. No ComPutChar succeeds after this, so the queue has to
  // empty through the interrupt side.
  line1.SetTransmitCapacity(static_cast<size_t>(-1));
  line1.PeerRead();
  Pump(3);
  EXPECT_EQ(ComTxCount(1), 0);
  EXPECT_EQ(line1.TakeReceived(), sent);
}

TEST_F(ComTest, CloseWithDropLinesClearsModemControl) {
  platform::SetIntVec(0x0C, SentinelHandler);
  ASSERT_TRUE(OpenPort());
  size_t freeOpen = heap.TotalFree();
  ComClose(1, true);
  EXPECT_EQ(uart1->Mcr(), 0);
  EXPECT_FALSE(line1.Dtr());
  EXPECT_EQ(platform::GetIntVec(0x0C), SentinelHandler);
  EXPECT_EQ(platform::InterruptController().Master().Mask() & 0x10, 0x10);
  // Shows that the open port did hold heap blocks, which gives the full-heap check below its
  // meaning.
  EXPECT_GT(heap.TotalFree(), freeOpen);
  EXPECT_EQ(heap.TotalFree(), heap.Size());
  EXPECT_EQ(ComRxCount(1), -1);
}

TEST_F(ComTest, ExitDrainsQueuedOutputAndLeavesTheLineUp) {
  platform::SetIntVec(0x0C, SentinelHandler);
  ASSERT_TRUE(OpenPort());
  line1.SetTransmitCapacity(0);
  for (char c : std::string("Goodbye")) ASSERT_TRUE(ComPutChar(1, static_cast<uint8_t>(c)));
  // Seven letters: 'G' sits in the UART's holding register and six are queued.
  EXPECT_EQ(ComTxCount(1), 6);
  // The peer starts reading once the program waits.
  static platform::BufferLine* peer;
  // Static so that the lambda can use it without a capture; set on each run because the fixture's
  // line is a new object.
  peer = &line1;
  onWait = [] {
    peer->SetTransmitCapacity(static_cast<size_t>(-1));
    peer->PeerRead();
  };
  // Under test Halt ends in an exception instead of ending the process, after the exit procedure
  // has closed the port, so the results can be inspected here.
  EXPECT_THROW(platform::Halt(0), platform::HaltedForTest);
  EXPECT_EQ(line1.TakeReceived(), "Goodbye");
  EXPECT_EQ(platform::GetIntVec(0x0C), SentinelHandler);
  EXPECT_EQ(platform::InterruptController().Master().Mask() & 0x10, 0x10);
  EXPECT_EQ(uart1->Mcr() & 0x08, 0);  // OUT2 off
  EXPECT_TRUE(line1.Dtr());
  EXPECT_TRUE(line1.Rts());
  EXPECT_TRUE(line1.Finished());
  // The driver's critical region does not nest, so closing at exit must leave it as often as it
  // enters it.
  EXPECT_TRUE(OutsideCriticalRegion());
  EXPECT_EQ(heap.TotalFree(), heap.Size());
}

TEST_F(ComTest, ExitGivesUpOnAPeerThatReadsNothing) {
  ASSERT_TRUE(OpenPort());
  line1.SetTransmitCapacity(0);
  for (int i = 0; i < 10; ++i) ComPutChar(1, 'z');
  // Counts only the waits made during the exit. One byte is held and nine are queued with nobody
  // reading, so the drain has to stop by itself within 20 waits.
  waits = 0;
  EXPECT_THROW(platform::Halt(0), platform::HaltedForTest);
  EXPECT_LE(waits, 20);
  EXPECT_EQ(ComRxCount(1), -1);  // closed all the same
  EXPECT_TRUE(line1.Dtr());
}

}  // namespace
}  // namespace comm
