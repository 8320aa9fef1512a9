// What a UART's wire is connected to. One backend per wiring (tty or PTY
// slave, inherited descriptor, stdio) and a buffer for tests. The UART model
// never touches a descriptor itself; it asks the backend.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/pc/device_ticks.h"

namespace platform {

// The line as the UART's divisor latch and line control register set it.
struct LineSettings {
  uint16_t divisor = 12;  // 115200 / divisor bits per second; 0 counts as 65536
  uint8_t dataBits = 8;   // 5-8
  char parity = 'N';      // N O E M S
  uint8_t stopBits = 1;   // 1 or 2
  bool breakOn = false;
  bool operator==(const LineSettings&) const = default;
};

// Modem status register positions of the lines a backend reports.
constexpr uint8_t kLineCts = 0x10;
constexpr uint8_t kLineDsr = 0x20;
constexpr uint8_t kLineRing = 0x40;
constexpr uint8_t kLineCarrier = 0x80;
constexpr uint8_t kLinesConnected = kLineCts | kLineDsr | kLineCarrier;

class LineBackend {
 public:
  LineBackend() = default;
  LineBackend(const LineBackend&) = delete;
  LineBackend& operator=(const LineBackend&) = delete;
  virtual ~LineBackend() = default;


  // Receiving: a byte from the wire waits; take it.
  virtual bool CanReceive() = 0;
  virtual uint8_t Receive() = 0;

  // Transmitting: the backend has room for a byte (a peer that stops reading
  // makes this false until the wire takes output again); queue one.
  virtual bool CanTransmit() = 0;
  virtual void Transmit(uint8_t byte) = 0;
  // Room for `bytes` of a layer's own (telnet answers) beside the UART's:
  // a small reserve past what CanTransmit allows, none once a peer that
  // does not read has let it fill.
  virtual bool CanTransmitControl(size_t bytes) {
    (void)bytes;
    return CanTransmit();
  }
  // The same without a call while the backend holds a transmit window open
  // (room it has set aside for bytes stored straight into its output);
  // false when the window is shut: then ask CanTransmit and Transmit.
  bool TransmitInWindow(uint8_t byte) {
    if (txNext_ == txEnd_) return false;
    *txNext_++ = byte;
    return true;
  }

  virtual void SetLineSettings(const LineSettings& settings) = 0;
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  // CTS, DSR, RI and DCD in their modem status register positions, as last
  // seen (refreshed in Service, never by a system call per register read).
  virtual uint8_t ModemLines() = 0;
  // The hang-up event: true once the other side has gone (carrier lost).
  virtual bool HungUp() = 0;

  // Descriptors for the wait (-1: none) and the poll events wanted now.
  virtual int ReadFd() { return -1; }
  virtual int WriteFd() { return -1; }
  virtual short ReadEvents() { return 0; }
  virtual short WriteEvents() { return 0; }
  // After poll: read what arrived, write what is queued, look at the modem
  // lines. `revents` may be 0 (called before blocking, or by a test).
  virtual void Service(short readEvents, short writeEvents) {
    (void)readEvents;
    (void)writeEvents;
  }
  // Pushes batched output to the wire without blocking.
  virtual void Flush() {}
  // At exit: pushes everything batched, waiting a bounded time for a slow
  // peer, and gives the descriptor back as it was found.
  virtual void Finish() {}

 protected:
  // Input arrived, room to transmit grew, the modem lines or the hang-up
  // changed: what CanReceive, CanTransmit or ModemLines answered may no
  // longer hold, so the UART is ticked again.
  void NoteChange() { WakeDeviceTicks(); }

  // The transmit window: bytes go to txNext_ onwards until it reaches
  // txEnd_; the backend sets both and reads back how far txNext_ got. Shut
  // (the two equal) by default.
  uint8_t* txNext_ = nullptr;
  uint8_t* txEnd_ = nullptr;
};

// Bits per second for a divisor.
inline uint32_t BaudFromDivisor(uint16_t divisor) {
  return 115200u / (divisor == 0 ? 65536u : divisor);
}

}  // namespace platform
