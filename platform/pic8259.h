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
  uint8_t Read(uint16_t offset) const;
  void Write(uint16_t offset, uint8_t value);

  void SetLine(int line, bool level) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    if (level && (lines_ & bit) == 0) irr_ |= bit;  // rising edge latches
    lines_ = level ? (lines_ | bit) : (lines_ & ~bit);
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
  void Acknowledge(int line);

  uint8_t Mask() const { return imr_; }
  uint8_t InService() const { return isr_; }
  uint8_t Requests() const { return irr_; }
  uint8_t VectorBase() const { return vectorBase_; }

 private:
  void EndOfInterrupt();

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

  uint8_t ReadPort(uint16_t port) const;
  void WritePort(uint16_t port, uint8_t value);

  void SetIrq(int irq, bool level) {  // 0-15
    if (irq < 8)
      master_.SetLine(irq, level);
    else
      slave_.SetLine(irq - 8, level);
    stale_ = true;
  }
  // True when an interrupt would be taken now; Acknowledge moves it into
  // service and gives its vector.
  bool Pending() const {
    if (stale_) Refresh();
    return pending_;
  }
  uint8_t Acknowledge();
  bool AnyInService() const { return (master_.InService() | slave_.InService()) != 0; }

  const Pic8259& Master() const { return master_; }
  const Pic8259& Slave() const { return slave_; }

 private:
  uint8_t SlaveRequest() const {
    return slaveLine_ >= 0 ? static_cast<uint8_t>(1u << kPicCascadeLine) : 0;
  }
  void Refresh() const {
    slaveLine_ = static_cast<int8_t>(slave_.PendingLine());
    masterLine_ = static_cast<int8_t>(master_.PendingLine(SlaveRequest()));
    pending_ = masterLine_ >= 0;
    stale_ = false;
  }

  Pic8259 master_;
  Pic8259 slave_;
  // What Refresh found: the line each chip would deliver (-1: none); valid
  // while not stale.
  mutable int8_t masterLine_ = -1;
  mutable int8_t slaveLine_ = -1;
  mutable bool pending_ = false;
  mutable bool stale_ = false;
};

}  // namespace platform
