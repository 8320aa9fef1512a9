// What a UART's wire is connected to. One backend per wiring (tty or PTY
// slave, inherited descriptor, stdio) and a buffer for tests. The UART model
// never touches a descriptor itself; it asks the backend.
#pragma once
#include <cstdint>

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

  // Counts changes on the wire's side: input arrived, room to transmit
  // grown, modem lines or the hang-up changed. While it stands still, what
  // CanReceive, CanTransmit and ModemLines answered stays true, except as
  // the UART's own Receive and Transmit move it; so a UART that found
  // nothing to do need not ask again until it moves.
  uint32_t Changes() const { return *changes_; }

  // Receiving: a byte from the wire waits; take it.
  virtual bool CanReceive() = 0;
  virtual uint8_t Receive() = 0;

  // Transmitting: the backend has room for a byte (a peer that stops reading
  // makes this false until the wire takes output again); queue one.
  virtual bool CanTransmit() = 0;
  virtual void Transmit(uint8_t byte) = 0;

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
  void NoteChange() { ++*changes_; }
  // A layer over `wire` counts on the wire's counter, so a change below is
  // one above as well.
  void ShareChanges(LineBackend& wire) { changes_ = wire.changes_; }

 private:
  uint32_t ownChanges_ = 0;
  uint32_t* changes_ = &ownChanges_;
};

// Bits per second for a divisor.
inline uint32_t BaudFromDivisor(uint16_t divisor) {
  return 115200u / (divisor == 0 ? 65536u : divisor);
}

}  // namespace platform
