// What each serial port is wired to, from LANTHORN_COM1 .. LANTHORN_COM4:
//   /dev/ttyS0, /dev/pts/7 ...   a character device: a serial tty or a PTY slave
//   fd:N                         an inherited descriptor (a connected socket), raw
//   stdio                        standard input and output
// An unset or unusable setting leaves the port without a UART: its registers
// read FFh and opening it fails. New kinds (telnet:N) are added to the table
// of wiring kinds in line_wiring.cc.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/line_backend.h"
#include "platform/pc/uart8250.h"

namespace platform {

constexpr int kComLineCount = 4;

struct ComWiring {
  uint16_t base;
  int irq;
};
// The PC's standard addresses and interrupt lines of COM1 .. COM4.
constexpr ComWiring kComWirings[kComLineCount] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

// Opens the backend a setting names; nullptr with `error` set when it cannot.
std::unique_ptr<LineBackend> OpenLineBackend(const std::string& setting, std::string* error);

// What a setting names, looked at without opening it.
enum class LineSettingKind {
  kStdio,
  kFd,             // fd:N
  kTelnet,         // telnet:N
  kBadDescriptor,  // fd: or telnet: without a descriptor number
  kDevicePath,     // a path from the root
  kUnknown,        // anything else
};
// What an inherited descriptor is.
enum class DescriptorKind {
  kClosed,  // not open in this process
  kSocket,
  kTerminal,
  kCharDevice,  // a character device that is not a terminal
  kPipe,
  kFile,
  kDirectory,
  kOther,
};
// What a device path is.
enum class DeviceState { kMissing, kNotCharDevice, kNoAccess, kUsable };

struct LineSettingDescription {
  LineSettingKind Kind = LineSettingKind::kUnknown;
  int Fd = -1;                                     // kFd, kTelnet
  DescriptorKind Descriptor = DescriptorKind::kOther;  // kFd, kTelnet
  DeviceState Device = DeviceState::kMissing;      // kDevicePath
};
LineSettingDescription DescribeLineSetting(const std::string& setting);
// "a socket", "a terminal" ...
const char* DescriptorKindText(DescriptorKind kind);

// Puts a UART on `backend` at COMn's address and interrupt line (or at `base`
// and `irq`), watched by the wait. Replaces an earlier wiring of the port.
Uart8250* WireSerialPort(int com, std::unique_ptr<LineBackend> backend);
// The same for a backend the caller keeps alive (tests' BufferLine).
Uart8250* WireSerialPort(int com, LineBackend* backend);
Uart8250* WireSerialPortAt(int com, LineBackend* backend, uint16_t base, int irq);

// The card's jumpers follow the program's settings for COM3 and COM4: moves a
// wired port's UART to `base` and the interrupt line of `vector` (08h-0Fh:
// IRQ 0-7, 70h-77h: IRQ 8-15; any other vector leaves the line as it is).
// Nothing happens for an unwired port.
void PlaceSerialPort(int com, uint16_t base, uint8_t vector);

// Once per process: wires every LANTHORN_COMn that is set and adds the exit
// procedure that pushes all batched output to the wire.
void WireSerialPortsFromEnvironment();
// Why COMn is not wired ("" when it is, or was never asked for).
std::string SerialWiringError(int com);

Uart8250* SerialPortUart(int com);  // nullptr when unwired
LineBackend* SerialPortBackend(int com);

// What the wait does for each line, without blocking: service the wire and
// deliver. Tests' wait hooks call it.
void ServiceSerialLines();
// Pushes out everything batched, bounded, and releases the descriptors.
void FinishSerialLines();

// Tests: removes every wiring (without finishing) and forgets the
// environment pass.
void UnwireSerialPortsForTest();

}  // namespace platform
