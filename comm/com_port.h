// The serial driver's inside: the port record, the port table and the
// driver-wide settings, shared by the operations (com_driver.cc) and the
// interrupt side (com_service.cc).
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/com_driver.h"
#include "comm/multitasker.h"
#include "platform/pc/pc_bus.h"

namespace comm {

constexpr int kPortTableSize = 15;
constexpr uint8_t kPortNumberMask = 0x0F;
constexpr int kOpenablePorts = 4;
constexpr size_t kIsrStackSize = 624;
constexpr int16_t kMinReceiveSize = 128;
constexpr int16_t kMinTransmitSize = 64;

// UART register offsets from BaseAddress.
constexpr uint16_t kRegData = 0;  // RBR / THR; divisor low while the latch is open
constexpr uint16_t kRegIer = 1;   // divisor high while the latch is open
constexpr uint16_t kRegIir = 2;
constexpr uint16_t kRegLcr = 3;
constexpr uint16_t kRegMcr = 4;
constexpr uint16_t kRegLsr = 5;
constexpr uint16_t kRegMsr = 6;

constexpr uint8_t kLcrDivisorLatch = 0x80;
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kMcrOut2RtsDtr = 0x0B;
constexpr uint8_t kMcrDtrRts = 0x03;
constexpr uint8_t kIerAll = 0x0F;
constexpr uint8_t kIerThrEmpty = 0x02;
constexpr uint8_t kIirNothingPending = 0x01;  // bit 0 alone: FIFO bits ignored
constexpr uint8_t kIirCauseMask = 0x06;
constexpr uint8_t kIirLineStatus = 0x06;
constexpr uint8_t kIirReceived = 0x04;
constexpr uint8_t kIirThrEmpty = 0x02;
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kMsrChangeBits = 0x0F;
constexpr uint8_t kMsrCtsRose = kMsrCtsChanged | kMsrCts;
// What a port address with no UART behind it reads.
constexpr uint8_t kNoUart = 0xFF;

// 8259.
constexpr uint16_t kPicMask1 = 0x21;
constexpr uint16_t kPicMask2 = 0xA1;
constexpr uint16_t kPicCommand1 = 0x20;
constexpr uint16_t kPicCommand2 = 0xA0;
constexpr uint8_t kPicEoi = 0x20;
constexpr uint8_t kLastFirstControllerVector = 15;

constexpr uint32_t kBaudDividend = 115200;

// One open port; lives in a ProgramHeap block. The pointers point into the
// port's own heap blocks.
struct ComPort {
  platform::InterruptHandler SavedVector;
  uint16_t BaseAddress;
  uint8_t VectorNumber;
  uint8_t PicMaskBit;
  uint8_t ModemStatus;
  uint8_t ModemControl;
  uint8_t InterruptEnable;
  uint8_t CtsHandshake;
  bool TransmitterIdle;
  uint8_t* RxBuffer;
  int16_t RxSize;
  int16_t RxCount;
  uint8_t* RxHead;
  uint8_t* RxTail;
  uint8_t* RxEnd;
  uint8_t* TxBuffer;
  int16_t TxSize;
  int16_t TxCount;
  uint8_t* TxHead;
  uint8_t* TxTail;
  uint8_t* TxEnd;
  void* SavedStack;
  uint8_t* IsrStackTop;
};

// Address, mask bit and vector of a port.
struct PortSetting {
  uint16_t BaseAddress;
  uint8_t PicMaskBit;
  uint8_t VectorNumber;
};

// Ports 1 to 4 as the PC has them; 3 and 4 are settable.
constexpr PortSetting kPortDefaults[kOpenablePorts] = {
    {0x3F8, 0x10, 0x0C}, {0x2F8, 0x08, 0x0B}, {0x3E8, 0x10, 0x0C}, {0x2E8, 0x08, 0x0B}};

// Driver state. Owned by the serial driver; the port records it points to
// are shared with the interrupt handler (see the critical section).
struct ComDriverState {
  ComPort* PortTable[kPortTableSize] = {};
  // Ports 3 and 4's settable values.
  PortSetting Settable[2] = {kPortDefaults[2], kPortDefaults[3]};
  // The vector each openable port was last opened on (for a stray entry).
  uint8_t EntryVector[kOpenablePorts] = {};
};

// Owned by the driver (com_driver.cc); inline so that the per-byte paths
// reach the port table without a call.
extern constinit ComDriverState g_comDriver;
inline ComDriverState& ComDriver() { return g_comDriver; }
// Tests: empties the table (blocks stay with the test's heap) and puts the
// settable values back.
void ResetComDriverForTest();

inline ComPort* SlotFor(uint8_t port) {
  int index = port & kPortNumberMask;
  if (index == 0) return nullptr;
  return ComDriver().PortTable[index - 1];
}

// Interrupts off and task switching suspended; does not nest.
inline void EnterDriverCritical() {
  EnterCriticalRegion();
  platform::cli();
}
inline void LeaveDriverCritical() {
  platform::sti();
  LeaveCriticalRegion();
}

// The interrupt side.
platform::InterruptHandler ComPortEntry(int port);  // ports 1-4
// Which port's entry `handler` is (0: none of them).
int ComPortEntryNumber(platform::InterruptHandler handler);
// Serves every pending cause of the port's UART; false when nothing was
// pending. Leaves interrupts disabled when it served something.
bool ComService(ComPort* port);
// Inline: both per-byte paths (ComPutChar, the THR-empty loop) run it.
inline void ComStartTransmit(ComPort* p) {
  if (!p->TransmitterIdle) return;
  if (p->CtsHandshake == 1 && (p->ModemStatus & kMsrCts) == 0) return;
  uint8_t byte = *p->TxTail;
  p->TransmitterIdle = false;
  --p->TxCount;
  if (++p->TxTail == p->TxEnd) p->TxTail = p->TxBuffer;
  platform::outb(p->BaseAddress + kRegData, byte);
}
uint16_t PicMaskRegister(uint8_t vector);
// Non-specific end of interrupt for a line on `vector`; inline, as every
// interrupt ends with it.
inline void AcknowledgeController(uint8_t vector) {
  if (vector > kLastFirstControllerVector) platform::outb(kPicCommand2, kPicEoi);
  platform::outb(kPicCommand1, kPicEoi);
}

}  // namespace comm
