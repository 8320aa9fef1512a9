// The interrupt side of the serial driver: one entry per port 1 to 4 and
// ComService (ComStartTransmit is inline in com_port.h).
//
// Acknowledging the controller: each interrupt is acknowledged exactly once,
// by the entry that ends the chain (an entry of port 3 or 4 that continues in
// another port's entry leaves it to that one). It is sent also when nothing
// was pending (a spurious interrupt, or one whose cause an earlier pass
// already served), so the line is never left blocked in service.
#include "comm/com_port.h"

namespace comm {

using platform::inb;
using platform::outb;

namespace {

void RunEntry(int port) {
  ComPort* p = ComDriver().PortTable[port - 1];
  if (p == nullptr) {
    // A stale vector: only acknowledge.
    AcknowledgeController(ComDriver().EntryVector[port - 1]);
    return;
  }
  uint8_t here = 0;
  p->SavedStack = &here;  // the handler's stack is the process's own here
  ComService(p);
  p->SavedStack = nullptr;
  uint8_t vector = p->VectorNumber;
  if (port >= 3) {
    int next = ComPortEntryNumber(p->SavedVector);
    if (next != 0) {
      RunEntry(next);  // continue in that entry; it acknowledges
      return;
    }
  }
  platform::cli();
  AcknowledgeController(vector);
}

void Entry1() { RunEntry(1); }
void Entry2() { RunEntry(2); }
void Entry3() { RunEntry(3); }
void Entry4() { RunEntry(4); }

constexpr platform::InterruptHandler kEntries[kOpenablePorts] = {Entry1, Entry2, Entry3, Entry4};

}  // namespace

platform::InterruptHandler ComPortEntry(int port) { return kEntries[port - 1]; }

int ComPortEntryNumber(platform::InterruptHandler handler) {
  for (int i = 0; i < kOpenablePorts; ++i)
    if (handler == kEntries[i]) return i + 1;
  return 0;
}

uint16_t PicMaskRegister(uint8_t vector) {
  return vector <= kLastFirstControllerVector ? kPicMask1 : kPicMask2;
}

namespace {

// The causes other than THR empty, out of line: the loop below, taken at
// every byte sent, stays short.
[[gnu::noinline]] void ServeCause(ComPort* p, uint8_t cause) {
  uint16_t base = p->BaseAddress;
  switch (cause) {
    case kIirLineStatus:
      inb(base + kRegLsr);  // errors and breaks are cleared, not passed on
      break;
    case kIirReceived: {
      uint8_t byte = inb(base + kRegData);
      if (p->RxCount < p->RxSize) {
        *p->RxHead = byte;
        ++p->RxCount;
        if (++p->RxHead == p->RxEnd) p->RxHead = p->RxBuffer;
      }
      break;
    }
    case kIirModemStatus: {
      uint8_t status = inb(base + kRegMsr);
      // Change bits not yet reported to the main line are kept.
      p->ModemStatus = static_cast<uint8_t>(status | (p->ModemStatus & kMsrChangeBits));
      if ((status & kMsrCtsRose) == kMsrCtsRose && p->TxCount != 0) ComStartTransmit(p);
      break;
    }
  }
}

}  // namespace

bool ComService(ComPort* p) {
  const uint16_t iir = static_cast<uint16_t>(p->BaseAddress + kRegIir);
  uint8_t id = inb(iir);
  if (id & kIirNothingPending) return false;
  platform::sti();
  do {
    uint8_t cause = static_cast<uint8_t>(id & kIirCauseMask);
    if (cause == kIirThrEmpty) {
      p->TransmitterIdle = true;
      if (p->TxCount != 0) ComStartTransmit(p);
    } else {
      ServeCause(p, cause);
    }
    id = inb(iir);
  } while ((id & kIirNothingPending) == 0);
  platform::cli();
  return true;
}

}  // namespace comm
