// Port dispatch, interrupt flag, vector table and synchronous delivery.
#include "platform/pc/pc_bus.h"

#include <algorithm>
#include <array>
#include <memory>

namespace platform {

constinit PicPair g_interruptController;

namespace {

struct IoRange {
  uint16_t base;
  uint16_t count;
  IoDevice* device;
};

uint8_t ReadOpenBus(IoDevice*, uint16_t) { return kOpenBusValue; }
void WriteNowhere(IoDevice*, uint16_t, uint8_t) {}
template <uint16_t kPort>
uint8_t ReadPic(IoDevice*, uint16_t) {
  return g_interruptController.ReadPort(kPort);
}
template <uint16_t kPort>
void WritePic(IoDevice*, uint16_t, uint8_t value) {
  g_interruptController.WritePort(kPort, value);
}
uint8_t ReadThroughDevice(IoDevice* device, uint16_t offset) { return device->ReadPort(offset); }
void WriteThroughDevice(IoDevice* device, uint16_t offset, uint8_t value) {
  device->WritePort(offset, value);
}

// The port space as a table of 256 pages of 256 ports each. Pages nothing
// but the 8259 pair decodes are shared constant pages; a page where a device
// sits is made at attach. Rebuilt from the ranges at every attach and
// detach, so a port access is one look-up and one call.
using bus_detail::kPortPageBits;
using bus_detail::kPortPages;
using bus_detail::kPortPageSize;
using bus_detail::PortPage;
using bus_detail::PortSlot;

// The 8259 pair's ports, each served by functions of its own.
constexpr PortSlot PicSlot(uint16_t port) {
  switch (port) {
    case kPicMasterCommand:
      return {ReadPic<kPicMasterCommand>, WritePic<kPicMasterCommand>, nullptr, port};
    case kPicMasterMask:
      return {ReadPic<kPicMasterMask>, WritePic<kPicMasterMask>, nullptr, port};
    case kPicSlaveCommand:
      return {ReadPic<kPicSlaveCommand>, WritePic<kPicSlaveCommand>, nullptr, port};
    default:
      return {ReadPic<kPicSlaveMask>, WritePic<kPicSlaveMask>, nullptr, port};
  }
}
constexpr uint16_t kPicPorts[] = {kPicMasterCommand, kPicMasterMask, kPicSlaveCommand,
                                  kPicSlaveMask};

constexpr PortPage EmptyPage(bool withPic) {
  PortPage page{};
  for (int i = 0; i < kPortPageSize; ++i)
    page[i] = PortSlot{ReadOpenBus, WriteNowhere, nullptr, 0};
  if (withPic)
    for (uint16_t port : kPicPorts)
      if ((port >> kPortPageBits) == 0) page[port] = PicSlot(port);
  return page;
}
static_assert((kPicSlaveMask >> kPortPageBits) == 0, "the 8259 pair sits in page 0");

constexpr PortPage kOpenPage = EmptyPage(false);
constexpr PortPage kPicPage = EmptyPage(true);

constexpr std::array<const PortPage*, kPortPages> InitialPages() {
  std::array<const PortPage*, kPortPages> pages{};
  for (auto& page : pages) page = &kOpenPage;
  pages[0] = &kPicPage;
  return pages;
}

// The machine. Owned by this file; main line only (interrupt handlers run
// on the main line too, called from InterruptDeliveryPoint). Constant
// initialised, so port access before main and after exit is safe.
// The flag, the write log and the page table are read inline by port
// access (bus_detail in pc_bus.h).
struct PcBusState {
  std::vector<IoRange> ranges;
  std::array<std::unique_ptr<PortPage>, kPortPages> ownPages{};
  std::array<InterruptHandler, 256> vectors{};
};

constinit PcBusState g_bus;
auto& g_ports = bus_detail::g_portPages;
auto& g_flags = bus_detail::g_flags;

PortSlot& SlotFor(uint16_t port) {
  int index = port >> kPortPageBits;
  std::unique_ptr<PortPage>& own = g_bus.ownPages[index];
  if (!own) {
    own = std::make_unique<PortPage>(*g_ports[index]);
    g_ports[index] = own.get();
  }
  return (*own)[port & (kPortPageSize - 1)];
}

void RebuildPortTable() {
  WakeDeviceTicks();
  for (auto& page : g_bus.ownPages) page.reset();
  g_ports = InitialPages();
  for (const IoRange& r : g_bus.ranges) {
    for (uint32_t i = 0; i < r.count; ++i) {
      auto offset = static_cast<uint16_t>(i);
      PortAccess access = r.device->AccessFor(offset);
      SlotFor(static_cast<uint16_t>(r.base + i)) =
          PortSlot{access.read, access.write, r.device, offset};
    }
  }
  // The 8259 pair answers before any card on its ports.
  for (uint16_t port : kPicPorts) SlotFor(port) = PicSlot(port);
}

// What the BIOS's handler does for a hardware line nobody took over.
void DefaultIrqHandler(uint8_t vector) {
  PicPair& pic = g_interruptController;
  if (vector >= kPicSlaveVectorBase) pic.WritePort(kPicSlaveCommand, kPicNonSpecificEoi);
  pic.WritePort(kPicMasterCommand, kPicNonSpecificEoi);
}

}  // namespace

namespace bus_detail {

constinit BusFlags g_flags;
constinit std::array<const PortPage*, kPortPages> g_portPages = InitialPages();

void LogPortWrite(uint16_t port, uint8_t value) {
  if (g_flags.writeLog != nullptr) g_flags.writeLog->push_back({port, value});
  if (g_flags.accessLog != nullptr) g_flags.accessLog->push_back({port, value, true});
}

void LogPortRead(uint16_t port, uint8_t value) {
  if (g_flags.accessLog != nullptr) g_flags.accessLog->push_back({port, value, false});
}

// Out of line, so that a port access stays short. Called when an interrupt
// may be pending or the devices may need a tick.
void Deliver() {
  PcBusState& bus = g_bus;
  PicPair& pic = g_interruptController;
  if (!pic.Pending() && pic.AnyInService()) return;
  if (!pic.AnyInService() && !DevicesQuiet()) {
    // Quiet unless a tick moves something or something wakes the devices
    // meanwhile. By index: a device may attach or detach others while
    // ticking.
    g_devicesQuiet = true;
    for (size_t i = 0; i < bus.ranges.size(); ++i)
      if (!bus.ranges[i].device->Tick()) WakeDeviceTicks();
  }
  while (g_flags.interruptsEnabled && pic.Pending()) {
    uint8_t vector = pic.Acknowledge();
    g_flags.interruptsEnabled = false;  // INT clears the flag
    if (InterruptHandler handler = bus.vectors[vector])
      handler();
    else
      DefaultIrqHandler(vector);
    g_flags.interruptsEnabled = true;  // IRET restores it
  }
}

}  // namespace bus_detail

PortAccess IoDevice::AccessFor(uint16_t) { return {ReadThroughDevice, WriteThroughDevice}; }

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

void InterruptDeliveryPoint() {
  if (g_flags.interruptsEnabled) bus_detail::DeliveryPoint();
}

void RecordPortWrites(std::vector<PortWrite>* log) {
  g_flags.writeLog = log;
  g_flags.logging = g_flags.writeLog != nullptr || g_flags.accessLog != nullptr;
}

void RecordPortAccesses(std::vector<PortAccessRecord>* log) {
  g_flags.accessLog = log;
  g_flags.logging = g_flags.writeLog != nullptr || g_flags.accessLog != nullptr;
}

void ResetPcBusForTest() {
  PcBusState& bus = g_bus;
  bus.ranges.clear();
  RebuildPortTable();
  bus.vectors.fill(nullptr);
  g_interruptController = PicPair();
  g_flags = bus_detail::BusFlags();
}

}  // namespace platform
