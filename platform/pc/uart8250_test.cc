// The UART model and the 8259 pair on the bus, without the driver.
#include "platform/pc/uart8250.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "platform/line/line_buffer.h"
#include "platform/line/line_fd.h"
#include "platform/pc/pc_bus.h"

namespace platform {
namespace {

constexpr uint16_t kBase = 0x3F8;

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPcBusForTest();
    AttachIoDevice(kBase, kUartRegisterCount, &uart);
  }
  void TearDown() override { ResetPcBusForTest(); }
  uint8_t Read(uint16_t reg) { return inb(kBase + reg); }
  void Write(uint16_t reg, uint8_t v) { outb(kBase + reg, v); }

  BufferLine line;
  Uart8250 uart{&line, 4};
};

TEST_F(UartTest, DivisorLatchReroutesOffsetsZeroAndOne) {
  Write(kUartLcr, kLcrDlab);
  Write(kUartData, 0x34);
  Write(kUartIer, 0x12);
  EXPECT_EQ(Read(kUartData), 0x34);
  EXPECT_EQ(Read(kUartIer), 0x12);
  Write(kUartLcr, 0x1B);  // latch closed: settings reach the wire
  Write(kUartIer, 0x05);
  EXPECT_EQ(Read(kUartIer), 0x05);
  EXPECT_EQ(uart.Divisor(), 0x1234);
  ASSERT_EQ(line.SettingsHistory().size(), 1u);
  EXPECT_EQ(line.SettingsHistory()[0], (LineSettings{0x1234, 8, 'E', 1, false}));
  Write(kUartScratch, 0xA5);
  EXPECT_EQ(Read(kUartScratch), 0xA5);
}

TEST_F(UartTest, IdentificationFollowsPriorityAndReadSideEffects) {
  Write(kUartMcr, kMcrOut2);
  Write(kUartIer, 0x0F);  // THR empty raised at once
  line.PeerSend("A");
  line.SetModemLines(kLineDsr | kLineCarrier);  // CTS drops: modem status pending
  InterruptDeliveryPoint();                     // tick: byte into RBR, MSR delta
  EXPECT_EQ(Read(kUartIir), kIirReceived);      // data before THR empty before modem
  EXPECT_EQ(Read(kUartData), 'A');
  EXPECT_EQ(Read(kUartIir), kIirThrEmpty);  // this read clears it
  EXPECT_EQ(Read(kUartIir), kIirModemStatus);
  EXPECT_EQ(Read(kUartMsr), kLineDsr | kLineCarrier | kMsrDeltaCts);
  EXPECT_EQ(Read(kUartMsr), kLineDsr | kLineCarrier);  // deltas cleared
  EXPECT_EQ(Read(kUartIir), kIirNone);
  EXPECT_FALSE(uart.IrqLevel());
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
  Write(kUartIer, kIerThrEmpty);
  EXPECT_EQ(uart.Iir(), kIirThrEmpty);
  EXPECT_FALSE(uart.IrqLevel());
  Write(kUartMcr, kMcrOut2);
  EXPECT_TRUE(uart.IrqLevel());
  EXPECT_NE(InterruptController().Master().Requests() & 0x10, 0);
}

TEST_F(UartTest, ReceivedBytesEnterOneAtATimeAfterTheReadOfThePrevious) {
  line.PeerSend("xyz");
  InterruptDeliveryPoint();
  InterruptDeliveryPoint();  // RBR still unread: nothing overwritten
  EXPECT_EQ(Read(kUartLsr) & kLsrDataReady, kLsrDataReady);
  EXPECT_EQ(line.PendingToUart(), 2u);
  std::string got;
  while (Read(kUartLsr) & kLsrDataReady) got.push_back(static_cast<char>(Read(kUartData)));
  EXPECT_EQ(got, "xyz");
  EXPECT_EQ(Read(kUartLsr) & kLsrErrors, 0);  // never an overrun
}

TEST_F(UartTest, HoldingRegisterEmptiesOnlyWhenTheWireTakesTheByte) {
  line.SetTransmitCapacity(0);
  Write(kUartIer, kIerThrEmpty);
  Read(kUartIir);
  Write(kUartData, 'q');
  EXPECT_EQ(Read(kUartLsr) & kLsrThrEmpty, 0);
  EXPECT_EQ(uart.Iir(), kIirNone);
  EXPECT_FALSE(uart.CanMakeProgress());
  line.SetTransmitCapacity(1);
  EXPECT_TRUE(uart.CanMakeProgress());
  InterruptDeliveryPoint();
  EXPECT_EQ(Read(kUartLsr) & kLsrThrEmpty, kLsrThrEmpty);
  EXPECT_EQ(uart.Iir(), kIirThrEmpty);
  line.PeerRead();
  EXPECT_EQ(line.Received(), "q");
}

TEST_F(UartTest, ModemControlReachesTheWire) {
  Write(kUartMcr, kMcrOut2 | kMcrDtr | kMcrRts);
  EXPECT_TRUE(line.Dtr());
  EXPECT_TRUE(line.Rts());
  Write(kUartMcr, kMcrDtr | kMcrRts);  // OUT2 off only: lines untouched
  EXPECT_EQ(line.ModemControlWrites(), 1);
  Write(kUartMcr, 0);
  EXPECT_FALSE(line.Dtr());
}

// A tick that found nothing skips the wire until the wire counts a change;
// each kind of change must still reach the next tick.
TEST(UartQuietTickTest, ATickAfterAQuietOneSeesEveryChangeOfTheWire) {
  struct Case {
    const char* name;
    void (*change)(BufferLine&);
    bool (*seen)(const Uart8250&);
  };
  const Case cases[] = {
      {"input", [](BufferLine& l) { l.PeerSend("k"); },
       [](const Uart8250& u) { return (u.Lsr() & kLsrDataReady) != 0; }},
      {"room", [](BufferLine& l) { l.SetTransmitCapacity(1); },
       [](const Uart8250& u) { return (u.Lsr() & kLsrThrEmpty) != 0; }},
      {"carrier", [](BufferLine& l) { l.HangUp(); },
       [](const Uart8250& u) { return (u.Msr() & kMsrDeltaCarrier) != 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPcBusForTest();
    BufferLine line;
    Uart8250 uart(&line, 4);
    AttachIoDevice(kBase, kUartRegisterCount, &uart);
    line.SetTransmitCapacity(0);
    outb(kBase + kUartData, 'q');  // THR stays full: the wire takes nothing
    InterruptDeliveryPoint();
    InterruptDeliveryPoint();  // quiet
    ASSERT_FALSE(c.seen(uart));
    c.change(line);
    InterruptDeliveryPoint();
    EXPECT_TRUE(c.seen(uart));
    ResetPcBusForTest();
  }
}

// Over a descriptor: input read in the wait and the peer's close reach the
// tick after quiet ones.
TEST(UartOnFdTest, InputAndHangUpFromTheWaitReachTheTick) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ResetPcBusForTest();
  {
    FdLine line(fds[0], -1, false);
    Uart8250 uart(&line, 4);
    AttachIoDevice(kBase, kUartRegisterCount, &uart);
    InterruptDeliveryPoint();
    InterruptDeliveryPoint();  // quiet
    ASSERT_EQ(write(fds[1], "z", 1), 1);
    line.Service(POLLIN, 0);
    InterruptDeliveryPoint();
    EXPECT_EQ(uart.Lsr() & kLsrDataReady, kLsrDataReady);
    EXPECT_EQ(inb(kBase + kUartData), 'z');
    InterruptDeliveryPoint();
    InterruptDeliveryPoint();  // quiet again
    close(fds[1]);
    line.Service(POLLHUP, 0);
    InterruptDeliveryPoint();
    EXPECT_EQ(uart.Msr() & (kLineCarrier | kMsrDeltaCarrier), kMsrDeltaCarrier);
    ResetPcBusForTest();
  }
  close(fds[0]);
}

TEST(PcBusTest, UnmappedPortsReadFFh) {
  ResetPcBusForTest();
  EXPECT_EQ(inb(0x2F8 + kUartIir), kOpenBusValue);
  EXPECT_EQ(inb(0x3E8 + kUartScratch), kOpenBusValue);
}

// Handlers that note their vector and acknowledge the controller.
std::vector<int>* order;
void Handler0B() {
  order->push_back(0x0B);
  outb(kPicMasterCommand, kPicNonSpecificEoi);
}
void Handler0C() {
  order->push_back(0x0C);
  outb(kPicMasterCommand, kPicNonSpecificEoi);
}
void Handler72() {
  order->push_back(0x72);
  outb(kPicSlaveCommand, kPicNonSpecificEoi);
  outb(kPicMasterCommand, kPicNonSpecificEoi);
}

TEST(PcBusTest, DeliveryByPriorityThroughMaskAndCascadeOnlyWithTheFlagSet) {
  ResetPcBusForTest();
  std::vector<int> seen;
  order = &seen;
  SetIntVec(0x0B, Handler0B);
  SetIntVec(0x0C, Handler0C);
  SetIntVec(0x72, Handler72);
  outb(kPicMasterMask, 0xFF & ~0x18 & ~0x04);  // IRQ 3, 4 and the cascade
  outb(kPicSlaveMask, 0xFF & ~0x04);           // IRQ 10
  cli();
  SetIrqLine(4, true);
  SetIrqLine(10, true);
  SetIrqLine(3, true);
  InterruptDeliveryPoint();
  EXPECT_TRUE(seen.empty());
  sti();
  EXPECT_EQ(seen, (std::vector<int>{0x72, 0x0B, 0x0C}));  // IRQ 2 (10) > 3 > 4
  EXPECT_EQ(InterruptController().Master().InService(), 0);
  EXPECT_EQ(InterruptController().Slave().InService(), 0);
  // A level held high is one request (edge-triggered); a masked one waits.
  seen.clear();
  InterruptDeliveryPoint();
  EXPECT_TRUE(seen.empty());
  outb(kPicMasterMask, 0xFF);
  SetIrqLine(4, false);
  SetIrqLine(4, true);
  EXPECT_TRUE(seen.empty());
  outb(kPicMasterMask, 0xEF);
  EXPECT_EQ(seen, (std::vector<int>{0x0C}));
  ResetPcBusForTest();
}

TEST(PicPairTest, InServiceBlocksLowerPriorityOnlyAndEoiEndsTheHighest) {
  PicPair pic;
  pic.WritePort(kPicMasterMask, 0x00);
  pic.WritePort(kPicSlaveMask, 0x00);
  pic.SetIrq(4, true);
  ASSERT_TRUE(pic.Pending());
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
  pic.SetIrq(6, true);
  EXPECT_FALSE(pic.Pending());  // lower than IRQ 4 in service
  pic.SetIrq(9, true);          // the slave, through IRQ 2: higher
  ASSERT_TRUE(pic.Pending());
  EXPECT_EQ(pic.Acknowledge(), 0x71);
  EXPECT_FALSE(pic.Pending());
  pic.WritePort(kPicSlaveCommand, kPicNonSpecificEoi);
  pic.WritePort(kPicMasterCommand, kPicNonSpecificEoi);  // ends IRQ 2, not 4
  EXPECT_EQ(pic.Master().InService(), 0x10);
  EXPECT_FALSE(pic.Pending());
  pic.WritePort(kPicMasterCommand, kPicNonSpecificEoi);
  ASSERT_TRUE(pic.Pending());
  EXPECT_EQ(pic.Acknowledge(), 0x0E);
}

TEST(PicPairTest, StartsAsTheBiosLeavesItSoASlaveLineReachesTheProcessor) {
  PicPair pic;
  EXPECT_EQ(pic.Master().Mask(), 0xFB);  // only the cascade line open
  EXPECT_EQ(pic.Slave().Mask(), 0xFF);
  pic.SetIrq(10, true);
  EXPECT_FALSE(pic.Pending());  // masked at the slave
  pic.WritePort(kPicSlaveMask, 0xFB);  // a driver opens IRQ 10 there, and only there
  ASSERT_TRUE(pic.Pending());
  EXPECT_EQ(pic.Acknowledge(), 0x72);
  pic.SetIrq(4, true);
  EXPECT_FALSE(pic.Pending());  // the master's own lines stay masked
}

// A card decoding a range of ports: answers with the offset it was given.
class EchoDevice : public IoDevice {
 public:
  uint8_t ReadPort(uint16_t offset) override { return static_cast<uint8_t>(0x40 + offset); }
  void WritePort(uint16_t offset, uint8_t value) override { last = {offset, value}; }
  PortWrite last{0xFFFF, 0};
};

TEST(PcBusTest, PortsDecodeToTheLastDeviceAttachedAndThePicAlways) {
  ResetPcBusForTest();
  EchoDevice a, b;
  EXPECT_EQ(inb(kPicMasterMask), 0xFB);  // as the BIOS leaves it after reset
  EXPECT_EQ(inb(kPicSlaveMask), 0xFF);
  AttachIoDevice(0x2F8, 8, &a);
  AttachIoDevice(0x1F, 4, &b);  // over the master's ports: they stay the 8259's
  EXPECT_EQ(inb(0x2FF), 0x47);
  EXPECT_EQ(inb(0x300), kOpenBusValue);
  EXPECT_EQ(inb(0x1F), 0x40);
  EXPECT_EQ(inb(kPicMasterMask), 0xFB);
  outb(0x2FA, 0x99);
  EXPECT_EQ(a.last, (PortWrite{2, 0x99}));
  AttachIoDevice(0x2FC, 8, &b);  // overlapping: takes the whole range away from a
  EXPECT_EQ(inb(0x2F8), kOpenBusValue);
  EXPECT_EQ(inb(0x2FC), 0x40);
  DetachIoDevice(&b);
  EXPECT_EQ(inb(0x2FC), kOpenBusValue);
  EXPECT_EQ(inb(0x1F), kOpenBusValue);
  ResetPcBusForTest();
}

}  // namespace
}  // namespace platform
