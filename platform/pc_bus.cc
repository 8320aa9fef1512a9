// Port dispatch, interrupt flag, vector table and synchronous delivery.
#include "platform/pc_bus.h"

#include <algorithm>
#include <array>
#include <memory>

namespace platform {

namespace {

struct IoRange {
  uint16_t base;
  uint16_t count;
  IoDevice* device;
};

// What one port address decodes to: a device and its range's base, the
// 8259 pair, or nothing.
struct PortSlot {
  IoDevice* device = nullptr;
  uint16_t base = 0;
  bool pic = false;
};

// The port space as a table of 256 pages of 256 ports each, a page made
// only when something decodes a port in it. Rebuilt from the ranges at
// every attach and detach, so a port access is one look-up.
constexpr int kPortPageBits = 8;
constexpr int kPortPageSize = 1 << kPortPageBits;
constexpr int kPortPages = 0x10000 >> kPortPageBits;
using PortPage = std::array<PortSlot, kPortPageSize>;

// The machine. Owned by this file; main line only (interrupt handlers run
// on the main line too, called from InterruptDeliveryPoint). Constant
// initialised, so port access before main and after exit is safe.
struct PcBusState {
  std::vector<IoRange> ranges;
  std::array<std::unique_ptr<PortPage>, kPortPages> ports{};
  std::array<InterruptHandler, 256> vectors{};
  PicPair pic;
  bool interruptsEnabled = true;
  std::vector<PortWrite>* writeLog = nullptr;
};

constinit PcBusState g_bus;

constexpr uint16_t kPicPorts[] = {kPicMasterCommand, kPicMasterMask, kPicSlaveCommand,
                                  kPicSlaveMask};

PortSlot& SlotFor(uint16_t port) {
  std::unique_ptr<PortPage>& page = g_bus.ports[port >> kPortPageBits];
  if (!page) page = std::make_unique<PortPage>();
  return (*page)[port & (kPortPageSize - 1)];
}

constexpr PortSlot kPicSlot{nullptr, 0, true};

bool IsPicPort(uint16_t port) {
  return std::find(std::begin(kPicPorts), std::end(kPicPorts), port) != std::end(kPicPorts);
}

// Before the first attach the table is empty; the 8259 pair is there all
// the same.
const PortSlot* FindSlot(uint16_t port) {
  const PortPage* page = g_bus.ports[port >> kPortPageBits].get();
  if (page != nullptr) return &(*page)[port & (kPortPageSize - 1)];
  return IsPicPort(port) ? &kPicSlot : nullptr;
}

void RebuildPortTable() {
  for (auto& page : g_bus.ports) page.reset();
  for (const IoRange& r : g_bus.ranges) {
    for (uint32_t i = 0; i < r.count; ++i) {
      auto port = static_cast<uint16_t>(r.base + i);
      SlotFor(port) = PortSlot{r.device, r.base, false};
    }
  }
  // The 8259 pair answers before any card on its ports.
  for (uint16_t port : kPicPorts) SlotFor(port) = kPicSlot;
}

// What the BIOS's handler does for a hardware line nobody took over.
void DefaultIrqHandler(uint8_t vector) {
  PicPair& pic = g_bus.pic;
  if (vector >= kPicSlaveVectorBase) pic.WritePort(kPicSlaveCommand, kPicNonSpecificEoi);
  pic.WritePort(kPicMasterCommand, kPicNonSpecificEoi);
}

// Ticks, then takes every pending interrupt; the flag is set. Kept out of
// line so that a port access with the flag clear stays a short path.
[[gnu::noinline]] void Deliver() {
  PcBusState& bus = g_bus;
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

}  // namespace

uint8_t inb(uint16_t port) {
  uint8_t value = kOpenBusValue;
  if (const PortSlot* slot = FindSlot(port)) {
    if (slot->device != nullptr)
      value = slot->device->ReadPort(static_cast<uint16_t>(port - slot->base));
    else if (slot->pic)
      value = g_bus.pic.ReadPort(port);
  }
  if (g_bus.interruptsEnabled) Deliver();
  return value;
}

void outb(uint16_t port, uint8_t value) {
  PcBusState& bus = g_bus;
  if (bus.writeLog != nullptr) bus.writeLog->push_back({port, value});
  if (const PortSlot* slot = FindSlot(port)) {
    if (slot->device != nullptr)
      slot->device->WritePort(static_cast<uint16_t>(port - slot->base), value);
    else if (slot->pic)
      bus.pic.WritePort(port, value);
  }
  if (bus.interruptsEnabled) Deliver();
}

void cli() { g_bus.interruptsEnabled = false; }

void sti() {
  g_bus.interruptsEnabled = true;
  Deliver();
}

bool InterruptsEnabled() { return g_bus.interruptsEnabled; }

InterruptHandler GetIntVec(uint8_t vector) { return g_bus.vectors[vector]; }

void SetIntVec(uint8_t vector, InterruptHandler handler) { g_bus.vectors[vector] = handler; }

void AttachIoDevice(uint16_t base, uint16_t count, IoDevice* device) {
  auto& ranges = g_bus.ranges;
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                              [&](const IoRange& r) {
                                return r.base < base + count && base < r.base + r.count;
                              }),
               ranges.end());
  ranges.push_back({base, count, device});
  RebuildPortTable();
}

void DetachIoDevice(IoDevice* device) {
  auto& ranges = g_bus.ranges;
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                              [&](const IoRange& r) { return r.device == device; }),
               ranges.end());
  RebuildPortTable();
}

PicPair& InterruptController() { return g_bus.pic; }

void SetIrqLine(int irq, bool level) { g_bus.pic.SetIrq(irq, level); }

void InterruptDeliveryPoint() {
  if (g_bus.interruptsEnabled) Deliver();
}

void RecordPortWrites(std::vector<PortWrite>* log) { g_bus.writeLog = log; }

void ResetPcBusForTest() {
  PcBusState& bus = g_bus;
  bus.ranges.clear();
  RebuildPortTable();
  bus.vectors.fill(nullptr);
  bus.pic = PicPair();
  bus.interruptsEnabled = true;
  bus.writeLog = nullptr;
}

}  // namespace platform
