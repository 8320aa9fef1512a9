// 8259 model: request, in-service and mask registers, non-specific EOI.
#include "platform/pic8259.h"

namespace platform {

namespace {
constexpr uint16_t kOffsetCommand = 0;
constexpr uint16_t kOffsetMask = 1;
constexpr uint8_t kEoiMask = 0xE0;  // OCW2: R, SL, EOI bits
}  // namespace

uint8_t Pic8259::Read(uint16_t offset) const {
  return offset == kOffsetMask ? imr_ : irr_;
}

void Pic8259::Write(uint16_t offset, uint8_t value) {
  if (offset == kOffsetMask) {
    imr_ = value;
    return;
  }
  if (offset == kOffsetCommand && (value & kEoiMask) == kPicNonSpecificEoi) EndOfInterrupt();
  // Initialisation and other command words are not modelled.
}

void Pic8259::SetLine(int line, bool level) {
  uint8_t bit = static_cast<uint8_t>(1u << line);
  if (level && (lines_ & bit) == 0) irr_ |= bit;  // rising edge latches
  lines_ = level ? (lines_ | bit) : (lines_ & ~bit);
}

int Pic8259::PendingLine(uint8_t extraRequests) const {
  uint8_t requests = static_cast<uint8_t>((irr_ | extraRequests) & ~imr_);
  for (int line = 0; line < 8; ++line) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    if (isr_ & bit) return -1;  // this and everything below is blocked
    if (requests & bit) return line;
  }
  return -1;
}

void Pic8259::Acknowledge(int line) {
  uint8_t bit = static_cast<uint8_t>(1u << line);
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
}

void Pic8259::EndOfInterrupt() {
  for (int line = 0; line < 8; ++line) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    if (isr_ & bit) {
      isr_ &= static_cast<uint8_t>(~bit);
      return;
    }
  }
}

uint8_t PicPair::ReadPort(uint16_t port) const {
  if (port == kPicMasterCommand || port == kPicMasterMask)
    return master_.Read(static_cast<uint16_t>(port - kPicMasterCommand));
  return slave_.Read(static_cast<uint16_t>(port - kPicSlaveCommand));
}

void PicPair::WritePort(uint16_t port, uint8_t value) {
  if (port == kPicMasterCommand || port == kPicMasterMask)
    master_.Write(static_cast<uint16_t>(port - kPicMasterCommand), value);
  else
    slave_.Write(static_cast<uint16_t>(port - kPicSlaveCommand), value);
}

void PicPair::SetIrq(int irq, bool level) {
  if (irq < 8)
    master_.SetLine(irq, level);
  else
    slave_.SetLine(irq - 8, level);
}

uint8_t PicPair::SlaveRequest() const {
  return slave_.PendingLine() >= 0 ? static_cast<uint8_t>(1u << kPicCascadeLine) : 0;
}

bool PicPair::Pending() const { return master_.PendingLine(SlaveRequest()) >= 0; }

uint8_t PicPair::Acknowledge() {
  int line = master_.PendingLine(SlaveRequest());
  master_.Acknowledge(line);
  if (line == kPicCascadeLine) {
    int slaveLine = slave_.PendingLine();
    if (slaveLine >= 0) {
      slave_.Acknowledge(slaveLine);
      return static_cast<uint8_t>(slave_.VectorBase() + slaveLine);
    }
  }
  return static_cast<uint8_t>(master_.VectorBase() + line);
}

}  // namespace platform
