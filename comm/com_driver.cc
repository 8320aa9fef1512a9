// The serial driver's operations: open, line settings, close, the rings as
// the main line sees them, and the exit procedure.
#include "comm/com_driver.h"

#include <new>

#include "comm/com_port.h"
#include "comm/multitasker.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/process/heap.h"
#include "platform/line/line_wiring.h"

namespace comm {

using platform::inb;
using platform::outb;

namespace {

// Parity bits of the line control register.
struct ParityCode {
  char parity;
  uint8_t bits;
};
constexpr ParityCode kParityCodes[] = {
    {'N', 0x00}, {'O', 0x08}, {'E', 0x18}, {'M', 0x28}, {'S', 0x38}};
constexpr uint8_t kTwoStopBits = 0x04;
constexpr uint8_t kMinDataBits = 5;
constexpr uint8_t kMaxDataBits = 8;

// At exit, waits of this length for queued output, given up after this many
// in a row that move nothing (a peer that reads nothing cannot hang the exit).
constexpr int kDrainWaitMs = 100;
constexpr int kDrainIdleWaits = 10;

bool LineControlValue(char parity, uint8_t dataBits, uint8_t stopBits, uint8_t* value) {
  const ParityCode* code = nullptr;
  for (const ParityCode& c : kParityCodes)
    if (c.parity == parity) code = &c;
  if (code == nullptr || dataBits < kMinDataBits || dataBits > kMaxDataBits) return false;
  if (stopBits != 1 && stopBits != 2) return false;
  *value = static_cast<uint8_t>(code->bits | (dataBits - kMinDataBits) |
                                (stopBits == 2 ? kTwoStopBits : 0));
  return true;
}

void SetMaskBit(ComPort* p) {
  uint16_t reg = PicMaskRegister(p->VectorNumber);
  outb(reg, static_cast<uint8_t>(inb(reg) | p->PicMaskBit));
}

void ClearMaskBit(ComPort* p) {
  uint16_t reg = PicMaskRegister(p->VectorNumber);
  outb(reg, static_cast<uint8_t>(inb(reg) & ~p->PicMaskBit));
}

// Heap blocks of a port.
void* AllocateChecked(size_t size) {
  platform::Heap& heap = platform::ProgramHeap();
  if (heap.LargestFreeBlock() < size) return nullptr;
  return heap.Allocate(size);
}

void ReleaseRecord(ComPort* p) { platform::ProgramHeap().Free(p, sizeof(ComPort)); }

void ReleaseBlocks(ComPort* p) {
  platform::Heap& heap = platform::ProgramHeap();
  if (p->RxBuffer) heap.Free(p->RxBuffer, static_cast<size_t>(p->RxSize));
  if (p->TxBuffer) heap.Free(p->TxBuffer, static_cast<size_t>(p->TxSize));
  if (p->IsrStackTop) heap.Free(p->IsrStackTop - kIsrStackSize, kIsrStackSize);
  p->RxBuffer = p->TxBuffer = p->IsrStackTop = nullptr;
}

// Puts the vector back as it was before `port` took it. When another port of
// this driver opened later on the same vector and chains to this port's
// entry, that port is pointed past this one instead, so the chain survives
// closing in any order.
void RestoreVector(uint8_t port, ComPort* p) {
  platform::InterruptHandler mine = ComPortEntry(port);
  if (platform::GetIntVec(p->VectorNumber) != mine) {
    for (ComPort* q : ComDriver().PortTable) {
      if (q != nullptr && q != p && q->VectorNumber == p->VectorNumber &&
          q->SavedVector == mine) {
        q->SavedVector = p->SavedVector;
        return;
      }
    }
  }
  platform::SetIntVec(p->VectorNumber, p->SavedVector);
}

// Sends what is still queued before the port is closed at exit.
void DrainTransmitRing(ComPort* p) {
  int idle = 0;
  int16_t last = p->TxCount;
  while (p->TxCount > 0 && idle < kDrainIdleWaits) {
    if (p->CtsHandshake == 1 && (p->ModemStatus & kMsrCts) == 0) return;  // cannot move
    platform::WaitForEvents(kDrainWaitMs);
    if (p->TxCount < last) {
      last = p->TxCount;
      idle = 0;
    } else {
      ++idle;
    }
  }
}

void ComExitProc() {
  for (int i = 0; i < kPortTableSize; ++i) {
    uint8_t port = static_cast<uint8_t>(i + 1);
    if (ComPort* p = ComDriver().PortTable[i]) {
      DrainTransmitRing(p);
      ComClose(port, false);
    }
  }
}

}  // namespace

constinit ComDriverState g_comDriver;

void ResetComDriverForTest() { ComDriver() = ComDriverState(); }

void InitComDriver() {
  ComDriverState& s = ComDriver();
  for (ComPort*& slot : s.PortTable) slot = nullptr;
  // The wires first: their exit procedure (pushing out batched output) must
  // run after this driver's.
  platform::WireSerialPortsFromEnvironment();
  platform::AddExitProc(ComExitProc);
}

bool ComSetPortAddress(uint8_t port, uint16_t baseAddress, uint8_t maskBit, uint8_t vector) {
  int index = port & kPortNumberMask;
  if (index != 3 && index != 4) return false;
  PortSetting& s = ComDriver().Settable[index - 3];
  if (baseAddress != 0) s.BaseAddress = baseAddress;
  if (maskBit != 0) s.PicMaskBit = maskBit;
  if (vector != 0) s.VectorNumber = vector;
  return true;
}

namespace {

// Open checks ------------------------------------------------------------------

// Ports 1-4, not open already (an open port is kept as it is).
bool PortFree(int index) {
  return index >= 1 && index <= kOpenablePorts && ComDriver().PortTable[index - 1] == nullptr;
}

// Ring sizes the driver can work with, and a UART answering at the port's
// address (where nothing decodes it, it reads FFh).
bool PortUsable(int index, const ComPort& p, int16_t receiveSize, int16_t transmitSize) {
  if (receiveSize < kMinReceiveSize || transmitSize < kMinTransmitSize) return false;
  // Ports 3 and 4: the emulated card is jumpered to the settings.
  if (index > 2) platform::PlaceSerialPort(index, p.BaseAddress, p.VectorNumber);
  return inb(p.BaseAddress + kRegIir) != kNoUart;
}

// Allocations ------------------------------------------------------------------

// The port record, with the address, mask bit and vector set for the port.
ComPort* NewPortRecord(int index) {
  void* record = platform::ProgramHeap().Allocate(sizeof(ComPort));
  if (record == nullptr) return nullptr;
  ComPort* p = new (record) ComPort{};
  const ComDriverState& s = ComDriver();
  const PortSetting& setting = index <= 2 ? kPortDefaults[index - 1] : s.Settable[index - 3];
  p->BaseAddress = setting.BaseAddress;
  p->PicMaskBit = setting.PicMaskBit;
  p->VectorNumber = setting.VectorNumber;
  return p;
}

// The two rings and the interrupt stack, in that order; on failure none is
// left allocated.
bool AllocateBlocks(ComPort* p, int16_t receiveSize, int16_t transmitSize) {
  p->RxSize = receiveSize;
  p->TxSize = transmitSize;
  p->RxBuffer = static_cast<uint8_t*>(AllocateChecked(static_cast<size_t>(receiveSize)));
  if (p->RxBuffer != nullptr)
    p->TxBuffer = static_cast<uint8_t*>(AllocateChecked(static_cast<size_t>(transmitSize)));
  uint8_t* stack = nullptr;
  if (p->TxBuffer != nullptr) stack = static_cast<uint8_t*>(AllocateChecked(kIsrStackSize));
  if (stack == nullptr) {
    ReleaseBlocks(p);
    return false;
  }
  p->IsrStackTop = stack + kIsrStackSize;
  return true;
}

// Programming the line ---------------------------------------------------------

// Modem control, handshake and interrupt enable as they start, rings empty.
void InitPortState(ComPort* p, bool raiseLines) {
  p->ModemControl = raiseLines ? kMcrOut2RtsDtr : kMcrOut2;
  p->CtsHandshake = 0;
  p->TransmitterIdle = true;
  p->InterruptEnable = kIerAll;
  p->RxCount = 0;
  p->RxHead = p->RxTail = p->RxBuffer;
  p->RxEnd = p->RxBuffer + p->RxSize;
  p->TxCount = 0;
  p->TxHead = p->TxTail = p->TxBuffer;
  p->TxEnd = p->TxBuffer + p->TxSize;
}

// The port's interrupt entry on its vector, and the port in the table.
void InstallPort(int index, ComPort* p) {
  ComDriverState& s = ComDriver();
  p->SavedVector = platform::GetIntVec(p->VectorNumber);
  platform::SetIntVec(p->VectorNumber, ComPortEntry(index));
  s.EntryVector[index - 1] = p->VectorNumber;
  s.PortTable[index - 1] = p;
}

// Undoes InstallPort and the allocations.
void RemovePort(int index, ComPort* p) {
  platform::SetIntVec(p->VectorNumber, p->SavedVector);
  ReleaseBlocks(p);
  ReleaseRecord(p);
  ComDriver().PortTable[index - 1] = nullptr;
}

// Reads line status, modem status, data and interrupt identification, so
// that nothing from before the open stays pending.
void ClearPendingConditions(ComPort* p) {
  inb(p->BaseAddress + kRegLsr);
  p->ModemStatus = inb(p->BaseAddress + kRegMsr);
  inb(p->BaseAddress + kRegData);
  inb(p->BaseAddress + kRegIir);
}

}  // namespace

bool ComOpen(uint8_t port, uint16_t baud, char parity, uint8_t dataBits, uint8_t stopBits,
             int16_t receiveSize, int16_t transmitSize, bool raiseLines) {
  const int index = port & kPortNumberMask;
  if (!PortFree(index)) return false;

  ComPort* p = NewPortRecord(index);
  if (p == nullptr) return false;
  if (!PortUsable(index, *p, receiveSize, transmitSize) ||
      !AllocateBlocks(p, receiveSize, transmitSize)) {
    ReleaseRecord(p);
    return false;
  }

  InitPortState(p, raiseLines);
  InstallPort(index, p);
  if (!ComSetLine(port, baud, parity, dataBits, stopBits)) {
    RemovePort(index, p);
    return false;
  }
  ClearPendingConditions(p);
  return true;
}

bool ComSetLine(uint8_t port, uint16_t baud, char parity, uint8_t dataBits, uint8_t stopBits) {
  ComPort* p = SlotFor(port);
  if (p == nullptr) return false;
  if (baud == 0) return false;  // no divisor for it
  uint8_t lineControl = 0;
  if (!LineControlValue(parity, dataBits, stopBits, &lineControl)) return false;
  uint16_t divisor = static_cast<uint16_t>(kBaudDividend / baud);
  uint16_t base = p->BaseAddress;

  EnterDriverCritical();
  SetMaskBit(p);
  outb(base + kRegIer, 0);
  outb(base + kRegIer, 0);
  outb(base + kRegLcr, kLcrDivisorLatch);
  outb(base + kRegData, static_cast<uint8_t>(divisor & 0xFF));
  outb(base + kRegIer, static_cast<uint8_t>(divisor >> 8));
  outb(base + kRegLcr, lineControl);
  outb(base + kRegMcr, p->ModemControl);
  outb(base + kRegIer, p->InterruptEnable);
  outb(base + kRegIer, p->InterruptEnable);
  ClearMaskBit(p);
  LeaveDriverCritical();
  return true;
}

void ComClose(uint8_t port, bool dropLines) {
  ComPort* p = SlotFor(port);
  if (p == nullptr) return;
  EnterDriverCritical();
  outb(p->BaseAddress + kRegMcr,
       dropLines ? 0 : static_cast<uint8_t>(p->ModemControl & kMcrDtrRts));
  SetMaskBit(p);
  ReleaseBlocks(p);
  RestoreVector(port, p);
  LeaveDriverCritical();
  ComDriver().PortTable[(port & kPortNumberMask) - 1] = nullptr;
  ReleaseRecord(p);
}

bool ComSetCtsFlow(uint8_t port, uint8_t on) {
  ComPort* p = SlotFor(port);
  if (p == nullptr) return false;
  p->CtsHandshake = on;
  p->InterruptEnable |= kIerThrEmpty;
  outb(p->BaseAddress + kRegIer, p->InterruptEnable);
  return true;
}

bool ComPutChar(uint8_t port, uint8_t byte) {
  ComPort* p = SlotFor(port);
  if (p == nullptr) return false;
  bool queued = false;
  if (p->TxCount < p->TxSize) {
    EnterDriverCritical();
    *p->TxHead = byte;
    ++p->TxCount;
    if (++p->TxHead == p->TxEnd) p->TxHead = p->TxBuffer;
    LeaveDriverCritical();
    queued = true;
  }
  EnterDriverCritical();
  if (p->TransmitterIdle && p->TxCount > 0 &&
      (p->CtsHandshake == 0 || (p->ModemStatus & kMsrCts) != 0))
    ComStartTransmit(p);
  LeaveDriverCritical();
  return queued;
}

bool ComGetChar(uint8_t port, uint8_t* byte) {
  ComPort* p = SlotFor(port);
  if (p == nullptr) return false;
  if (p->RxCount <= 0) {
    *byte = 0xFF;
    return false;
  }
  *byte = *p->RxTail;
  EnterDriverCritical();
  --p->RxCount;
  LeaveDriverCritical();
  if (++p->RxTail == p->RxEnd) p->RxTail = p->RxBuffer;
  return true;
}

int16_t ComRxCount(uint8_t port) {
  ComPort* p = SlotFor(port);
  if (p == nullptr) return -1;
  EnterDriverCritical();
  int16_t count = p->RxCount;
  LeaveDriverCritical();
  return count;
}

int16_t ComTxCount(uint8_t port) {
  ComPort* p = SlotFor(port);
  if (p == nullptr) return -1;
  EnterDriverCritical();
  int16_t count = p->TxCount;
  LeaveDriverCritical();
  return count;
}

uint8_t ComModemStatus(uint8_t port) {
  ComPort* p = SlotFor(port);
  if (p == nullptr) return 0;
  EnterDriverCritical();
  uint8_t status = p->ModemStatus;
  p->ModemStatus &= static_cast<uint8_t>(~kMsrChangeBits);
  LeaveDriverCritical();
  return status;
}

}  // namespace comm
