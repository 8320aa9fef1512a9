// Model of the PC's two cascaded 8259 interrupt controllers: master at
// 20h/21h (IRQ 0-7, vectors 08h-0Fh), slave at A0h/A1h (IRQ 8-15, vectors
// 70h-77h) on the master's IRQ 2. Edge-triggered, fully nested: a rising
// line latches its request bit; a request is delivered when it is unmasked
// and of higher priority than everything in service. A non-specific end of
// interrupt (20h to the command port) clears the highest bit in service.
#pragma once
#include <bit>
#include <cstdint>

namespace platform {

// Port addresses and commands.
constexpr uint16_t kPicMasterCommand = 0x20;
constexpr uint16_t kPicMasterMask = 0x21;
constexpr uint16_t kPicSlaveCommand = 0xA0;
constexpr uint16_t kPicSlaveMask = 0xA1;
constexpr uint8_t kPicNonSpecificEoi = 0x20;
constexpr uint8_t kPicMasterVectorBase = 0x08;
constexpr uint8_t kPicSlaveVectorBase = 0x70;
constexpr int kPicCascadeLine = 2;
// The masks as the BIOS leaves them before DOS runs a program: on the master
// only the cascade line is open, so a line of the slave reaches the
// processor once a driver unmasks it there; the slave's lines are all
// masked.
constexpr uint8_t kPicMasterBiosMask = static_cast<uint8_t>(~(1u << kPicCascadeLine));
constexpr uint8_t kPicSlaveBiosMask = 0xFF;

// One chip.
class Pic8259 {
 public:
  constexpr Pic8259(uint8_t vectorBase, uint8_t mask) : vectorBase_(vectorBase), imr_(mask) {}

  // Register access by offset: 0 command (reads give the request
  // register), 1 mask register.
  uint8_t Read(uint16_t offset) const { return offset == kOffsetMask ? imr_ : irr_; }
  void Write(uint16_t offset, uint8_t value) {
    if (offset == kOffsetMask) {
      imr_ = value;
      return;
    }
    if (offset == kOffsetCommand && (value & kEoiMask) == kPicNonSpecificEoi) EndOfInterrupt();
    // Initialisation and other command words are not modelled.
  }

  // True when the line rose: a new request is latched.
  bool SetLine(int line, bool level) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    bool rose = level && (lines_ & bit) == 0;
    if (rose) irr_ |= bit;
    lines_ = level ? (lines_ | bit) : (lines_ & ~bit);
    return rose;
  }
  // A request on `line` would be taken: unmasked, and nothing of its
  // priority or higher in service.
  bool Takes(int line) const {
    return (imr_ & (1u << line)) == 0 && (isr_ & ((2u << line) - 1)) == 0;
  }
  // Highest-priority unmasked request not blocked by a line in service, with
  // `extraRequests` (a cascaded chip's request) counted as requested; -1 when
  // none.
  int PendingLine(uint8_t extraRequests = 0) const {
    unsigned requests = static_cast<uint8_t>((irr_ | extraRequests) & ~imr_);
    if (requests == 0) return -1;
    int line = std::countr_zero(requests);
    // A line in service blocks itself and everything of lower priority.
    unsigned blocking = (2u << line) - 1;
    return (isr_ & blocking) != 0 ? -1 : line;
  }
  // The processor takes line `line`: request to in service.
  void Acknowledge(int line) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    irr_ &= static_cast<uint8_t>(~bit);
    isr_ |= bit;
  }

  uint8_t Mask() const { return imr_; }
  uint8_t InService() const { return isr_; }
  uint8_t Requests() const { return irr_; }
  uint8_t VectorBase() const { return vectorBase_; }

 private:
  static constexpr uint16_t kOffsetCommand = 0;
  static constexpr uint16_t kOffsetMask = 1;
  static constexpr uint8_t kEoiMask = 0xE0;  // OCW2: R, SL, EOI bits

  // Non-specific: the highest priority in service is the lowest bit.
  void EndOfInterrupt() { isr_ &= static_cast<uint8_t>(isr_ - 1); }

  uint8_t vectorBase_;
  uint8_t imr_;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t lines_ = 0;
};

// The cascaded pair as the bus sees it. Whether an interrupt would be taken
// is worked out when it is next asked after a change of the registers or the
// lines, not at every look: the bus asks at every port access, and a line
// may rise and fall several times between two looks.
class PicPair {
 public:
  constexpr PicPair()
      : master_(kPicMasterVectorBase, kPicMasterBiosMask),
        slave_(kPicSlaveVectorBase, kPicSlaveBiosMask) {}

  uint8_t ReadPort(uint16_t port) const {
    if (port == kPicMasterCommand || port == kPicMasterMask)
      return master_.Read(static_cast<uint16_t>(port - kPicMasterCommand));
    return slave_.Read(static_cast<uint16_t>(port - kPicSlaveCommand));
  }
  void WritePort(uint16_t port, uint8_t value) {
    if (port == kPicMasterCommand || port == kPicMasterMask)
      master_.Write(static_cast<uint16_t>(port - kPicMasterCommand), value);
    else
      slave_.Write(static_cast<uint16_t>(port - kPicSlaveCommand), value);
    // With nothing requested (after an end of interrupt, usually) nothing
    // can be taken; anything else is worked out when next asked.
    if ((master_.Requests() | slave_.Requests()) == 0) {
      masterLine_ = slaveLine_ = -1;
      state_ = 0;
    } else {
      state_ |= kStale;
    }
  }

  // A falling line leaves its request latched and changes nothing here. A
  // new request on the master (not the cascade line) is taken next when
  // the master takes it and nothing of higher priority waits; anything
  // else is worked out when next asked.
  void SetIrq(int irq, bool level) {  // 0-15
    if (irq >= 8) {
      if (slave_.SetLine(irq - 8, level)) state_ |= kStale;
      return;
    }
    if (!master_.SetLine(irq, level)) return;
    if ((state_ & kStale) != 0 || irq == kPicCascadeLine) {
      state_ |= kStale;
      return;
    }
    if (master_.Takes(irq) && (masterLine_ < 0 || irq < masterLine_)) {
      masterLine_ = static_cast<int8_t>(irq);
      state_ = kPending;
    }
  }
  // True when an interrupt would be taken now; Acknowledge moves it into
  // service and gives its vector.
  bool Pending() const {
    if (state_ & kStale) Refresh();
    return (state_ & kPending) != 0;
  }
  // Known without working anything out: nothing would be taken now.
  bool SettledIdle() const { return state_ == 0; }
  uint8_t Acknowledge() {
    if (state_ & kStale) Refresh();
    int line = masterLine_;
    int slaveLine = slaveLine_;
    // Nothing else can be taken now: a request of higher priority would
    // have been chosen, and the line in service blocks itself and all below
    // it (the cascade line when a slave line is taken).
    state_ = 0;
    masterLine_ = slaveLine_ = -1;
    master_.Acknowledge(line);
    if (line == kPicCascadeLine && slaveLine >= 0) {
      slave_.Acknowledge(slaveLine);
      return static_cast<uint8_t>(slave_.VectorBase() + slaveLine);
    }
    return static_cast<uint8_t>(master_.VectorBase() + line);
  }
  bool AnyInService() const { return (master_.InService() | slave_.InService()) != 0; }

  const Pic8259& Master() const { return master_; }
  const Pic8259& Slave() const { return slave_; }

 private:
  uint8_t SlaveRequest() const {
    return slaveLine_ >= 0 ? static_cast<uint8_t>(1u << kPicCascadeLine) : 0;
  }
  // Out of line: the bus's inline checks stay short.
  [[gnu::noinline]] void Refresh() const {
    if ((master_.Requests() | slave_.Requests()) == 0) {  // the usual case
      masterLine_ = slaveLine_ = -1;
      state_ = 0;
      return;
    }
    slaveLine_ = static_cast<int8_t>(slave_.PendingLine());
    masterLine_ = static_cast<int8_t>(master_.PendingLine(SlaveRequest()));
    state_ = masterLine_ >= 0 ? kPending : 0;
  }

  Pic8259 master_;
  Pic8259 slave_;
  // What Refresh found: the line each chip would deliver (-1: none) and
  // whether one would be taken; valid while not stale.
  static constexpr uint8_t kStale = 1;
  static constexpr uint8_t kPending = 2;
  mutable int8_t masterLine_ = -1;
  mutable int8_t slaveLine_ = -1;
  mutable uint8_t state_ = 0;
};

}  // namespace platform
