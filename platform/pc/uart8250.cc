// 8250 model: one switch function per direction on the register offset, folded
// into a function per register; one UpdateIrq.
#include "platform/pc/uart8250.h"

namespace platform {

Uart8250::Uart8250(LineBackend* backend, int irq) : backend_(backend), irq_(irq) {
  msr_ = static_cast<uint8_t>(backend_->ModemLines() & kMsrLines);
}

// Read and Write are inlined into each register's own function, where the
// offset is a constant and the switch folds away.
[[gnu::always_inline]] inline uint8_t Uart8250::Read(uint16_t offset) {
  uint8_t value = 0;
  switch (offset) {
    case kUartData:
      if (lcr_ & kLcrDlab) return dll_;
      if ((lsr_ & kLsrDataReady) == 0) return rbr_;
      lsr_ &= static_cast<uint8_t>(~kLsrDataReady);
      causes_ &= static_cast<uint8_t>(~kIerReceived);
      WakeDeviceTicks();  // RBR has room for the next byte
      value = rbr_;
      break;
    case kUartIer:
      if (lcr_ & kLcrDlab) return dlm_;
      return ier_;
    // A read that clears nothing changes no interrupt state.
    case kUartIir:
      if (iir_ != kIirThrEmpty) return iir_;
      value = iir_;
      causes_ &= static_cast<uint8_t>(~kIerThrEmpty);
      break;
    case kUartLcr:
      return lcr_;
    case kUartMcr:
      return mcr_;
    case kUartLsr:
      value = lsr_;
      if ((lsr_ & kLsrErrors) == 0) return value;
      lsr_ &= static_cast<uint8_t>(~kLsrErrors);
      causes_ &= static_cast<uint8_t>(~kIerLineStatus);
      break;
    case kUartMsr:
      value = msr_;
      if ((msr_ & kMsrDeltas) == 0) return value;
      msr_ &= static_cast<uint8_t>(~kMsrDeltas);
      causes_ &= static_cast<uint8_t>(~kIerModemStatus);
      break;
    case kUartScratch:
      return scratch_;
    default:
      return kOpenBusValue;
  }
  UpdateIrq();
  return value;
}

// Every write but a THR byte that leaves at once may change what a tick
// finds (THR full, new line settings or modem control): the bus ticks again.
[[gnu::always_inline]] inline void Uart8250::Write(uint16_t offset, uint8_t value) {
  if (offset != kUartData) WakeDeviceTicks();
  switch (offset) {
    case kUartData:
      if (lcr_ & kLcrDlab) {
        dll_ = value;
        return;
      }
      WriteThr(value);
      break;
    case kUartIer:
      if (lcr_ & kLcrDlab) {
        dlm_ = value;
        return;
      }
      // Enabling the THR-empty interrupt with THR empty raises it at once.
      if ((value & kIerThrEmpty) && !thrFull_) causes_ |= kIerThrEmpty;
      ier_ = static_cast<uint8_t>(value & 0x0F);
      break;
    case kUartLcr:
      lcr_ = value;
      if ((lcr_ & kLcrDlab) == 0) ApplyLineSettings();
      break;
    case kUartMcr: {
      uint8_t old = mcr_;
      mcr_ = static_cast<uint8_t>(value & 0x1F);
      if ((old ^ mcr_) & (kMcrDtr | kMcrRts))
        backend_->SetModemControl((mcr_ & kMcrDtr) != 0, (mcr_ & kMcrRts) != 0);
      break;
    }
    case kUartScratch:
      scratch_ = value;
      return;
    default:
      return;  // IIR, LSR and MSR are read only here
  }
  UpdateIrq();
}

uint8_t Uart8250::ReadPort(uint16_t offset) { return Read(offset); }

void Uart8250::WritePort(uint16_t offset, uint8_t value) { Write(offset, value); }

template <uint16_t kOffset>
uint8_t Uart8250::ReadRegister(IoDevice* device, uint16_t) {
  return static_cast<Uart8250*>(device)->Read(kOffset);
}

template <uint16_t kOffset>
void Uart8250::WriteRegister(IoDevice* device, uint16_t, uint8_t value) {
  static_cast<Uart8250*>(device)->Write(kOffset, value);
}

PortAccess Uart8250::AccessFor(uint16_t offset) {
  switch (offset) {
    case kUartData: return {ReadRegister<kUartData>, WriteRegister<kUartData>};
    case kUartIer: return {ReadRegister<kUartIer>, WriteRegister<kUartIer>};
    case kUartIir: return {ReadRegister<kUartIir>, WriteRegister<kUartIir>};
    case kUartLcr: return {ReadRegister<kUartLcr>, WriteRegister<kUartLcr>};
    case kUartMcr: return {ReadRegister<kUartMcr>, WriteRegister<kUartMcr>};
    case kUartLsr: return {ReadRegister<kUartLsr>, WriteRegister<kUartLsr>};
    case kUartMsr: return {ReadRegister<kUartMsr>, WriteRegister<kUartMsr>};
    case kUartScratch: return {ReadRegister<kUartScratch>, WriteRegister<kUartScratch>};
    default: return IoDevice::AccessFor(offset);
  }
}

void Uart8250::WriteThr(uint8_t value) {
  thr_ = value;  // a byte written over a full THR replaces it, as on the chip
  thrFull_ = true;
  causes_ &= static_cast<uint8_t>(~kIerThrEmpty);
  lsr_ &= static_cast<uint8_t>(~(kLsrThrEmpty | kLsrTxEmpty));
  MoveThr();
  if (thrFull_) WakeDeviceTicks();
}

void Uart8250::MoveThr() {
  if (!thrFull_) return;
  if (!backend_->TransmitInWindow(thr_)) {
    if (!backend_->CanTransmit()) return;
    backend_->Transmit(thr_);
  }
  thrFull_ = false;
  causes_ |= kIerThrEmpty;
  lsr_ |= kLsrThrEmpty | kLsrTxEmpty;
}

void Uart8250::RefreshModemLines() {
  uint8_t lines = static_cast<uint8_t>(backend_->ModemLines() & kMsrLines);
  uint8_t old = static_cast<uint8_t>(msr_ & kMsrLines);
  uint8_t changed = static_cast<uint8_t>(old ^ lines);
  if (changed == 0) return;
  uint8_t deltas = 0;
  if (changed & kLineCts) deltas |= kMsrDeltaCts;
  if (changed & kLineDsr) deltas |= kMsrDeltaDsr;
  if ((changed & kLineRing) && (lines & kLineRing) == 0) deltas |= kMsrTrailingRing;
  if (changed & kLineCarrier) deltas |= kMsrDeltaCarrier;
  msr_ = static_cast<uint8_t>(lines | (msr_ & kMsrDeltas) | deltas);
  if (msr_ & kMsrDeltas) causes_ |= kIerModemStatus;
}

void Uart8250::ApplyLineSettings() {
  LineSettings s;
  s.divisor = Divisor();
  s.dataBits = static_cast<uint8_t>((lcr_ & kLcrWordLength) + 5);
  s.stopBits = (lcr_ & kLcrTwoStopBits) ? 2 : 1;
  s.breakOn = (lcr_ & kLcrBreak) != 0;
  if ((lcr_ & kLcrParityEnable) == 0)
    s.parity = 'N';
  else if (lcr_ & kLcrStickParity)
    s.parity = (lcr_ & kLcrEvenParity) ? 'S' : 'M';
  else
    s.parity = (lcr_ & kLcrEvenParity) ? 'E' : 'O';
  if (settingsApplied_ && s == applied_) return;
  applied_ = s;
  settingsApplied_ = true;
  backend_->SetLineSettings(s);
}

bool Uart8250::Tick() {
  bool moved = false;
  if ((lsr_ & kLsrDataReady) == 0 && backend_->CanReceive()) {
    rbr_ = backend_->Receive();
    lsr_ |= kLsrDataReady;
    causes_ |= kIerReceived;
    moved = true;
  }
  if (thrFull_ && backend_->CanTransmit()) {
    MoveThr();
    moved = true;
  }
  if (((backend_->ModemLines() ^ msr_) & kMsrLines) != 0) {
    RefreshModemLines();
    moved = true;
  }
  if (moved) UpdateIrq();
  return !moved;
}

void Uart8250::SetIrq(int irq) {
  if (irq == irq_) return;
  WakeDeviceTicks();
  if (irqLevel_) SetIrqLine(irq_, false);
  irq_ = irq;
  if (irqLevel_) SetIrqLine(irq_, true);
}

bool Uart8250::CanMakeProgress() {
  return ((lsr_ & kLsrDataReady) == 0 && backend_->CanReceive()) ||
         (thrFull_ && backend_->CanTransmit()) ||
         ((backend_->ModemLines() ^ msr_) & kMsrLines) != 0;
}

// The interrupt identification for each set of enabled causes, by
// priority; a cause's bit is its IER bit.
constexpr uint8_t kIirForCauses[16] = {
    kIirNone,       kIirReceived,   kIirThrEmpty,   kIirReceived,
    kIirLineStatus, kIirLineStatus, kIirLineStatus, kIirLineStatus,
    kIirModemStatus, kIirReceived,  kIirThrEmpty,   kIirReceived,
    kIirLineStatus, kIirLineStatus, kIirLineStatus, kIirLineStatus};

void Uart8250::UpdateIrq() {
  unsigned causes = causes_ & ier_;
  iir_ = kIirForCauses[causes];
  bool level = causes != 0 && (mcr_ & kMcrOut2) != 0;
  if (level != irqLevel_) {
    irqLevel_ = level;
    SetIrqLine(irq_, level);
  }
}

}  // namespace platform
