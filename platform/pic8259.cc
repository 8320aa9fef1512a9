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
  // Only the top three bits are compared: 20h matches, while 60h, which names a specific line,
  // does nothing.
  if (offset == kOffsetCommand && (value & kEoiMask) == kPicNonSpecificEoi) EndOfInterrupt();
  // Initialisation and other command words are not modelled.
}

void Pic8259::Acknowledge(int line) {
  uint8_t bit = static_cast<uint8_t>(1u << line);
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
}

// Subtracting one clears the lowest set bit and sets those below it, so the AND drops only that
// bit: 0x14 becomes 0x10. With nothing in service the register stays 0.
void Pic8259::EndOfInterrupt() {
  isr_ &= static_cast<uint8_t>(isr_ - 1);  // the highest priority is the lowest bit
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
  // A write can change a mask or end a service, so the chosen lines are worked out again before
  // they are next used.
  stale_ = true;
}

uint8_t PicPair::Acknowledge() {
  if (stale_) Refresh();
  int line = masterLine_;
  int slaveLine = slaveLine_;
  master_.Acknowledge(line);
  if (line == kPicCascadeLine && slaveLine >= 0) {
    slave_.Acknowledge(slaveLine);
    stale_ = true;
    return static_cast<uint8_t>(slave_.VectorBase() + slaveLine);
  }
  stale_ = true;
  return static_cast<uint8_t>(master_.VectorBase() + line);
}

}  // namespace platform
