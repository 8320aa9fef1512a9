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
#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/device_ticks.h"
#include "platform/pc/pic8259.h"

namespace platform {

// A handler on the vector table; nullptr stands for the BIOS default, which
// acknowledges the controller and returns.
using InterruptHandler = void (*)();

class IoDevice;

// The functions serving one port, looked up once when a device is attached:
// a port access is then one table look-up and one call.
using PortReader = uint8_t (*)(IoDevice* device, uint16_t offset);
using PortWriter = void (*)(IoDevice* device, uint16_t offset, uint8_t value);
struct PortAccess {
  PortReader read;
  PortWriter write;
};

// A device decoding a range of I/O ports.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t ReadPort(uint16_t offset) = 0;
  virtual void WritePort(uint16_t offset, uint8_t value) = 0;
  // Called at delivery points on the main line (nothing in service): the
  // device may take a byte from its wire or move its transmitter on. True
  // when it found nothing to move: it is not ticked again until a wire
  // changes or a device calls WakeDeviceTicks (device_ticks.h).
  virtual bool Tick() { return true; }
  // How the register at `offset` is reached; by default through ReadPort
  // and WritePort. A device may give functions of its own for a register.
  virtual PortAccess AccessFor(uint16_t offset);
};

// Value read from a port that nothing decodes.
constexpr uint8_t kOpenBusValue = 0xFF;

// Port access and the flag; inline (defined at the end of this file).
inline uint8_t inb(uint16_t port);
inline void outb(uint16_t port, uint8_t value);

inline void cli();
inline void sti();
inline bool InterruptsEnabled();

// DOS get and set interrupt vector (INT 21h functions 35h and 25h).
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// Puts `device` at ports base .. base + count - 1 (replacing whatever was
// there); Detach removes it from every range it holds.
void AttachIoDevice(uint16_t base, uint16_t count, IoDevice* device);
void DetachIoDevice(IoDevice* device);

// The machine's 8259 pair. Main line only.
extern constinit PicPair g_interruptController;
inline PicPair& InterruptController() { return g_interruptController; }
// A device's interrupt output changed.
inline void SetIrqLine(int irq, bool level) { g_interruptController.SetIrq(irq, level); }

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
// Tests: every port access, reads with the value they gave, in order.
struct PortAccessRecord {
  uint16_t port;
  uint8_t value;
  bool write;
  bool operator==(const PortAccessRecord&) const = default;
};
void RecordPortAccesses(std::vector<PortAccessRecord>* log);

// Tests: no devices but the 8259 pair (reset, masked as the BIOS leaves
// it), the flag set, every vector nullptr.
void ResetPcBusForTest();

// ---- The inline part of port access and the flag (the bus's own state).
namespace bus_detail {

// What one port address decodes to: the functions serving it and what they
// are given (a device and the register's offset in its range; for the 8259
// pair the port itself).
struct PortSlot {
  PortReader read;
  PortWriter write;
  IoDevice* device;
  uint16_t offset;
};
constexpr int kPortPageBits = 8;
constexpr int kPortPageSize = 1 << kPortPageBits;
constexpr int kPortPages = 0x10000 >> kPortPageBits;
using PortPage = std::array<PortSlot, kPortPageSize>;

struct BusFlags {
  bool interruptsEnabled = true;
  bool logging = false;  // either log below is on
  std::vector<PortWrite>* writeLog = nullptr;
  std::vector<PortAccessRecord>* accessLog = nullptr;
};
extern constinit BusFlags g_flags;
extern constinit std::array<const PortPage*, kPortPages> g_portPages;

// Ticks, then takes every pending interrupt; the flag is set.
void Deliver();

inline const PortSlot& Slot(uint16_t port) {
  return (*g_portPages[port >> kPortPageBits])[port & (kPortPageSize - 1)];
}

// A delivery point with the flag set: nothing to do when nothing is
// requested and either a handler is in service (no tick then) or no device
// has anything to move.
inline void DeliveryPoint() {
  const PicPair& pic = g_interruptController;
  if (pic.SettledIdle() && (pic.AnyInService() || DevicesQuiet())) return;
  Deliver();
}

// Tests' logs, out of line.
void LogPortWrite(uint16_t port, uint8_t value);
void LogPortRead(uint16_t port, uint8_t value);

}  // namespace bus_detail

inline uint8_t inb(uint16_t port) {
  const bus_detail::PortSlot& slot = bus_detail::Slot(port);
  uint8_t value = slot.read(slot.device, slot.offset);
  if (bus_detail::g_flags.logging) [[unlikely]]
    bus_detail::LogPortRead(port, value);
  if (bus_detail::g_flags.interruptsEnabled) bus_detail::DeliveryPoint();
  return value;
}

inline void outb(uint16_t port, uint8_t value) {
  if (bus_detail::g_flags.logging) [[unlikely]]
    bus_detail::LogPortWrite(port, value);
  const bus_detail::PortSlot& slot = bus_detail::Slot(port);
  slot.write(slot.device, slot.offset, value);
  if (bus_detail::g_flags.interruptsEnabled) bus_detail::DeliveryPoint();
}

inline void cli() { bus_detail::g_flags.interruptsEnabled = false; }

inline void sti() {
  bus_detail::g_flags.interruptsEnabled = true;
  bus_detail::DeliveryPoint();
}

inline bool InterruptsEnabled() { return bus_detail::g_flags.interruptsEnabled; }

}  // namespace platform
