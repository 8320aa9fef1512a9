// Software model of an 8250/16450 UART (no FIFOs) on the PC bus.
//
//   offset  DLAB=0 read / write        DLAB=1
//   +0      RBR / THR                  divisor latch low
//   +1      IER                        divisor latch high
//   +2      IIR (read only)
//   +3      LCR
//   +4      MCR
//   +5      LSR
//   +6      MSR
//   +7      scratch
//
// Interrupt identification by priority: line status > received data >
// transmitter holding register empty > modem status; UpdateIrq is the only
// place that sets IIR. The interrupt output reaches the 8259 only while OUT2
// is set. Reading IIR clears a pending THR-empty, reading MSR clears the
// delta bits, reading LSR clears the error bits, reading RBR clears data
// ready.
//
// A tick that found nothing to move says so, and the bus does not tick
// again until its wire changes (device_ticks.h) or a register access
// here may have changed what a tick finds (RBR read, THR left full, any
// other write).
//
// Pacing: a byte enters RBR from the backend only at a tick (a delivery
// point on the main line) after the previous one was read, so the model
// never overruns; THR empties only when the backend can take the byte, so
// THR-empty interrupts follow the wire's ability to take output.
#pragma once
#include <cstdint>

#include "platform/pc/line_backend.h"
#include "platform/pc/pc_bus.h"

namespace platform {

// Register offsets.
constexpr uint16_t kUartData = 0;
constexpr uint16_t kUartIer = 1;
constexpr uint16_t kUartIir = 2;
constexpr uint16_t kUartLcr = 3;
constexpr uint16_t kUartMcr = 4;
constexpr uint16_t kUartLsr = 5;
constexpr uint16_t kUartMsr = 6;
constexpr uint16_t kUartScratch = 7;
constexpr uint16_t kUartRegisterCount = 8;

// IER bits.
constexpr uint8_t kIerReceived = 0x01;
constexpr uint8_t kIerThrEmpty = 0x02;
constexpr uint8_t kIerLineStatus = 0x04;
constexpr uint8_t kIerModemStatus = 0x08;
// IIR values.
constexpr uint8_t kIirNone = 0x01;
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kIirThrEmpty = 0x02;
constexpr uint8_t kIirReceived = 0x04;
constexpr uint8_t kIirLineStatus = 0x06;
// LCR bits.
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kLcrStickParity = 0x20;
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrParityEnable = 0x08;
constexpr uint8_t kLcrTwoStopBits = 0x04;
constexpr uint8_t kLcrWordLength = 0x03;
// MCR bits.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kMcrLoop = 0x10;
// LSR bits.
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrErrors = 0x1E;  // overrun, parity, framing, break
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kLsrTxEmpty = 0x40;
// MSR bits.
constexpr uint8_t kMsrDeltaCts = 0x01;
constexpr uint8_t kMsrDeltaDsr = 0x02;
constexpr uint8_t kMsrTrailingRing = 0x04;
constexpr uint8_t kMsrDeltaCarrier = 0x08;
constexpr uint8_t kMsrDeltas = 0x0F;
constexpr uint8_t kMsrLines = 0xF0;

class Uart8250 final : public IoDevice {
 public:
  Uart8250(LineBackend* backend, int irq);

  uint8_t ReadPort(uint16_t offset) override;
  void WritePort(uint16_t offset, uint8_t value) override;
  bool Tick() override;
  // Each register served by a function of its own (no dispatch on the
  // offset at each access).
  PortAccess AccessFor(uint16_t offset) override;

  // Moves the interrupt output to another line (a jumper on the card).
  void SetIrq(int irq);

  // True when a tick would move something now: a byte waits for an empty
  // RBR, a full THR could go, or the modem lines changed.
  bool CanMakeProgress();

  // Observers for tests; they have no side effects.
  uint8_t Ier() const { return ier_; }
  uint8_t Lcr() const { return lcr_; }
  uint8_t Mcr() const { return mcr_; }
  uint8_t Lsr() const { return lsr_; }
  uint8_t Msr() const { return msr_; }
  uint8_t Iir() const { return iir_; }
  uint16_t Divisor() const { return static_cast<uint16_t>(dll_ | (dlm_ << 8)); }
  bool IrqLevel() const { return irqLevel_; }
  int Irq() const { return irq_; }

 private:
  template <uint16_t kOffset>
  static uint8_t ReadRegister(IoDevice* device, uint16_t offset);
  template <uint16_t kOffset>
  static void WriteRegister(IoDevice* device, uint16_t offset, uint8_t value);
  uint8_t Read(uint16_t offset);
  void Write(uint16_t offset, uint8_t value);
  void UpdateIrq();
  void WriteThr(uint8_t value);
  void MoveThr();
  void RefreshModemLines();
  void ApplyLineSettings();

  LineBackend* backend_;
  int irq_;
  uint8_t rbr_ = 0;
  uint8_t thr_ = 0;
  bool thrFull_ = false;
  // The interrupt causes standing now, each at its IER bit: data ready,
  // THR empty not yet acknowledged, line errors, modem status deltas.
  uint8_t causes_ = 0;
  uint8_t ier_ = 0;
  uint8_t iir_ = kIirNone;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t lsr_ = kLsrThrEmpty | kLsrTxEmpty;
  uint8_t msr_ = 0;
  uint8_t scratch_ = 0;
  uint8_t dll_ = 12;
  uint8_t dlm_ = 0;
  bool irqLevel_ = false;
  LineSettings applied_{};
  bool settingsApplied_ = false;
};

}  // namespace platform
