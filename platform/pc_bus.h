// The PC as the serial driver sees it: port I/O dispatched to the devices on
// the bus, the processor's interrupt flag, the interrupt vector table and the
// delivery of interrupts through the 8259 pair.
//
// Delivery is synchronous, on the main line, at three kinds of points: after
// every port access, when sti sets the interrupt flag, and in the wait (the
// serial lines' wake sources). It never happens while the flag is clear. A
// handler runs with the flag clear (as after INT); when it returns, the flag
// is set again (as by IRET) and the next pending interrupt may follow.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/pic8259.h"

namespace platform {

// A handler on the vector table; nullptr stands for the BIOS default, which
// acknowledges the controller and returns.
using InterruptHandler = void (*)();

// A device decoding a range of I/O ports.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t ReadPort(uint16_t offset) = 0;
  virtual void WritePort(uint16_t offset, uint8_t value) = 0;
  // Called at delivery points on the main line (nothing in service): the
  // device may take a byte from its wire or move its transmitter on.
  virtual void Tick() {}
};

// Value read from a port that nothing decodes.
constexpr uint8_t kOpenBusValue = 0xFF;

uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);

void cli();
void sti();
bool InterruptsEnabled();

// DOS get and set interrupt vector (INT 21h functions 35h and 25h).
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// Puts `device` at ports base .. base + count - 1 (replacing whatever was
// there); Detach removes it from every range it holds.
void AttachIoDevice(uint16_t base, uint16_t count, IoDevice* device);
void DetachIoDevice(IoDevice* device);

PicPair& InterruptController();
// A device's interrupt output changed.
void SetIrqLine(int irq, bool level);

// A delivery point: ticks the devices when nothing is in service, then takes
// every pending interrupt while the flag is set.
void InterruptDeliveryPoint();

// Tests: every port write, in order, appended to `log` (nullptr stops).
struct PortWrite {
  uint16_t port;
  uint8_t value;
  bool operator==(const PortWrite&) const = default;
};
void RecordPortWrites(std::vector<PortWrite>* log);

// Tests: no devices but the 8259 pair (reset, masked as the BIOS leaves
// it), the flag set, every vector nullptr.
void ResetPcBusForTest();

}  // namespace platform
