// Port dispatch, interrupt flag, vector table and synchronous delivery.
#include "platform/pc_bus.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

struct IoRange {
  uint16_t base;
  uint16_t count;
  IoDevice* device;
};

// The machine. Owned by this file; main line only (interrupt handlers run
// on the main line too, called from InterruptDeliveryPoint).
struct PcBusState {
  std::vector<IoRange> ranges;
  std::array<InterruptHandler, 256> vectors{};
  PicPair pic;
  bool interruptsEnabled = true;
  std::vector<PortWrite>* writeLog = nullptr;
};

PcBusState& Bus() {
  static PcBusState state;
  return state;
}

bool IsPicPort(uint16_t port) {
  return port == kPicMasterCommand || port == kPicMasterMask || port == kPicSlaveCommand ||
         port == kPicSlaveMask;
}

const IoRange* FindRange(uint16_t port) {
  for (const IoRange& r : Bus().ranges)
    if (port >= r.base && port - r.base < r.count) return &r;
  return nullptr;
}

// What the BIOS's handler does for a hardware line nobody took over.
void DefaultIrqHandler(uint8_t vector) {
  PicPair& pic = Bus().pic;
  if (vector >= kPicSlaveVectorBase) pic.WritePort(kPicSlaveCommand, kPicNonSpecificEoi);
  pic.WritePort(kPicMasterCommand, kPicNonSpecificEoi);
}

}  // namespace

uint8_t inb(uint16_t port) {
  uint8_t value = kOpenBusValue;
  if (IsPicPort(port)) {
    value = Bus().pic.ReadPort(port);
  } else if (const IoRange* r = FindRange(port)) {
    value = r->device->ReadPort(static_cast<uint16_t>(port - r->base));
  }
  InterruptDeliveryPoint();
  return value;
}

void outb(uint16_t port, uint8_t value) {
  PcBusState& bus = Bus();
  if (bus.writeLog != nullptr) bus.writeLog->push_back({port, value});
  if (IsPicPort(port)) {
    bus.pic.WritePort(port, value);
  } else if (const IoRange* r = FindRange(port)) {
    r->device->WritePort(static_cast<uint16_t>(port - r->base), value);
  }
  InterruptDeliveryPoint();
}

void cli() { Bus().interruptsEnabled = false; }

void sti() {
  Bus().interruptsEnabled = true;
  InterruptDeliveryPoint();
}

bool InterruptsEnabled() { return Bus().interruptsEnabled; }

InterruptHandler GetIntVec(uint8_t vector) { return Bus().vectors[vector]; }

void SetIntVec(uint8_t vector, InterruptHandler handler) { Bus().vectors[vector] = handler; }

void AttachIoDevice(uint16_t base, uint16_t count, IoDevice* device) {
  auto& ranges = Bus().ranges;
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                              [&](const IoRange& r) {
                                return r.base < base + count && base < r.base + r.count;
                              }),
               ranges.end());
  ranges.push_back({base, count, device});
}

void DetachIoDevice(IoDevice* device) {
  auto& ranges = Bus().ranges;
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                              [&](const IoRange& r) { return r.device == device; }),
               ranges.end());
}

PicPair& InterruptController() { return Bus().pic; }

void SetIrqLine(int irq, bool level) { Bus().pic.SetIrq(irq, level); }

void InterruptDeliveryPoint() {
  PcBusState& bus = Bus();
  if (!bus.interruptsEnabled) return;
  if (!bus.pic.AnyInService()) {
    // By index: a device may attach or detach others while ticking.
    for (size_t i = 0; i < bus.ranges.size(); ++i) bus.ranges[i].device->Tick();
  }
  while (bus.interruptsEnabled && bus.pic.Pending()) {
    uint8_t vector = bus.pic.Acknowledge();
    bus.interruptsEnabled = false;  // INT clears the flag
    if (InterruptHandler handler = bus.vectors[vector])
      handler();
    else
      DefaultIrqHandler(vector);
    bus.interruptsEnabled = true;  // IRET restores it
  }
}

void RecordPortWrites(std::vector<PortWrite>* log) { Bus().writeLog = log; }

void ResetPcBusForTest() {
  PcBusState& bus = Bus();
  bus.ranges.clear();
  bus.vectors.fill(nullptr);
  bus.pic = PicPair();
  bus.interruptsEnabled = true;
  bus.writeLog = nullptr;
}

}  // namespace platform
